// The scanner over temporary folders: which bundles and files are listed, in which folders,
// link loops, and the classes of real modules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pc/scanner.h"
#include "peer_support.h"

namespace fs = std::filesystem;
using namespace vantor_test;

namespace {
// Each test gets its own fresh folder, and the destructor removes the whole tree, so paths built
// from it are valid only while the object lives. Removal deletes symbolic links themselves rather
// than following them, so the link loops made below do not trouble it.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // string and not a literal.
        std::string tmpl = (std::filesystem::temp_directory_path() / "vantor-scan-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

const std::string kElf = kDpfVst3 + "/Contents/x86_64-linux/Delay Gain DPF.so";

// The binary takes its name from the bundle's stem: "Alpha.vst3" gets
// Contents/x86_64-linux/Alpha.so. An empty source writes plain text in its place. copy_file throws
// when the target exists, so a bundle can be built from a source only once per folder.
void Bundle(const fs::path& bundle, const std::string& binarySource) {
    const fs::path bin = bundle / "Contents/x86_64-linux" / (bundle.stem().string() + ".so");
    fs::create_directories(bin.parent_path());
    if (binarySource.empty())
        std::ofstream(bin) << "not a binary";
    else
        fs::copy_file(binarySource, bin);
}

// Gives "relative path=name" in the order received, so the comparisons below check order as well.
// The path is made relative by text alone, without resolving links, which is why a bundle found
// through a link keeps the link's name.
std::vector<std::string> Names(const std::vector<pc::PluginRef>& refs, const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& r : refs) out.push_back(fs::path(r.path).lexically_relative(root).string() + "=" + r.name);
    return out;
}

// Sets a variable for one scope and puts the earlier state back at its end. The flag tells a
// variable that was unset from one that was set but empty, since the two are restored differently.
struct EnvGuard {
    std::string name;
    std::string old;
    bool had;
    EnvGuard(const char* n, const std::string& value) : name(n) {
        const char* v = std::getenv(n);
        had = v != nullptr;
        // Copied before setenv runs, because the pointer from getenv may not outlive a change to
        // the variable.
        if (had) old = v;
        ::setenv(n, value.c_str(), 1);
    }
    ~EnvGuard() {
        if (had)
            ::setenv(name.c_str(), old.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};
}  // namespace

TEST(Scanner, Vst3BundlesAreListedWhenTheirLinuxBinaryIsReadable) {
    VANTOR_NEED(kElf);
    TempDir dir;
    const fs::path root = dir.path / "vst3";
    Bundle(root / "Alpha.vst3", kElf);
    Bundle(root / "Broken.vst3", "");                    // not an ELF file
    Bundle(root / "Vendor" / "Nested.vst3", kElf);       // folders are walked in depth
    Bundle(root / "Vendor" / "Nested.vst3" / "Inner.vst3", kElf);  // packages are not entered
    // A real binary whose name differs from the bundle's stem, so the bundle is expected to be
    // missing from the list.
    fs::create_directories(root / "Misnamed.vst3/Contents/x86_64-linux");
    fs::copy_file(kElf, root / "Misnamed.vst3/Contents/x86_64-linux/Other.so");
    fs::copy_file(kElf, root / "Plain.vst3");            // a module file stands for itself
    fs::copy_file(kElf, root / "Ignored.so");
    const auto got = Names(pc::Vst3ListFiles({root.string()}), root);
    EXPECT_EQ(got, (std::vector<std::string>{"Alpha.vst3=Alpha", "Plain.vst3=Plain", "Vendor/Nested.vst3=Nested"}));
}

TEST(Scanner, LinkedFoldersAreFollowedButALinkLoopListsEachBundleOnce) {
    VANTOR_NEED(kElf);
    TempDir dir;
    const fs::path root = dir.path / "vst3";
    // Lies beside the scanned root, so B can be reached only through the link.
    const fs::path elsewhere = dir.path / "elsewhere";
    Bundle(root / "Vendor" / "A.vst3", kElf);
    Bundle(elsewhere / "B.vst3", kElf);
    fs::create_directory_symlink(elsewhere, root / "linked");
    fs::create_directory_symlink(root, root / "Vendor" / "loop");      // back to the top
    fs::create_directory_symlink(root / "Vendor", root / "Vendor" / "self");
    const auto got = Names(pc::Vst3ListFiles({root.string()}), root);
    // A can also be reached as Vendor/self/A.vst3 and Vendor/loop/Vendor/A.vst3, yet only its
    // direct path is listed.
    EXPECT_EQ(got, (std::vector<std::string>{"Vendor/A.vst3=A", "linked/B.vst3=B"}));
}

TEST(Scanner, Vst3FoldersAreHomeSystemLocalThenBesideTheHost) {
    EnvGuard home("HOME", "/home/someone");
    const auto folders = pc::Vst3Folders();
    // Stops the test here on a wrong count, since the lines below index up to 3.
    ASSERT_EQ(folders.size(), 4u);
    EXPECT_EQ(folders[0], "/home/someone/.vst3");
    EXPECT_EQ(folders[1], "/usr/lib/vst3");
    EXPECT_EQ(folders[2], "/usr/local/lib/vst3");
    EXPECT_EQ(fs::path(folders[3]).filename(), "vst3");
    // The link names the running executable, so the host here is the test program itself.
    EXPECT_EQ(fs::path(folders[3]).parent_path(), fs::read_symlink("/proc/self/exe").parent_path());
}

TEST(Scanner, ClapFoldersTakeEveryPieceOfClapPathFirst) {
    EnvGuard home("HOME", "/home/someone");
    // The variable is split at each colon and empty pieces are kept: "/a::/b" gives "/a", "" and
    // "/b", and an empty value gives one empty piece. The two fixed folders follow.
    struct Case {
        const char* clapPath;
        std::vector<std::string> folders;
    } cases[] = {
        {"/a::/b", {"/a", "", "/b", "/usr/lib/clap", "/home/someone/.clap"}},
        {"", {"", "/usr/lib/clap", "/home/someone/.clap"}},
        {"/only", {"/only", "/usr/lib/clap", "/home/someone/.clap"}},
    };
    for (const Case& c : cases) {
        EnvGuard path("CLAP_PATH", c.clapPath);
        EXPECT_EQ(pc::ClapFolders(), c.folders) << c.clapPath;
    }
}

TEST(Scanner, ClapEntriesAreFilesOrFoldersEndingInLowerCaseClap) {
    TempDir dir;
    const fs::path a = dir.path / "a", b = dir.path / "b";
    fs::create_directories(a / "deep");
    fs::create_directories(b);
    std::ofstream(a / "One.clap") << "x";
    std::ofstream(a / "x.CLAP") << "x";
    std::ofstream(a / "deep" / "Two.clap") << "x";
    fs::create_directories(b / "y.clap");
    // The empty and the missing folder add no entries and do not stop the scan before the last
    // one.
    const auto got = pc::ClapListFiles({a.string(), "", (dir.path / "missing").string(), b.string()});
    std::vector<std::string> names;
    for (const auto& r : got) names.push_back(r.name);
    // The files hold only "x", so listing goes by name without loading them; y.clap is a folder
    // and counts as an entry itself.
    EXPECT_EQ(names, (std::vector<std::string>{"One", "Two", "y"}));
    for (const auto& r : got) EXPECT_EQ(r.format, pc::kClap);
}

TEST(Scanner, ListClassesOffersEffectsOnlyAndNamesFailures) {
    const std::string pair = TestPlugin("KV Test Pair.vst3");
    const std::string synth = TestPlugin("KV Test Synth.vst3");
    const std::string foreign = TestPlugin("KV Test Foreign.vst3");
    VANTOR_NEED(pair);
    VANTOR_NEED(kDpfClap);
    pc::PluginRef unit;
    unit.format = pc::kAudioUnit;
    unit.id = "61756678 00000001 00000002";
    unit.name = "KV Thing";
    struct Case {
        const char* what;
        pc::PluginRef ref;
        std::vector<std::string> names;
        // Separates an empty list that is a valid answer, as for the instrument, from one caused
        // by a failure.
        bool error;
    } cases[] = {
        {"two effect classes", Ref(pc::kVst3, pair), {"Pair Cut", "Pair Widen"}, false},
        {"an instrument only", Ref(pc::kVst3, synth), {}, false},
        {"not a module", Ref(pc::kVst3, foreign), {}, true},
        {"a CLAP file", Ref(pc::kClap, kDpfClap), {"Delay Gain DPF"}, false},
        {"a CLAP path that is no CLAP file", Ref(pc::kClap, pair), {}, true},
        {"an Audio Unit answers itself, tidied", unit, {"Thing"}, false},
        {"an unknown format", Ref(7, pair), {}, false},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so the text of one failure cannot count against the next.
        std::string error;
        std::vector<std::string> names;
        for (const auto& r : pc::ListClasses(c.ref, error)) {
            names.push_back(r.name);
            if (r.format != pc::kAudioUnit) {
                EXPECT_FALSE(r.id.empty()) << c.what;
            }
        }
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_EQ(!error.empty(), c.error) << c.what << ": " << error;
    }
}
