// The engine's loader refuses VST3 and CLAP references outside the plug-in folders, so a
// project cannot make the DAW run a file from anywhere; a refused slot keeps what it held.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kv/scoped_env.h"
#include "pc/chain_engine.h"
#include "pc/load_guard.h"
#include "pc/scanner.h"

namespace fs = std::filesystem;

namespace {
// Creates the missing parent folders first, because an ofstream makes no directories. The text
// inside is nothing a plug-in loader could open, so a path that gets past the guard still fails
// later on.
void Touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "not a plug-in";
}
}  // namespace

// Builds real folders and links under a temporary home, then asks InsideFolders about each path.
// The table pins two rules that pull against each other: a link placed inside a plug-in folder
// passes although its target lies outside, while a path that leaves the folder by ".." does not.
TEST(LoadGuard, OnlyFilesInsideThePluginFoldersPass) {
    kv::test::TempHome home("vantor-guard");
    const fs::path root = home.root, vst3 = root / ".vst3", claps = root / "claps", outside = root / "outside";
    kv::test::ScopedEnv clapPath("CLAP_PATH", claps.string());
    fs::create_directories(vst3 / "In.vst3" / "Contents");
    Touch(outside / "Out.vst3" / "Contents" / "x");
    Touch(outside / "Out.clap");
    Touch(claps / "In.clap");
    Touch(claps / "deep" / "Deeper.clap");
    fs::create_directory_symlink(outside / "Out.vst3", vst3 / "Linked.vst3");
    // This link serves the row that climbs through it. On disk linkdir/.. is the parent of
    // outside, so the path reaches the real root/outside/Out.clap. Shortening the text alone would
    // give .vst3/outside/Out.clap and make it look inside.
    fs::create_directory_symlink(outside, vst3 / "linkdir");
    // A second name for the whole folder. A path through it does not start with the text of .vst3
    // but must pass, so comparing plain path prefixes is not enough.
    fs::create_directory_symlink(vst3, root / "vst3-link");
    fs::create_symlink(outside / "Out.clap", claps / "Linked.clap");
    struct Case {
        const char* what;
        fs::path path;
        bool inside;
    } cases[] = {
        {"bundle in ~/.vst3", vst3 / "In.vst3", true},
        {"file in CLAP_PATH", claps / "In.clap", true},
        {"file below a CLAP folder", claps / "deep" / "Deeper.clap", true},
        {"bundle anywhere else", outside / "Out.vst3", false},
        {"CLAP file anywhere else", outside / "Out.clap", false},
        {"climbing out with ..", vst3 / ".." / "outside" / "Out.vst3", false},
        {"climbing through a linked folder with ..", vst3 / "linkdir" / ".." / "outside" / "Out.clap", false},
        {"a bundle the user linked into ~/.vst3", vst3 / "Linked.vst3", true},
        {"a file the user linked into a CLAP folder", claps / "Linked.clap", true},
        {"inside reached through a link to the folder", root / "vst3-link" / "In.vst3", true},
        {"the folder itself", vst3, false},
        {"a file that does not exist", vst3 / "Gone.vst3", false},
        {"a relative path", fs::path("In.vst3"), false},
        {"empty", fs::path(), false},
    };
    // Taken after CLAP_PATH is set, since the claps folder counts as a plug-in folder only through
    // that variable.
    const auto folders = pc::PluginFolders();
    for (const Case& c : cases) EXPECT_EQ(pc::InsideFolders(c.path.string(), folders), c.inside) << c.what;
}

// Runs one table twice: first with both search path variables set, then without them, when only
// the remembered folders can let the first two rows pass. The ~/.clap and ~/.vst3 rows need
// neither, and the Never.clap row must fail both times.
TEST(LoadGuard, SearchPathFoldersPassNowAndInLaterSessionsWithoutTheVariables) {
    kv::test::TempHome home("vantor-guard-paths");
    const fs::path root = home.root, vst3Path = root / "vst3-path", clapPath = root / "clap-path";
    Touch(vst3Path / "Found.vst3" / "Contents" / "x");
    Touch(clapPath / "Found.clap");
    Touch(root / "other" / "Never.clap");
    Touch(root / ".clap" / "Standard.clap");
    fs::create_directories(root / ".vst3" / "Standard.vst3");
    struct Case {
        const char* what;
        fs::path path;
        bool inside;
    } cases[] = {
        {"a bundle in a VST3_PATH folder", vst3Path / "Found.vst3", true},
        {"a file in a CLAP_PATH folder", clapPath / "Found.clap", true},
        {"a file in no plug-in folder", root / "other" / "Never.clap", false},
        {"a file in ~/.clap", root / ".clap" / "Standard.clap", true},
        {"a bundle in ~/.vst3", root / ".vst3" / "Standard.vst3", true},
    };
    {
        // The relative piece is there to be dropped: the remembered list further down must hold
        // only the two absolute folders. Both variables go back to their former values at the end
        // of this block.
        kv::test::ScopedEnv vst3("VST3_PATH", vst3Path.string() + ":relative"), clap("CLAP_PATH", clapPath.string());
        EXPECT_EQ(pc::Vst3Folders().front(), vst3Path.string()) << "the scanner searches VST3_PATH first";
        const auto folders = pc::PluginFolders();
        for (const Case& c : cases) EXPECT_EQ(pc::InsideFolders(c.path.string(), folders), c.inside) << "now: " << c.what;
        // What a scan keeps.
        std::string error;
        ASSERT_TRUE(pc::RememberFolders(pc::PathFolders(), error)) << error;
        // The second call stores the same folders again. The list read back must still hold each
        // one once, so remembering has to merge with what is already kept and not append to it.
        ASSERT_TRUE(pc::RememberFolders(pc::PathFolders(), error)) << error;
    }
    // A later session, started without either variable.
    kv::test::ScopedEnv vst3("VST3_PATH", std::nullopt), clap("CLAP_PATH", std::nullopt);
    EXPECT_EQ(pc::RememberedFolders(), (std::vector<std::string>{vst3Path.string(), clapPath.string()}))
        << "each folder once, relative pieces left out";
    // Asked for afresh, because the list in the block above was made before anything was
    // remembered and with the variables still set.
    const auto folders = pc::PluginFolders();
    for (const Case& c : cases) EXPECT_EQ(pc::InsideFolders(c.path.string(), folders), c.inside) << "later: " << c.what;
}

