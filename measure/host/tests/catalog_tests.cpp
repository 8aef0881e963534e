/*
 * Checks the plugin catalog as text on disk and in memory: what save and text write, what load and
 * parse accept, and how search filters and sorts. The cases build entries with info, store raw
 * bytes with writeAll and fetch them with readAll, both in binary mode, so line ends are compared
 * exactly as stored. The files they write live in a TempDir local to the test, so one test cannot
 * disturb another. Failing loads and saves are checked twice: for the exact message, and for the
 * old contents still being there.
 */
#include "kelvane/host/catalog.h"
#include "test_util.h"
#include "text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using kelvane::host::Catalog;
using kelvane::host::PluginInfo;
using kelvane::host::ScanFailure;
using kvtest::TempDir;

namespace {

// A file that cannot be opened gives an empty string and no error, so a missing file shows up as a
// failed comparison in the caller.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary that closes at the end of the statement, so the text is complete when
// a following load or resize_file looks at the file. An existing file is replaced.
void writeAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Braces evaluate their parts from left to right, so the path is built from name before name is
// moved out: "Gain" gives /p/Gain.vst3. The uid is the same for each entry and tells no two of
// them apart.
PluginInfo info(std::string name, std::string vendor, std::string sub = "Fx") {
    return PluginInfo{"/p/" + name + ".vst3", "00112233445566778899AABBCCDDEEFF", std::move(name),
                      std::move(vendor), "1.0", "VST 3.7", std::move(sub)};
}

// Joins name and vendor, as in "A/V", so that one vector comparison checks both which entries came
// back and in what order.
std::vector<std::string> names(const std::vector<PluginInfo>& v) {
    std::vector<std::string> out;
    for (const auto& p : v) out.push_back(p.name + "/" + p.vendor);
    return out;
}

// Compares the seven strings that info fills in. A field added to PluginInfo has to be added here
// too, or its loss in a round trip would go unnoticed.
bool same(const PluginInfo& a, const PluginInfo& b) {
    return a.modulePath == b.modulePath && a.uid == b.uid && a.name == b.name && a.vendor == b.vendor &&
           a.version == b.version && a.sdkVersion == b.sdkVersion && a.subCategories == b.subCategories;
}

}  // namespace

// Splitting at n tabs gives n + 1 fields, so "a\t\tb" gives three. Catalog lines are accepted by
// their field count, so a dropped empty field would make a good line look malformed.
TEST(Split, KeepsEveryEmptyField) {
    using V = std::vector<std::string>;
    EXPECT_EQ(kelvane::host::split(""), V{""});
    // The extra parentheses keep the macro from taking the comma inside the braces as the start of
    // another argument.
    EXPECT_EQ(kelvane::host::split("a\t"), (V{"a", ""}));
    EXPECT_EQ(kelvane::host::split("a\t\tb"), (V{"a", "", "b"}));
    EXPECT_EQ(kelvane::host::split("\t"), (V{"", ""}));
}

TEST(Catalog, RoundTripsEntriesAndFailuresInOrder) {
    TempDir dir;
    Catalog c;
    // The second entry ends in four empty fields, and the third holds a tab, a line feed and a
    // carriage return, which would break up a line if they were written as they are.
    c.plugins = {info("Zeta", "Acme"), PluginInfo{"/m.vst3", "AB", "Alpha", "", "", "", ""},
                 info("Tab\tName", "Line\nVendor", "Fx|EQ\r")};
    c.failures = {{"/z.vst3", "Plugin crashed while loading (exit code 139)"}, {"/a.vst3", "Timed\tout"}};
    const std::string path = dir.str("sub/folder/Strakel-catalog.tsv");  // parents are created
    std::string error = "untouched";
    ASSERT_TRUE(c.save(path, error));
    EXPECT_EQ(error, "untouched");

    const std::string text = readAll(path);
    // The first line is 23 characters and its line feed, so the first 24 bytes also prove that no
    // carriage return was written.
    EXPECT_EQ(text.substr(0, 24), "# KV Strakel catalog v1\n");
    // Eight fields: the tag and the seven strings. The four tabs after Alpha introduce the empty
    // vendor, version, SDK version and subcategories.
    EXPECT_NE(text.find("PLUGIN\t/m.vst3\tAB\tAlpha\t\t\t\t\n"), std::string::npos);
    EXPECT_NE(text.find("FAILED\t/a.vst3\tTimed out\n"), std::string::npos);

    Catalog back;
    ASSERT_TRUE(back.load(path, error));
    ASSERT_EQ(back.plugins.size(), 3u);
    EXPECT_TRUE(same(back.plugins[0], c.plugins[0]));
    EXPECT_TRUE(same(back.plugins[1], c.plugins[1]));
    // Separators inside fields come back as spaces.
    EXPECT_EQ(back.plugins[2].name, "Tab Name");
    EXPECT_EQ(back.plugins[2].vendor, "Line Vendor");
    // Written as it was, the carriage return would stand right before the line feed and be dropped
    // on loading as part of a CR LF line end. As a space it keeps its place.
    EXPECT_EQ(back.plugins[2].subCategories, "Fx|EQ ");
    ASSERT_EQ(back.failures.size(), 2u);
    EXPECT_EQ(back.failures[0].module, "/z.vst3");
    EXPECT_EQ(back.failures[1].message, "Timed out");
    // Only the catalog file is left in its folder: the temporary file was renamed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.str("sub/folder")), fs::directory_iterator()), 1);
}

