// The bundle metadata finders and the bounded reader, over texts and temporary bundles.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pc/bundle_info.h"

namespace fs = std::filesystem;

namespace {
// Each instance owns a new directory and deletes the whole tree when it leaves scope, so a table
// row that declares one inside the loop starts with no files from the row before.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vantor-bundle-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
        // buffer.
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// Parent directories are made first because opening a stream does not create them. The temporary
// stream closes at the end of the statement, so the bytes are in the file before the code under
// test opens it.
void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The id goes in unescaped, so callers pass text without XML special characters.
std::string Plist(const std::string& id) {
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>\n<key>CFBundleIdentifier</key>\n<string>" + id +
           "</string>\n</dict></plist>\n";
}
}  // namespace

TEST(BundleInfo, VendorAndSubCategoriesComeFromModuleInfoThenTheBundleId) {
    // A string vendor in the factory info goes before a class vendor, and a vendor that is a
    // number falls through to the bundle id. The row with format 1 ignores its module info and
    // gets "Acme-dsp" from the id. Sub categories are joined with bars: an empty entry in the
    // middle keeps its place, giving "Fx||EQ", while a leading one adds no bar, giving "Fx".
    struct Case {
        const char* name;
        std::string moduleInfo;  // empty: no file
        std::string bundleId;    // empty: no Info.plist
        int format;
        const char* vendor;
        const char* sub;
    } cases[] = {
        {"factory vendor wins", R"({"Factory Info": {"Vendor": "Acme"}, "Classes": [{"Category": "Audio Module Class", "Vendor": "Other", "Sub Categories": ["Fx", "Dynamics"]}]})",
         "", 0, "Acme", "Fx|Dynamics"},
        {"class vendor without factory info", R"({"Classes": [{"Category": "Audio Module Class", "Vendor": "Other", "Sub Categories": ["Fx", "", "EQ"]}]})",
         "", 0, "Other", "Fx||EQ"},
        {"empty string first", R"({"Category": "Audio Module Class", "Sub Categories": ["", "Fx"]})", "", 0, "", "Fx"},
        {"empty array", R"({"Category": "Audio Module Class", "Sub Categories": []})", "", 0, "", ""},
        {"escaped quote in vendor", R"({"Factory Info": {"Vendor": "A\"cme"}})", "", 0, "A\"cme", ""},
        {"number vendor asks the next source", R"({"Factory Info": {"Vendor": 42}})", "com.fabfilter.x", 0, "FabFilter", ""},
        {"no module info", "", "com.fabfilter.x", 0, "FabFilter", ""},
        {"clap reads no module info", R"({"Factory Info": {"Vendor": "Acme"}})", "com.acme-dsp.x", 1, "Acme-dsp", ""},
        {"nothing at all", "", "", 1, "", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path bundle = dir.path / "X.vst3";
        fs::create_directories(bundle);
        // An empty text leaves the file out altogether, which is a different case from a file with
        // nothing in it.
        if (!c.moduleInfo.empty()) Write(bundle / "Contents/Resources/moduleinfo.json", c.moduleInfo);
        if (!c.bundleId.empty()) Write(bundle / "Contents/Info.plist", Plist(c.bundleId));
        pc::PluginRef ref;
        ref.format = c.format;
        ref.path = bundle.string();
        std::string sub;
        pc::FillFileInfo(ref, sub);
        EXPECT_EQ(ref.vendor, c.vendor) << c.name;
        EXPECT_EQ(sub, c.sub) << c.name;
    }
}