// No row yields a plug-in, so the error text is what tells a refusal by the guard from a failure
// in the loader behind it. Only the guard's refusal equals kOutsideFoldersError.
TEST(LoadGuard, RefusedReferencesGiveTheTextAndOtherFormatsGoToTheLoader) {
    kv::test::TempHome home("vantor-guard-load");
    // Unset so that a value from the surrounding environment cannot add folders and change which
    // rows count as outside.
    kv::test::ScopedEnv clapPath("CLAP_PATH", std::nullopt);
    Touch(home.root / "outside" / "Evil.clap");
    // Lies in a standard folder but holds plain text: the guard lets it through and the loader
    // then fails with an error of its own.
    Touch(home.root / ".clap" / "Broken.clap");
    struct Case {
        const char* what;
        pc::PluginRef ref;
        bool refused;
    } cases[] = {
        {"CLAP outside", {pc::kClap, (home.root / "outside" / "Evil.clap").string(), "x", "", "", ""}, true},
        {"VST3 outside", {pc::kVst3, (home.root / "outside").string(), "", "", "", ""}, true},
        {"CLAP inside reaches the loader", {pc::kClap, (home.root / ".clap" / "Broken.clap").string(), "x", "", "", ""},
         false},
        {"Audio Unit has no file", {pc::kAudioUnit, "", "aufx 0 0", "", "", ""}, false},
    };
    for (const Case& c : cases) {
        const pc::LoadResult r = pc::GuardedLoadPlugin(c.ref, 48000, 256, 2);
        EXPECT_FALSE(r.plugin) << c.what;
        // Compares two truth values, so a row fails both when a refusal is missing and when one
        // comes unexpectedly. The next check makes the loader's own failures carry a text too.
        EXPECT_EQ(r.error == pc::kOutsideFoldersError, c.refused) << c.what << ": " << r.error;
        EXPECT_FALSE(r.error.empty()) << c.what;
    }
}

// Follows one refused slot through restore, save and chain copy. The plug-in never loads, so its
// reference, bypass and state bytes have to be held by the engine itself.
TEST(LoadGuard, ARefusedSlotKeepsItsReferenceBypassAndStateForTheNextSave) {
    kv::test::TempHome home("vantor-guard-slot");
    Touch(home.root / "outside" / "Evil.clap");
    // The guarded function is the engine's only way to load here, so Restore and CopyChain below
    // both meet the same refusal.
    pc::ChainEngine e(pc::GuardedLoadPlugin);
    e.Prepare(48000, 256, 2);
    pc::SavedSlot r;
    r.chain = 2;
    r.slot = 4;
    r.ref = {pc::kClap, (home.root / "outside" / "Evil.clap").string(), "com.evil", "Evil", "Nobody", ""};
    r.bypass = true;
    r.state = {1, 2, 3};
    const auto blob = pc::ChainEngine::Serialize({r});
    std::vector<pc::SavedSlot> list;
    ASSERT_TRUE(pc::ChainEngine::Deserialize(blob.data(), blob.size(), list));
    e.Restore(list);
    const pc::SlotInfo info = e.Info(2, 4);
    EXPECT_FALSE(info.loaded);
    EXPECT_EQ(info.error, pc::kOutsideFoldersError);
    EXPECT_TRUE(info.bypass);
    // Compares whole blobs, so losing any serialized field of the slot, such as the three state
    // bytes that no plug-in ever received, shows up here.
    EXPECT_EQ(pc::ChainEngine::Serialize(e.Save()), blob);
    // A chain copy goes through the same loader.
    e.CopyChain(2, 3);
    EXPECT_FALSE(e.Info(3, 4).loaded);
    EXPECT_EQ(e.Info(3, 4).path, r.ref.path);
}