TEST(Catalog, EmptyCatalogIsTheFirstLineAlone) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(Catalog().save(dir.str("c.tsv"), error));
    EXPECT_EQ(readAll(dir.str("c.tsv")), "# KV Strakel catalog v1\n");
    Catalog c;
    // This entry must be gone after the load: loading replaces the contents and does not add to
    // them.
    c.plugins = {info("X", "Y")};
    ASSERT_TRUE(c.load(dir.str("c.tsv"), error));
    EXPECT_TRUE(c.plugins.empty());
    EXPECT_TRUE(c.failures.empty());
}

TEST(Catalog, SkipsMalformedBodyLinesAndAcceptsCrLf) {
    TempDir dir;
    const std::string p = "PLUGIN\t/a.vst3\tU\tA\tV\t1\t3.7\tFx";
    // Only the first and the last PLUGIN line have the eight fields needed. The comment line also
    // has eight and the OTHER line three, as many as a FAILED line, so the tag has to match as
    // well as the count. Malformed lines are skipped one by one and do not fail the load.
    writeAll(dir.str("c.tsv"), "# KV Strakel catalog v1\n" + p + "\r\n" +
                                   "PLUGIN\t/b.vst3\tU\tB\tV\t1\t3.7\n" +          // 7 fields
                                   "PLUGIN\t/c.vst3\tU\tC\tV\t1\t3.7\tFx\tx\n" +   // 9 fields
                                   "PLUGIN\n\n# comment\t\t\t\t\t\t\t\n" + "FAILED\t/f.vst3\n" +
                                   "OTHER\tx\tY\n" + "FAILED\t/g.vst3\tbroken\r\n" +
                                   "PLUGIN\t/d.vst3\tU\tD\tV\t1\t3.7\tFx");  // no final line feed
    Catalog c;
    std::string error;
    ASSERT_TRUE(c.load(dir.str("c.tsv"), error));
    EXPECT_EQ(names(c.plugins), (std::vector<std::string>{"A/V", "D/V"}));
    // The line ended in CR LF, so a carriage return left on it would show up in this last field.
    EXPECT_EQ(c.plugins[0].subCategories, "Fx");
    ASSERT_EQ(c.failures.size(), 1u);
    EXPECT_EQ(c.failures[0].message, "broken");
}

TEST(Catalog, ReadsLfCrLfAndMixedLineEndsOnEveryLineTheFirstIncluded) {
    // The same catalog with each line end: a file saved by an editor that writes CR LF
    // loads like the one the program wrote.
    const std::string head = "# KV Strakel catalog v1";
    const std::string a = "PLUGIN\t/a.vst3\tU\tA\tV\t1\t3.7\tFx";
    const std::string b = "PLUGIN\t/b.vst3\tU\tB\tW\t2\t3.7\tFx|EQ";
    const std::string f = "FAILED\t/f.vst3\tbroken";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"LF", head + "\n" + a + "\n" + b + "\n" + f + "\n"},
        {"CR LF", head + "\r\n" + a + "\r\n" + b + "\r\n" + f + "\r\n"},
        {"mixed", head + "\r\n" + a + "\n" + b + "\r\n" + f + "\n"},
        {"LF, last line without one", head + "\n" + a + "\n" + b + "\n" + f},
        {"CR LF, last line without one", head + "\r\n" + a + "\r\n" + b + "\r\n" + f},
        {"last line ending in CR alone", head + "\r\n" + a + "\r\n" + b + "\r\n" + f + "\r"},
    };
    // What each case must give when saved again, whatever line ends it was read with.
    const std::string lf = head + "\n" + a + "\n" + b + "\n" + f + "\n";
    TempDir dir;
    for (const Case& k : cases) {
        writeAll(dir.str("c.tsv"), k.text);
        Catalog c;
        std::string error;
        ASSERT_TRUE(c.load(dir.str("c.tsv"), error)) << k.what << ": " << error;
        EXPECT_EQ(names(c.plugins), (std::vector<std::string>{"A/V", "B/W"})) << k.what;
        // Stops the test before the entries are indexed, since an index past the end of a vector
        // is undefined.
        ASSERT_EQ(c.plugins.size(), 2u) << k.what;
        EXPECT_EQ(c.plugins[0].subCategories, "Fx") << k.what;
        EXPECT_EQ(c.plugins[1].subCategories, "Fx|EQ") << k.what;
        ASSERT_EQ(c.failures.size(), 1u) << k.what;
        EXPECT_EQ(c.failures[0].message, "broken") << k.what;
        // Written back with LF only.
        ASSERT_TRUE(c.save(dir.str("out.tsv"), error)) << k.what;
        EXPECT_EQ(readAll(dir.str("out.tsv")), lf) << k.what;
    }
}