TEST(BundleInfo, BundleIdentifiersGiveVendorNames) {
    // The second part of the id is what names the vendor, and two parts are enough, as "com.acme"
    // shows. Known vendors get their own spelling whatever the case of the id, so "SONIBLE" gives
    // "sonible"; others only get a capital first letter. An id without dots, an empty second part
    // or the placeholder "yourcompany" gives an empty name.
    struct Case {
        const char* id;
        const char* vendor;
    } cases[] = {
        {"com.fabfilter.x", "FabFilter"}, {"com.acme-dsp.x", "Acme-dsp"}, {"com.Apple.x", "Apple"},
        {"com.yourcompany.x", ""},        {"nodots", ""},                  {"com.acme", "Acme"},
        {"com..x", ""},                   {"com.SONIBLE.x", "sonible"},    {"com.meldaproduction.x", "MeldaProduction"},
        {"com.melda.x", "MeldaProduction"}, {"audio.kelvane.orvane", "Kelvane Audio"}, {"org.interop.gainjuce", "Interop"},
    };
    for (const Case& c : cases) EXPECT_EQ(pc::VendorFromBundleId(c.id), c.vendor) << c.id;
}

TEST(BundleInfo, FindersAnswerEmptyWhenADelimiterIsMissing) {
    struct Case {
        const char* text;
        const char* key;
        const char* value;
    } cases[] = {
        {R"("Vendor": "Acme")", "Vendor", "Acme"},
        {R"("Vendor" "Acme")", "Vendor", ""},
        {R"("Vendor":   )", "Vendor", ""},
        {R"("Vendor":	"A\nB")", "Vendor", "AnB"},
        {R"("Vendor": "Ac\u00e9")", "Vendor", "Acu00e9"},
        {"\"Vendor\": \"open", "Vendor", "open"},
        {"\"Vendor\": \"tail\\", "Vendor", "tail\\"},
        {R"("vendor": "x")", "Vendor", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(pc::JsonString(c.text, c.key, 0), c.value) << c.text;

    // Lists are read more simply than single strings. The first closing bracket ends the list even
    // inside quotes, so "a]b" leaves an unclosed string and an empty result, and a backslash does
    // not protect a quote, so the last row stops after the backslash.
    struct ListCase {
        const char* text;
        const char* value;
    } lists[] = {
        {R"("K": ["a", "b"])", "a|b"},
        {R"("K": ["a]b", "c"])", ""},
        {R"("K": "a", "b")", ""},
        {R"("K": ["a", "b")", ""},
        {R"("K": ["a\"b"])", "a\\"},
    };
    for (const ListCase& c : lists) EXPECT_EQ(pc::JsonStringList(c.text, "K", 0), c.value) << c.text;

    // Entities stay undecoded, and an array after the key gives its first string. Unlike the JSON
    // finder, an unclosed string gives nothing.
    struct PlistCase {
        const char* text;
        const char* value;
    } plists[] = {
        {"<key>K</key><string>a &amp; b</string>", "a &amp; b"},
        {"<key>K</key><array><string>first</string><string>second</string></array>", "first"},
        {"<key>K</key><integer>3</integer>", ""},
        {"<key>K</key><string>open", ""},
        {"bplist00", ""},
    };
    for (const PlistCase& c : plists) EXPECT_EQ(pc::PlistString(c.text, "K"), c.value) << c.text;
}

TEST(BundleInfo, ReadFileReadsRegularFilesUpToTheLimitAndNeverWaitsOnAFifo) {
    TempDir dir;
    Write(dir.path / "f", "0123456789");
    EXPECT_EQ(pc::ReadFile((dir.path / "f").string(), 4), "0123");
    EXPECT_EQ(pc::ReadFile((dir.path / "f").string(), 100), "0123456789");
    EXPECT_EQ(pc::ReadFile((dir.path / "missing").string(), 100), "");
    // A directory can be opened for reading on Linux, so it is a case of its own beside the
    // missing file.
    EXPECT_EQ(pc::ReadFile(dir.path.string(), 100), "");
    const fs::path fifo = dir.path / "moduleinfo.json";
    // Opening a FIFO for reading normally blocks until some process opens it for writing, and here
    // none does, so a plain open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(pc::ReadFile(fifo.string(), 100), "");  // returns at once: no writer is waited for
    // A device that never ends is refused outright: reading it up to the limit would give 100 zero
    // bytes, which do not equal the empty string.
    EXPECT_EQ(pc::ReadFile("/dev/zero", 100), "");
}