TEST(Catalog, ParsesTheTextItWrites) {
    Catalog c;
    c.plugins = {info("Zeta", "Acme"), info("Cr\rIn", "Tab\tVendor")};
    c.failures = {{"/z.vst3", "Line\nfeed"}};
    const std::string text = c.text();
    Catalog back;
    std::string error;
    ASSERT_TRUE(back.parse(text, error)) << error;
    ASSERT_EQ(back.plugins.size(), 2u);
    ASSERT_EQ(back.failures.size(), 1u);
    EXPECT_TRUE(same(back.plugins[0], c.plugins[0]));
    EXPECT_EQ(back.plugins[1].name, "Cr In");
    EXPECT_EQ(back.plugins[1].vendor, "Tab Vendor");
    EXPECT_EQ(back.failures[0].message, "Line feed");
    // Separators became spaces in the first pass, so a second pass finds nothing left to replace
    // and the text no longer changes.
    EXPECT_EQ(back.text(), text);
}

// The first line has to match exactly once a single line end is taken off: "v1\r\r\n" still has a
// carriage return after that, and a trailing blank, another version number or a line before it is
// refused too.
TEST(Catalog, LoadFailuresLeaveTheCatalogAsItWas) {
    TempDir dir;
    struct Case {
        const char* content;  // nullptr: no file
        const char* error;
    } cases[] = {
        {nullptr, "No plugin catalog yet: scan plugins"},
        {"", "Unknown catalog format: scan plugins again"},
        {"# KV Strakel catalog v1\r\r\n", "Unknown catalog format: scan plugins again"},
        {"# KV Strakel catalog v1 \n", "Unknown catalog format: scan plugins again"},
        {"# KV Strakel catalog v2\n", "Unknown catalog format: scan plugins again"},
        {"\n# KV Strakel catalog v1\n", "Unknown catalog format: scan plugins again"},
    };
    for (const Case& k : cases) {
        const std::string path = dir.str("c.tsv");
        // Each case uses the same path, so the file of the case before must go, or the case
        // without a file would find one. Removing a file that is not there is no error.
        fs::remove(path);
        if (k.content) writeAll(path, k.content);
        Catalog c;
        c.plugins = {info("Kept", "V")};
        c.failures = {{"/x.vst3", "m"}};
        std::string error;
        EXPECT_FALSE(c.load(path, error));
        EXPECT_EQ(error, k.error);
        EXPECT_EQ(c.plugins.size(), 1u);
        EXPECT_EQ(c.failures.size(), 1u);
    }
}

// A catalog file is padded out to a size: its first line and one entry, then line feeds.
void writePadded(const std::string& path, std::size_t size) {
    const std::string head = "# KV Strakel catalog v1\nPLUGIN\t/p/Last.vst3\tUID\tLast\tV\t1\t3\tFx\n";
    writeAll(path, head);
    fs::resize_file(path, size);
}

// The limit itself is allowed and one byte more is not. The device never reports an end of file,
// so a load that first read everything would not return.
TEST(Catalog, RefusesAFileOverTheLimitUnread) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string path;
        std::size_t padTo;  // 0: an existing file, used as it is
        bool loads;
    } cases[] = {
        {"at the limit", dir.str("at.tsv"), Catalog::kMaxFileBytes, true},
        {"one byte over", dir.str("over.tsv"), Catalog::kMaxFileBytes + 1, false},
        {"a device without end", "/dev/zero", 0, false},
    };
    for (const Case& k : cases) {
        if (k.padTo) writePadded(k.path, k.padTo);
        Catalog c;
        // Tells the two outcomes apart: a load that succeeds drops this failure, a refused one
        // leaves it in place.
        c.failures = {{"/x.vst3", "kept"}};
        std::string error;
        EXPECT_EQ(c.load(k.path, error), k.loads) << k.what;
        if (k.loads) {
            ASSERT_EQ(c.plugins.size(), 1u) << k.what;
            EXPECT_EQ(c.plugins[0].name, "Last");
            EXPECT_TRUE(c.failures.empty());
        } else {
            EXPECT_EQ(error, "Plugin catalog is larger than 64 MB: scan plugins again") << k.what;
            EXPECT_TRUE(c.plugins.empty());
            ASSERT_EQ(c.failures.size(), 1u) << k.what;
        }
    }
}

TEST(Catalog, SaveFailuresKeepTheOldFile) {
    TempDir dir;
    Catalog c;
    c.plugins = {info("New", "V")};
    std::string error;
    // The folder cannot be created because a file stands in its place.
    writeAll(dir.str("blocker"), "x");
    EXPECT_FALSE(c.save(dir.str("blocker/c.tsv"), error));
    EXPECT_EQ(error, "Cannot write plugin catalog");
    EXPECT_EQ(readAll(dir.str("blocker")), "x");

    // The rename cannot replace a non-empty folder; its content stays and no temporary
    // file is left behind.
    fs::create_directories(dir.path() / "target.tsv/inside");
    // Cleared so that the message of the first failure cannot pass for that of the second.
    error.clear();
    EXPECT_FALSE(c.save(dir.str("target.tsv"), error));
    EXPECT_EQ(error, "Cannot replace plugin catalog");
    EXPECT_TRUE(fs::is_directory(dir.path() / "target.tsv/inside"));
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(e.path().filename() == "blocker" || e.path().filename() == "target.tsv") << e.path();
}

// The sources are looked at after the move on purpose. The standard promises an empty vector after
// move construction but not after move assignment, so the check on b asks for more than vector
// itself guarantees.
TEST(Catalog, MoveLeavesTheSourceEmpty) {
    Catalog a;
    a.plugins = {info("X", "Y")};
    a.failures = {{"/f", "m"}};
    Catalog b(std::move(a));
    EXPECT_TRUE(a.plugins.empty() && a.failures.empty());
    Catalog c;
    c = std::move(b);
    EXPECT_TRUE(b.plugins.empty() && b.failures.empty());
    EXPECT_EQ(c.plugins.size(), 1u);
    EXPECT_EQ(c.failures.size(), 1u);
}

// The query is matched without regard to case against name, vendor and subcategories joined by
// blanks, so "zed audio fx|dyn" runs from the vendor into the subcategories. Leaving out
// instruments does depend on case: "Fx|instrument" stays, "Instrument|Synth" goes.
TEST(CatalogSearch, FiltersInstrumentsAndMatchesAcrossFields) {
    Catalog c;
    c.plugins = {info("Reverb Pro", "Acme", "Fx|Reverb"), info("Synth One", "Acme", "Instrument|Synth"),
                 info("Odd", "Acme", "Fx|instrument"), info("Equalizer", "", "Fx|EQ"),
                 info("Comp", "Zed Audio", "Fx|Dynamics")};
    using V = std::vector<std::string>;
    struct Case {
        const char* query;
        V expected;
    } cases[] = {
        {"", V{"Comp/Zed Audio", "Equalizer/", "Odd/Acme", "Reverb Pro/Acme"}},
        {"EQ", V{"Equalizer/"}},
        {"pro acme", V{"Reverb Pro/Acme"}},  // end of name, blank, start of vendor
        {"synth", V{}},                      // instruments never appear
        {"INSTRUMENT", V{"Odd/Acme"}},
        {"zed audio fx|dyn", V{"Comp/Zed Audio"}},
        {"nothing", V{}},
    };
    for (const Case& k : cases) EXPECT_EQ(names(c.search(k.query)), k.expected) << k.query;
}

// Names that differ only in case count as equal, and then the vendor's bytes decide: "Acme" comes
// before "acme" because A is 0x41 and a is 0x61. "Del" comes before "delay" as its prefix.
TEST(CatalogSearch, SortsByCaselessNameThenVendorBytes) {
    Catalog c;
    c.plugins = {info("delay", "b"), info("Delay", "a"), info("Chorus", "acme"), info("chorus", "Acme"),
                 info("Del", "z"), info("alpha", "q")};
    EXPECT_EQ(names(c.search("")),
              (std::vector<std::string>{"alpha/q", "chorus/Acme", "Chorus/acme", "Del/z", "Delay/a", "delay/b"}));
}

TEST(PluginInfo, DisplayName) {
    EXPECT_EQ(info("Gain", "Acme").displayName(), "Gain (Acme)");
    EXPECT_EQ(info("Gain", "").displayName(), "Gain");
}
