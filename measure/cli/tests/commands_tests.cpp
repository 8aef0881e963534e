// strakel-cli run as a program: each case checks standard output, standard error and the
// exit code. Measurements use the cheap default settings; every run takes well under a second.
#include "kelvane/csv.h"
#include "kelvane/host/modules.h"
#include "kelvane/host/scan.h"
#include "kelvane/report.h"
#include "test_util.h"
#include "kelvane/host/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The path is only put together here; a module that was not built shows up later, as a load error
// of the tool or an empty class list.
std::string testModule(const std::string& name) { return std::string(TEST_PLUGINS) + "/" + name + ".vst3"; }

// A file that does not exist gives the empty string, just like an empty file, so tests for which
// the difference matters ask fs::exists() as well. Binary mode keeps the bytes as written for
// exact comparisons.
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
// Searching backwards from position 0 can match only at the start, so a long report is not
// searched through.
bool startsWith(const std::string& text, const std::string& part) { return text.rfind(part, 0) == 0; }

// Compared as a whole with what the tool prints, so a change to the usage text or to the version
// in its first line has to be made here too.
const std::string kUsage =
    "KV Strakel 1.0.2\n"
    "Usage:\n"
    "  strakel-cli reference --page PAGE [--fixture unity|lowpass|saturator|compressor|reverb]... [options]\n"
    "  strakel-cli compare A.csv B.csv [--name-a NAME] [--name-b NAME] [--no-difference] [--no-match] [options]\n"
    "  strakel-cli measure MODULE.vst3[@CLASS]... --page PAGE [--class ID] [--set PARAM_ID=NORMALIZED]... "
    "[--offline] [options]\n"
    "      several modules form a chain, processed in the given order (at most 8); --set applies to the first\n"
    "  strakel-cli scan [--folder DIR]... [--catalog FILE] [--timeout SECONDS] [--in-process]\n"
    "  strakel-cli list [QUERY] [--catalog FILE]\n"
    "  strakel-cli params MODULE.vst3 [--class ID]\n"
    "  strakel-cli scan-module MODULE.vst3   (internal helper for isolated scanning)\n"
    "Pages: frequency, harmonics, impulse, dynamics, reverb, pretest\n"
    "Options: --level DBFS (default -18), --frequency HZ (default 997), --reverb-seconds S (default 6),\n"
    "         --out FILE.csv (default stdout), --lang en|de|fr|it|es (texts in the CSV and the notes)\n";

// What one run left behind. out stays empty when the test sent standard output somewhere else.
struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// Each test runs the tool inside its own scratch folder (its working directory).
class Cli : public ::testing::Test {
protected:
    // The shell in run() changes into this folder and gives exit code 99 if it cannot, so it has
    // to exist before the first run.
    Cli() { fs::create_directories(work()); }

    // A folder below the scratch folder, so that the captured streams, which lie beside it, do not
    // mix with the files the tool writes.
    fs::path work() const { return dir.path() / "work"; }
    // Turns a name as the tool is given it, relative to its working directory, into the path under
    // which the test process finds the same file.
    std::string at(const std::string& name) const { return (work() / name).string(); }

    // stdoutTo: a shell redirection of standard output; empty captures it.
    // before: words in front of the program (a wrapper such as setpriv).
    Outcome run(const std::vector<std::string>& args, const std::string& stdoutTo = "",
                const std::vector<std::string>& before = {}) {
        // Both captures are removed first, so that the output of an earlier run in the same test
        // cannot be taken for this one's. With a redirection in stdoutTo no new "stdout" file
        // appears, and out reads back empty.
        const std::string out = dir.str("stdout"), err = dir.str("stderr");
        fs::remove(out);
        fs::remove(err);
        // After the script, sh takes the next word as $0, here the work folder, and the rest as
        // "$@", the command to run. The arguments therefore need no quoting; only the two capture
        // paths are pasted into the script. This shell opens the redirections before the command
        // starts, so a wrapper that changes the user or sets a limit inherits streams that are
        // already open.
        std::vector<std::string> argv = {
            "-c", "cd \"$0\" || exit 99; \"$@\" " + (stdoutTo.empty() ? ">'" + out + "'" : stdoutTo) + " 2>'" + err + "'",
            work().string()};
        argv.insert(argv.end(), before.begin(), before.end());
        argv.push_back(STRAKEL_CLI);
        argv.insert(argv.end(), args.begin(), args.end());
        // The time limit turns a hang into a failed check. A signal that kills a program the shell
        // is waiting for would not set signaled: the shell reports it as an exit code above 128,
        // which the test's own check of the code has to catch.
        const auto r = kelvane::host::runProcess("/bin/sh", argv, 120);
        EXPECT_FALSE(r.timedOut);
        EXPECT_FALSE(r.signaled);
        return Outcome{r.exitCode, slurp(out), slurp(err)};
    }

    // Initialised before the constructor's body runs, so work() can be used there.
    kvtest::TempDir dir;
};

// Also used without its result, just to check that a text is a well-formed report. A parse error
// is recorded as a failure but does not stop the test, which goes on with whatever was read.
kelvane::Report readReport(const std::string& csv, kelvane::Metadata* meta = nullptr) {
    std::istringstream in(csv);
    kelvane::Report report;
    std::string error;
    EXPECT_TRUE(kelvane::readCsv(in, report, meta, error)) << error;
    return report;
}

// Keeps order and duplicates, since several tests check the order in which the header lines were
// written.
std::vector<std::string> keys(const kelvane::Metadata& meta) {
    std::vector<std::string> k;
    for (const auto& [key, value] : meta) k.push_back(key);
    return k;
}

// Returns the first match. A missing key is a failure of its own, and the empty string handed back
// lets the test continue instead of ending it.
std::string value(const kelvane::Metadata& meta, const std::string& key) {
    for (const auto& [k, v] : meta)
        if (k == key) return v;
    ADD_FAILURE() << "no meta key " << key;
    return {};
}

}  // namespace

// ---- the command line ----

TEST_F(Cli, BadUseWritesTheWholeUsageAndNothingElse) {
    // The cases reach the usage by different ways: no word at all, a word that differs in case or
    // is not in the table, a missing or unknown page, an unknown fixture, and a wrong number of
    // positional words. The files and most modules named here need not exist, because the tool
    // refuses before it opens them.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"Reference", "--page", "frequency"},
        {"reference"},
        {"reference", "--page", "loudness"},
        {"reference", "--page", "frequency", "--fixture", "Lowpass"},
        {"reference", "--", "--page", "frequency"},  // "--" is an option that takes "--page"
        {"compare", "one.csv"},
        {"compare", "a.csv", "b.csv", "c.csv"},
        {"measure", "--page", "frequency"},
        {"measure", testModule("KV Test Gain")},
        {"params"},
        {"list-all"},
        {"scan-module"},
        {"scan-module", "a.vst3", "b.vst3"},
        {"Scan-module", "a.vst3"},
    };
    for (const auto& args : cases) {
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, kUsage) << ::testing::PrintToString(args);
    }
}

TEST_F(Cli, VersionAndOptionValues) {
    // The words after "--version" are parsed into Args, but its function ignores them, so "junk"
    // never reaches parseNumber().
    Outcome r = run({"--version", "--level", "junk", "reference"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "1.0.2\n");
    EXPECT_EQ(r.err, "");

    // The value of an option is the next word, whatever it looks like; the first of two counts.
    struct Case {
        // The words put after a valid "reference" command line.
        std::vector<std::string> options;
        // The level expected in the header, with the one decimal that configMeta() prints.
        std::string level;
    };
    // "-24dB" gives -24.0 because reading stops at the "d", and " -6.5" works because leading
    // white space is skipped. In "--level=-6" "-12" the whole first word is the key and "-12" its
    // value, so "--level" is absent and the default of -18.0 stays.
    const Case cases[] = {
        {{"--level", "-24"}, "-24.0"},
        {{"--level", "-24dB"}, "-24.0"},
        {{"--level", " -6.5"}, "-6.5"},
        {{"--level", "-24", "--level", "-6"}, "-24.0"},
        {{"--level=-6", "-12"}, "-18.0"},  // an option of that whole name, which nobody reads
        {{"--frequency", "1000", "--reverb-seconds", "2"}, "-18.0"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"reference", "--page", "harmonics"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        r = run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        kelvane::Metadata meta;
        readReport(r.out, &meta);
        EXPECT_EQ(value(meta, "Input level"), c.level + " dBFS peak") << ::testing::PrintToString(c.options);
    }

    // Two kinds of refusal. "loud", "x" and the empty text hold no number and "1e999" is too large
    // for a double, so parseNumber() throws and names the option. 3, 24000 and 0.5 are read
    // without trouble and then refused by validate(), whose message names no option; 24000 Hz is
    // half the sample rate of 48000 Hz.
    const std::pair<std::vector<std::string>, std::string> failures[] = {
        {{"--level", "loud"}, "Error: --level"},
        {{"--level", ""}, "Error: --level"},
        {{"--frequency", "1e999"}, "Error: --frequency"},
        {{"--reverb-seconds", "x"}, "Error: --reverb-seconds"},
        {{"--level", "3"}, "Error: Invalid measurement configuration\n"},
        {{"--frequency", "24000"}, "Error: Invalid measurement configuration\n"},
        {{"--reverb-seconds", "0.5"}, "Error: Invalid measurement configuration\n"},
        {{"--level"}, "Error: --level"},  // last word: the empty value
    };
    for (const auto& [options, message] : failures) {
        std::vector<std::string> args = {"reference", "--page", "harmonics"};
        args.insert(args.end(), options.begin(), options.end());
        r = run(args);
        EXPECT_EQ(r.code, 1) << ::testing::PrintToString(options);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(startsWith(r.err, message)) << r.err;
        // The first line break must be the last character. For an empty text both sides would be
        // npos and equal, so it is the check of the start above that proves there is a message.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
}

TEST_F(Cli, OutputFileLanguageAndNotes) {
    // Report to a file: the file holds only CSV, the notes go to standard error.
    Outcome r = run({"reference", "--page", "frequency", "--out", "r.csv"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // Kept as the yardstick for the runs below, which must give the same bytes. That works only
    // while a report holds nothing that changes from run to run, such as a time or the name of its
    // output file.
    const std::string file = slurp(at("r.csv"));
    readReport(file);
    EXPECT_TRUE(contains(r.err, "Valid as a transfer function only for linear, time-invariant processing.\n"));
    EXPECT_TRUE(startsWith(file, "# Page: Frequency"));

    // To standard output: the whole CSV first, the notes after it on the other stream.
    r = run({"reference", "--page", "frequency"});
    // writeReport() formats the report once and then picks where it goes, so the file and the
    // stream must agree byte for byte.
    EXPECT_EQ(r.out, file);

    // "--out" last: the empty name cannot be opened.
    r = run({"reference", "--page", "frequency", "--out"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    // The empty name is printed as it is, which leaves the space before the line break.
    EXPECT_EQ(r.err, "Cannot open \n");
    // A folder exists but is no file to replace; writeFile() refuses it before it tries to open
    // anything.
    r = run({"reference", "--page", "frequency", "--out", "."});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Cannot open .\n");

    // "--out --lang de": the file is called --lang, "de" is a positional word, texts stay English.
    r = run({"reference", "--page", "frequency", "--out", "--lang", "de"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp(at("--lang")), file);

    for (const char* german : {"DE", "de-DE", "deutsch"}) {
        // The header word "Werkzeug" and the note on standard error must both be German, since
        // writeReport() passes the same language to writeCsv() and formatNote().
        r = run({"reference", "--page", "frequency", "--lang", german});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "# Werkzeug: KV Strakel 1.0.2\n")) << german;
        EXPECT_TRUE(contains(r.err, "Als Übertragungsfunktion nur für lineare")) << r.err;
    }

    r = run({"reference", "--page", "frequency", "--lang", "klingon", "--out", "k.csv"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: --lang expects en, de, fr, it or es\n");
    // The language is checked before the output is opened, so the wrong word leaves no file behind
    // although "--out" itself was fine.
    EXPECT_FALSE(fs::exists(at("k.csv")));
}

// A report that cannot be written whole is a failure, never a success with a cut-off file.
TEST_F(Cli, ReportsThatCannotBeWrittenFail) {
    // /dev/full can be opened but fails each write with "no space left". It is not a regular file,
    // so the tool writes it in place and meets the error there, instead of replacing the device.
    Outcome r = run({"reference", "--page", "harmonics", "--out", "/dev/full"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(startsWith(r.err, "Cannot write /dev/full: ")) << r.err;
    EXPECT_FALSE(contains(r.err, "Ratios refer")) << "no notes after a failed write";

    // The same failure on standard output: fwrite() may only fill the buffer, so the error can
    // first appear at the fflush() in putStdout().
    r = run({"reference", "--page", "harmonics"}, ">/dev/full");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(startsWith(r.err, "Cannot write standard output: ")) << r.err;

    // ">&-" starts the tool with standard output closed. guardStandardStreams() then fills
    // descriptor 1 with a read-only /dev/null, so the write fails and is reported. Otherwise the
    // next file opened would get that number and receive the output. The last two cases load a
    // module in between.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"reference", "--page", "harmonics"}, {"--version"},
          {"params", testModule("KV Test Gain")}, {"scan-module", testModule("KV Test Gain")}}) {
        r = run(args, ">&-");
        EXPECT_EQ(r.code, 1) << ::testing::PrintToString(args);
        EXPECT_TRUE(startsWith(r.err, "Cannot write standard output: ")) << r.err;
    }

    // A file-size limit cuts the report off: reported, the old file kept, no temporary file left.
    std::ofstream(at("limited.csv")) << "old\n";
    // A second shell sets the limit and then becomes the tool: the program's path arrives as its
    // $0 and the arguments as "$@". In blocks of 512 bytes, 64 make 32768 bytes, so the report has
    // to be larger than that for this test to mean anything. The tool ignores SIGXFSZ, which makes
    // the write return an error instead of ending the process.
    const std::vector<std::string> limited = {"/bin/sh", "-c", "ulimit -f 64 && exec \"$0\" \"$@\""};
    r = run({"reference", "--page", "harmonics", "--out", "limited.csv"}, "", limited);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(startsWith(r.err, "Cannot write ")) << r.err;
    EXPECT_TRUE(contains(r.err, "limited.csv: ")) << r.err;
    EXPECT_EQ(slurp(at("limited.csv")), "old\n");
    // The prefix has to match the names that the atomic writer gives its temporary files; with
    // another pattern this loop would pass without finding a leftover.
    for (const auto& entry : fs::directory_iterator(work()))
        EXPECT_FALSE(startsWith(entry.path().filename().string(), ".limited.csv.")) << "left behind: " << entry.path();
    // Through a symbolic link the message names the link as typed.
    fs::create_directories(work() / "real");
    std::ofstream(at("real/target.csv")) << "old\n";
    // A relative link target counts from the folder of the link, so this leads to
    // work/real/target.csv.
    fs::create_symlink("real/target.csv", work() / "link.csv");
    r = run({"reference", "--page", "harmonics", "--out", "link.csv"}, "", limited);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(startsWith(r.err, "Cannot write link.csv: ")) << r.err;
    // The writer's error names the resolved target; writeFile() cuts that part off, so that only
    // the reason follows the name as typed.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    // Both halves matter: the old content is still behind the link, and the link has not been
    // replaced by a regular file.
    EXPECT_EQ(slurp(at("real/target.csv")), "old\n");
    EXPECT_TRUE(fs::is_symlink(work() / "link.csv"));
    // The outer shell opens this file without a limit, but the limit belongs to the process that
    // writes, so it applies to the inherited descriptor too.
    r = run({"reference", "--page", "harmonics"}, ">limited-out.csv", limited);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(startsWith(r.err, "Cannot write standard output: ")) << r.err;

    // An existing report survives a run that fails before its file is complete.
    ASSERT_EQ(run({"reference", "--page", "harmonics", "--out", "keep.csv"}).code, 0);
    const std::string before = slurp(at("keep.csv"));
    r = run({"reference", "--page", "harmonics", "--out", "keep.csv", "--lang", "xx"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(slurp(at("keep.csv")), before);
}

// Permissions decide as they would for a file opened for writing: a read-only report is refused
// (replacing it through its folder would get round the protection), a writable one in a
// folder that takes no new files is written in place.
TEST_F(Cli, ReportFilePermissions) {
    // Stays empty for an ordinary user, in which case run() starts the tool without a wrapper.
    std::vector<std::string> asUser;
    if (::geteuid() == 0) {
        // Root may write anything: run the tool as nobody, in a folder nobody may write to.
        if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "running as root and /usr/bin/setpriv is missing";
        // Dropping the supplementary groups as well keeps root's groups from granting access that
        // the user and group ids no longer give.
        asUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // The other user may pass through the scratch folder to reach work, but not list it or
        // create files in it. The capture files there still work, because root's shell opens them
        // before setpriv changes the user.
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
        fs::permissions(work(), fs::perms::all);
    }
    std::ofstream(at("locked.csv")) << "keep\n";
    // The folder stays writable, so a replacement by renaming would succeed; the tool's own
    // access() check is what has to refuse.
    fs::permissions(at("locked.csv"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const Outcome r = run({"reference", "--page", "harmonics", "--out", "locked.csv"}, "", asUser);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Cannot open locked.csv\n");
    // Written as a plain condition so that a failure does not print a whole report into the test
    // log.
    EXPECT_TRUE(slurp(at("locked.csv")) == "keep\n") << "the read-only file was replaced";

    // A writable file next to it is still replaced.
    std::ofstream(at("open.csv")) << "old\n";
    fs::permissions(at("open.csv"), fs::perms::all);
    EXPECT_EQ(run({"reference", "--page", "harmonics", "--out", "open.csv"}, "", asUser).code, 0);
    EXPECT_TRUE(startsWith(slurp(at("open.csv")), "# Page: Harmonics"));

    // A writable file in a folder that takes no new files is written in place; a new file
    // there cannot be opened.
    fs::create_directories(work() / "closed");
    // Created while the folder still takes new files; after the change of permissions below, a
    // test not running as root could no longer do so.
    std::ofstream(at("closed/shared.csv")) << "old\n";
    fs::permissions(at("closed/shared.csv"), fs::perms::all);
    // Takes the write permission from everyone but keeps the execute permission, without which the
    // names inside could not be reached at all.
    fs::permissions(work() / "closed", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
    // No temporary file can be created here, and since the target exists and is writable,
    // writeFile() falls back to writing it in place.
    Outcome w = run({"reference", "--page", "harmonics", "--out", "closed/shared.csv"}, "", asUser);
    EXPECT_EQ(w.code, 0) << w.err;
    EXPECT_TRUE(startsWith(slurp(at("closed/shared.csv")), "# Page: Harmonics"));
    // With no existing file there is nothing to write in place, so the same failure ends in the
    // message for a file that cannot be opened.
    w = run({"reference", "--page", "harmonics", "--out", "closed/new.csv"}, "", asUser);
    EXPECT_EQ(w.code, 1);
    EXPECT_EQ(w.err, "Cannot open closed/new.csv\n");
    // Gives the owner the write permission back; without it an ordinary user could not delete the
    // folder's content when the scratch folder is cleared.
    fs::permissions(work() / "closed", fs::perms::owner_all);
}

// ---- reference ----

TEST_F(Cli, ReferenceMeasuresEveryPageWithEveryFixture) {
    // All seven pages, under every name the page parser takes: a page the engine lacks fails here.
    const std::pair<const char*, const char*> pages[] = {
        {"frequency", "Frequency"}, {"Harmonics", "Harmonics"}, {"impulse", "Impulse"},
        {"DYNAMICS", "Dynamics"},   {"pretest", "Pre-Test"},    {"reverb", "Reverb"},
        {"aliasing", "Aliasing"},
    };
    const char* fixtures[] = {"unity", "lowpass", "saturator", "compressor", "reverb"};
    for (const auto& [word, name] : pages) {
        for (const char* fixture : fixtures) {
            // Page and fixture both go into the name, so no run overwrites another's file and the
            // comparison below finds the one made with the reverb.
            const std::string file = std::string(name) + "-" + fixture + ".csv";
            const Outcome r = run({"reference", "--page", word, "--fixture", fixture, "--out", file});
            // An ASSERT leaves the test function, so the first combination that fails also ends
            // the loops over the remaining pages and fixtures.
            ASSERT_EQ(r.code, 0) << word << " " << fixture << ": " << r.err;
            EXPECT_EQ(r.out, "");
            kelvane::Metadata meta;
            const kelvane::Report report = readReport(slurp(at(file)), &meta);
            EXPECT_STREQ(kelvane::pageName(report.page), name);
            const std::string text = slurp(at(file));
            EXPECT_TRUE(contains(text, "\n# Plot: ")) << name << " " << fixture;
            // Only a decaying device gives the Reverb page points to plot.
            if (report.page != kelvane::Page::Reverb || std::string(fixture) == "reverb") {
                EXPECT_FALSE(report.plots.empty()) << name << " " << fixture;
            }
            // (The reader also takes notes that hold ": " for meta lines; those follow these.)
            const std::vector<std::string> expected = {"Tool",        "DUT",      "Sample rate", "Block size",
                                                       "Input level", "FFT size", "Excitation"};
            std::vector<std::string> got = keys(meta);
            // Needed before the resize(), which would otherwise fill a list that is too short with
            // empty keys.
            ASSERT_GE(got.size(), expected.size());
            got.resize(expected.size());
            EXPECT_EQ(got, expected);
            EXPECT_EQ(value(meta, "DUT"),
                      std::string("built-in fixture chain: ") + fixture + " (not an external plugin)");
        }
        // Compared with itself, each page's file reads back and compares. (The reverb: other
        // fixtures leave the Reverb page's plots without points, which read back as no plots.)
        const std::string f = std::string(name) + "-reverb.csv";
        const Outcome c = run({"compare", f, f, "--out", std::string(name) + "-self.csv"});
        EXPECT_EQ(c.code, 0) << name << ": " << c.err;
    }
}

TEST_F(Cli, ReferenceChains) {
    Outcome r = run({"reference", "--page", "harmonics"});
    ASSERT_EQ(r.code, 0) << r.err;
    kelvane::Metadata meta;
    readReport(r.out, &meta);
    // "Tool" stands first because writeReport() inserts it at the front after reference() has put
    // "DUT" before the settings.
    EXPECT_EQ(meta.at(0), (std::pair<std::string, std::string>{"Tool", "KV Strakel 1.0.2"}));
    // No "--fixture" was given, so the chain is the default one with a single saturator.
    EXPECT_EQ(value(meta, "DUT"), "built-in fixture chain: saturator (not an external plugin)");
    EXPECT_EQ(value(meta, "Sample rate"), "48000 Hz");
    EXPECT_EQ(value(meta, "Block size"), "256");
    EXPECT_EQ(value(meta, "FFT size"), "32768");
    EXPECT_EQ(value(meta, "Excitation"), "mono, identical on every input channel; output channel 1 analysed");

    // The order of the chain matters: the report of compressor -> reverb is not that of
    // reverb -> compressor.
    r = run({"reference", "--page", "frequency", "--fixture", "compressor", "--fixture", "reverb", "--out", "cr.csv"});
    ASSERT_EQ(r.code, 0) << r.err;
    // value() returns the first match, so nothing of the earlier report may remain in the list.
    meta.clear();
    readReport(slurp(at("cr.csv")), &meta);
    EXPECT_EQ(value(meta, "DUT"), "built-in fixture chain: compressor -> reverb (not an external plugin)");
    ASSERT_EQ(run({"reference", "--page", "frequency", "--fixture", "reverb", "--fixture", "compressor", "--out",
                   "rc.csv"})
                  .code,
              0);
    EXPECT_TRUE(slurp(at("cr.csv")) != slurp(at("rc.csv"))) << "the same report for both orders";

    std::vector<std::string> eight = {"reference", "--page", "harmonics"};
    // Even steps add "lowpass" and odd ones "unity", eight in all, which is the largest chain
    // allowed.
    for (int i = 0; i < 8; ++i) eight.insert(eight.end(), {"--fixture", i % 2 ? "unity" : "lowpass"});
    r = run(eight);
    EXPECT_EQ(r.code, 0) << r.err;
    // The " (" at the end of the expected text shows that the chain stops after the eighth name.
    EXPECT_TRUE(contains(r.out, "lowpass -> unity -> lowpass -> unity -> lowpass -> unity -> lowpass -> unity ("));

    // A ninth name, even a bad one, is refused by count before any name is looked at.
    eight.insert(eight.end(), {"--fixture", "bogus"});
    r = run(eight);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "A chain holds at most 8 stages\n");
}

// ---- compare ----

TEST_F(Cli, CompareReportFiles) {
    // Three inputs: two reports of the same page that differ in device and language, and one of
    // another page for the mismatch further down.
    ASSERT_EQ(run({"reference", "--page", "frequency", "--fixture", "lowpass", "--out", "a.csv"}).code, 0);
    ASSERT_EQ(run({"reference", "--page", "frequency", "--fixture", "unity", "--lang", "de", "--out", "b.csv"}).code,
              0);
    ASSERT_EQ(run({"reference", "--page", "impulse", "--out", "i.csv"}).code, 0);

    // A German report reads back and compares with an English one. (Header lines are
    // checked as text: a key that holds ": " itself does not read back as one key.)
    Outcome r = run({"compare", "a.csv", "b.csv"});
    ASSERT_EQ(r.code, 0) << r.err;
    readReport(r.out);
    const std::vector<std::string> lines = {
        "# Tool: KV Strakel 1.0.2\n",
        "# A: DUT: built-in fixture chain: lowpass (not an external plugin)\n",
        "# A: Sample rate: 48000 Hz\n",
        "# A: Excitation: mono, identical on every input channel; output channel 1 analysed\n",
        "# B: DUT: built-in fixture chain: unity (not an external plugin)\n",
        "# B: Excitation: mono, identical on every input channel; output channel 1 analysed\n",
        "# Plot: Difference A - B: Magnitude",
    };
    // Each search starts where the last line was found, so the lines must appear in this order and
    // not merely somewhere in the text.
    std::size_t from = 0;
    for (const std::string& line : lines) {
        const std::size_t found = r.out.find(line, from);
        EXPECT_NE(found, std::string::npos) << "in order: " << line;
        // A missing line leaves the position alone; the lines after it are still searched from the
        // last good place instead of all failing too.
        if (found != std::string::npos) from = found;
    }
    EXPECT_FALSE(contains(r.out, "A: Tool")) << "only the two reports' own settings";
    // Level matching is on unless "--no-match" is given, and the shift it applied is told in a
    // note, which goes to standard error.
    EXPECT_TRUE(contains(r.err, "B shifted by")) << r.err;

    // Flags next to each other; the file names stay positional.
    r = run({"compare", "--no-difference", "--no-match", "a.csv", "b.csv", "--name-a", "Before", "--out", "ab.csv",
             "--name-b", "After", "--name-b", "Later"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string ab = slurp(at("ab.csv"));
    EXPECT_FALSE(contains(ab, "# Plot: Difference"));
    EXPECT_FALSE(contains(r.err, "shifted")) << r.err;
    EXPECT_TRUE(contains(ab, "\n# Before: DUT: built-in fixture chain: lowpass"));
    // "--name-b" was given twice, and the first value, "After", counts. The flags before the file
    // names took no value, or "a.csv" would have been missing from the positional words.
    EXPECT_TRUE(contains(ab, "\n# After: DUT: built-in fixture chain: unity"));

    // A comparison compared again: prefixes pile up, only "Tool" is dropped.
    r = run({"compare", "ab.csv", "ab.csv", "--lang", "fr"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "\n# A: Before: DUT: built-in fixture chain: lowpass"));
    EXPECT_TRUE(contains(r.out, "\n# B: After: DUT: built-in fixture chain: unity"));
    EXPECT_FALSE(contains(r.out, "Tool")) << "the French header has its own word for it";

    // Both files read well; the refusal is an exception from compare(), which main() prints with
    // "Error: " in front and turns into exit code 1.
    r = run({"compare", "a.csv", "i.csv"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: Cannot compare Frequency with Impulse\n");

    // A missing first file is reported alone: the second is never opened.
    r = run({"compare", "missing.csv", "also-missing.csv"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    // The file never opened, so there was no reader to give a reason and nothing follows the
    // colon.
    EXPECT_EQ(r.err, "Could not read missing.csv: \n");

    std::ofstream(at("junk.csv")) << "hello\n";
    r = run({"compare", "a.csv", "junk.csv"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(startsWith(r.err, "Could not read junk.csv: ")) << r.err;
    // This file does open, so the reader runs and its reason must follow the colon; the text has
    // to be longer than the bare message.
    EXPECT_GT(r.err.size(), std::string("Could not read junk.csv: \n").size()) << "with the reader's reason";
}

// ---- measure and params ----

TEST_F(Cli, MeasureOnePluginWithItsParameters) {
    const std::string gain = testModule("KV Test Gain");
    Outcome r = run({"measure", gain, "--page", "frequency", "--set", "1=1.5", "--offline"});
    ASSERT_EQ(r.code, 0) << r.err;
    kelvane::Metadata meta;
    readReport(r.out, &meta);
    // The order comes from three steps: measureChain() puts the module's description before the
    // settings and its parameters after them, then writeReport() adds "Tool" at the front. The
    // module's third parameter, "Secret", is missing because hidden ones are skipped.
    EXPECT_EQ(keys(meta),
              (std::vector<std::string>{"Tool", "DUT", "Vendor", "Version", "Category", "Module", "Class", "Channels",
                                        "Processing", "Sample rate", "Block size", "Input level", "FFT size",
                                        "Excitation", "Parameter 1 Gain", "Parameter 2 Peak"}));
    EXPECT_EQ(value(meta, "DUT"), "Test Gain");
    EXPECT_EQ(value(meta, "Module"), gain);
    EXPECT_EQ(value(meta, "Channels"), "2 in / 2 out");
    EXPECT_EQ(value(meta, "Processing"), "64-bit, offline");
    // A VST3 class id has 16 bytes, written as 32 hexadecimal digits.
    EXPECT_EQ(value(meta, "Class").size(), 32u);
    // Clamped to 1 by the host, and read back from the controller after the run.
    EXPECT_EQ(value(meta, "Parameter 1 Gain"), "1.00 dB (normalized 1.000000)");
    EXPECT_TRUE(contains(value(meta, "Parameter 2 Peak"), "(normalized "));

    // The class after "@", and a word whose "@" is part of a folder name.
    std::string error;
    // Loads the module in the test process itself, to learn the class ids without relying on the
    // tool under test.
    const auto classes = kelvane::host::listClasses(testModule("KV Test Pair"), error);
    ASSERT_EQ(classes.size(), 2u) << error;
    const fs::path odd = dir.path() / "odd@place" / "KV Test Gain.vst3";
    fs::create_directories(odd.parent_path());
    fs::copy(gain, odd, fs::copy_options::recursive);
    // The second class is asked for, so that falling back to the first one would be noticed. An id
    // after "@" wins: "--class" is read only when the word brought none, so "nonsense" does no
    // harm.
    r = run({"measure", testModule("KV Test Pair") + "@" + classes[1].uid, "--page", "harmonics", "--class", "nonsense"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "# DUT: " + classes[1].name + "\n"));
    // An "@" with nothing after it is still cut off the path, but leaves the id empty, so
    // "--class" fills it in.
    r = run({"measure", testModule("KV Test Pair") + "@", "--page", "harmonics", "--class", classes[1].uid});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "# DUT: " + classes[1].name + "\n"));
    // A folder separator follows the last "@", so splitModuleWord() takes the whole word as the
    // path.
    r = run({"measure", odd.string(), "--page", "harmonics"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "# Module: " + odd.string() + "\n"));
    EXPECT_TRUE(contains(r.out, "# Processing: 64-bit, realtime\n"));
}

TEST_F(Cli, MeasureAChainOfPlugins) {
    const std::string gain = testModule("KV Test Gain");
    // KV Orvane is optional in a build; without it the test module "KV Test Pair" stands in as the
    // second stage.
    const bool orvane = fs::exists(ORVANE_BUNDLE);
    const std::string second = orvane ? ORVANE_BUNDLE : testModule("KV Test Pair");
    Outcome r = run({"measure", gain, second, "--page", "harmonics", "--set", "1=0.25", "--out", "chain.csv"});
    ASSERT_EQ(r.code, 0) << r.err;
    kelvane::Metadata meta;
    readReport(slurp(at("chain.csv")), &meta);
    const std::vector<std::string> k = keys(meta);
    // The descriptions of all stages come first, then the settings shared by the chain, then the
    // parameters stage by stage. Only the start of the list is fixed here, because the parameters
    // of the second stage depend on which module was used.
    const std::vector<std::string> head = {
        "Tool",          "Stage 1 DUT",   "Stage 1 Vendor", "Stage 1 Version",    "Stage 1 Category",
        "Stage 1 Module", "Stage 1 Class", "Stage 1 Channels", "Stage 1 Processing", "Stage 2 DUT",
        "Stage 2 Vendor", "Stage 2 Version", "Stage 2 Category", "Stage 2 Module", "Stage 2 Class",
        "Stage 2 Channels", "Stage 2 Processing", "Sample rate", "Block size", "Input level",
        "FFT size", "Excitation", "Stage 1 Parameter 1 Gain", "Stage 1 Parameter 2 Peak"};
    ASSERT_GE(k.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(k.begin(), k.begin() + long(head.size())), head);
    EXPECT_TRUE(contains(value(meta, "Stage 1 Parameter 1 Gain"), "(normalized 0.250000)"));

    // --set and --class reach the first module only.
    std::string error;
    const auto pair = kelvane::host::listClasses(testModule("KV Test Pair"), error);
    ASSERT_EQ(pair.size(), 2u) << error;
    const Outcome twice = run({"measure", testModule("KV Test Pair"), gain, testModule("KV Test Pair"), "--page",
                               "harmonics", "--set", "1=1", "--class", pair[1].uid});
    ASSERT_EQ(twice.code, 0) << twice.err;
    EXPECT_TRUE(contains(twice.out, "\n# Stage 1 DUT: " + pair[1].name + "\n"));
    // "--set 1=1" went to the first stage, so the gain in the second keeps its initial 0.5,
    // although its parameter has the same id.
    EXPECT_TRUE(contains(twice.out, "\n# Stage 2 Parameter 1 Gain: 0.50 dB (normalized 0.500000)\n"))
        << twice.out.substr(0, 3000);
    // The same module as stage 1 but without a class id, since "--class" counts for the first word
    // alone; it therefore loads as its first class.
    EXPECT_TRUE(contains(twice.out, "\n# Stage 3 DUT: " + pair[0].name + "\n"));
    // Placed after the checks that work with either module, so these have run before the test is
    // marked as skipped.
    if (!orvane) GTEST_SKIP() << "KV Orvane is not built: chained with a test module instead";
    EXPECT_EQ(value(meta, "Stage 2 DUT"), "KV Orvane");
    EXPECT_EQ(value(meta, "Stage 2 Vendor"), "Kelvane Audio");
    EXPECT_TRUE(contains(value(meta, "Stage 2 Parameter 3 Stereo width"), "(normalized 0.500000)"));
}

TEST_F(Cli, MeasureOrvaneWithNoWidth) {
    if (!fs::exists(ORVANE_BUNDLE)) GTEST_SKIP() << "KV Orvane is not built: " << ORVANE_BUNDLE;
    // Sets the parameter with id 3, the stereo width, to the lowest normalized value; the header
    // below has to show it as "0 %".
    const Outcome r = run({"measure", ORVANE_BUNDLE, "--page", "frequency", "--set", "3=0"});
    ASSERT_EQ(r.code, 0) << r.err;
    kelvane::Metadata meta;
    const kelvane::Report report = readReport(r.out, &meta);
    EXPECT_EQ(value(meta, "DUT"), "KV Orvane");
    EXPECT_EQ(value(meta, "Channels"), "2 in / 2 out");
    EXPECT_EQ(value(meta, "Parameter 3 Stereo width"), "0 % (normalized 0.000000)");
    EXPECT_EQ(report.page, kelvane::Page::Frequency);
}

TEST_F(Cli, MeasureRefusals) {
    const std::string gain = testModule("KV Test Gain");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;  // whole text, or its start when it ends in "…"
    };
    // 4294967297 is 2 to the 32nd plus 1 and would wrap to id 1, an existing parameter, if it were
    // not refused. A "--set" without "=" is a usage error with exit code 2, even after a good one.
    // Nine modules with a bad page get the message about the chain, not the usage, because the
    // count is checked before the page.
    const std::vector<Case> cases = {
        {{"measure", gain, "--page", "harmonics", "--set", "-1=0.5"}, 1, "Error: --set expects a parameter id"},
        {{"measure", gain, "--page", "harmonics", "--set", "4294967297=0.5"}, 1, "Error: --set expects a parameter id"},
        {{"measure", gain, "--page", "harmonics", "--set", "x=0.5"}, 1, "Error: --set expects a parameter id"},
        {{"measure", gain, "--page", "harmonics", "--set", "1=loud"}, 1, "Error: --set expects a number"},
        {{"measure", gain, "--page", "harmonics", "--set", "1=0.5", "--set", "1"}, 2, "--set expects ID=VALUE\n"},
        {{"measure", gain, "--page", "harmonics", "--level", "9"}, 1, "Error: Invalid measurement configuration\n"},
        {{"measure", gain, "nowhere.vst3", gain, "--page", "harmonics"}, 1, "Could not load nowhere.vst3: "},
        {{"measure", gain + "@00000000000000000000000000000000", "--page", "harmonics"},
         1,
         "Could not load " + gain + "@00000000000000000000000000000000: "},
        {{"measure", gain, gain, gain, gain, gain, gain, gain, gain, gain, "--page", "nonsense"},
         2,
         "A chain holds at most 8 plugins\n"},
        {{"params", "nowhere.vst3"}, 1, "Could not load plugin: "},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.out, "") << ::testing::PrintToString(c.args);
        // Each text is compared as a start, so an entry may stop before the part that comes from
        // the loader or from the quoted value.
        EXPECT_TRUE(startsWith(r.err, c.err)) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
}

TEST_F(Cli, ParamsListsEveryParameter) {
    Outcome r = run({"params", testModule("KV Test Gain")});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    // Columns are id, title, value with its unit and normalized value, then a mark where one
    // applies. Unlike a report, this list includes the hidden parameter.
    EXPECT_EQ(r.out, "1\tGain\t0.50 dB\t0.5\n2\tPeak\t0.00\t0\tread-only\n3\tSecret\t0.25\t0.25\thidden\n");

    // "@" means nothing to params: the whole word is the path.
    std::string error;
    const auto classes = kelvane::host::listClasses(testModule("KV Test Pair"), error);
    ASSERT_EQ(classes.size(), 2u) << error;
    // The same word works with "measure"; params() does not split it, so it names a file that does
    // not exist.
    r = run({"params", testModule("KV Test Pair") + "@" + classes[1].uid});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(startsWith(r.err, "Could not load plugin: ")) << r.err;
    r = run({"params", testModule("KV Test Pair"), "--class", classes[1].uid});
    EXPECT_EQ(r.code, 0) << r.err;
}

// ---- scan and list ----

TEST_F(Cli, ScanAFolderThroughHelpersThenList) {
    const fs::path folder = dir.path() / "plugins";
    const fs::path other = dir.path() / "more";
    // The second module lies one level further down, so it is found only if the search goes into
    // subfolders.
    fs::create_directories(other / "deeper");
    fs::create_directories(folder);
    fs::copy(testModule("KV Test Gain"), folder / "KV Test Gain.vst3", fs::copy_options::recursive);
    fs::copy(testModule("KV Test Pair"), other / "deeper" / "KV Test Pair.vst3", fs::copy_options::recursive);
    fs::copy(testModule("KV Test Empty"), folder / "KV Test Empty.vst3", fs::copy_options::recursive);
    const std::string catalog = dir.str("catalog.tsv");

    // "helpers" is just a label for the run without an extra flag. Both modes must give the same
    // output, and the second overwrites the catalog of the first. Modules that crash or hang are
    // left out here, since scanning in-process would take the tool down with them.
    for (const char* mode : {"helpers", "--in-process"}) {
        std::vector<std::string> args = {"scan",      "--folder", folder.string(), "--folder", other.string(),
                                         "--catalog", catalog,    "--timeout",     "20"};
        if (std::string(mode) != "helpers") args.push_back(mode);
        const Outcome r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        // The gain module has one class and the pair module two, which makes 3; the empty module
        // is the 1 failure.
        EXPECT_EQ(r.out, "3 effect classes, 1 failures -> " + catalog + "\n");
        for (const char* line : {"[1/3] ", "[2/3] ", "[3/3] "}) EXPECT_TRUE(contains(r.err, line)) << r.err;
        const std::string failed = "FAILED " + (folder / "KV Test Empty.vst3").string() +
                                   ": Module contains no VST3 audio processor class\n";
        EXPECT_TRUE(contains(r.err, failed)) << r.err;
        // First and last occurrence are the same place, so there is exactly one; the check above
        // has already ruled out none at all.
        EXPECT_EQ(r.err.find("FAILED"), r.err.rfind("FAILED")) << "listed once";
    }

    Outcome r = run({"list", "--catalog", catalog});
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        // Four tabs separate five columns, of which the first is the class name.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 4) << line;
        names.push_back(line.substr(0, line.find('\t')));
    }
    // The names are compared in the order the tool printed them, so this also checks that the list
    // comes out sorted by name.
    EXPECT_EQ(names, (std::vector<std::string>{"Pair Cut", "Pair Widen", "Test Gain"}));
    EXPECT_TRUE(contains(r.out, "\t" + (folder / "KV Test Gain.vst3").string() + "\t"));

    // The query matches without regard to case and inside the name, and a second positional word
    // has no effect.
    r = run({"list", "WIDEN", "ignored", "--catalog", catalog});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(startsWith(r.out, "Pair Widen\t")) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
    // No match is not an error: exit code 0 and no output, unlike the missing catalog below.
    r = run({"list", "no such plug-in", "--catalog", catalog});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");

    r = run({"list", "--catalog", dir.str("none.tsv")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "No plugin catalog yet: scan plugins\n");
}

TEST_F(Cli, ListRefusesACatalogLargerThanAnyRealOne) {
    const std::string catalog = dir.str("huge.tsv");
    std::ofstream(catalog, std::ios::binary) << "# KV Strakel catalog v1\n";
    // Extends the file with zero bytes to 100 times 1048576 bytes, well over the limit of 64 MB,
    // without writing them out one by one.
    fs::resize_file(catalog, 100u << 20);
    const Outcome r = run({"list", "--catalog", catalog});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Plugin catalog is larger than 64 MB: scan plugins again\n");
}

TEST_F(Cli, ScanEdgeCases) {
    // Nothing found: an empty catalog is saved, in the settings folder by default.
    kvtest::ScopedEnv home("HOME", dir.str("home")), xdg("XDG_CONFIG_HOME", std::nullopt);
    fs::create_directories(dir.path() / "empty");
    Outcome r = run({"scan", "--folder", dir.str("empty")});
    // The default place when XDG_CONFIG_HOME is unset: .config below HOME, which points into the
    // scratch folder here, so the user's own catalog is not touched.
    const std::string file = dir.str("home/.config/Kelvane Audio/KV Strakel/Strakel-catalog.tsv");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "0 effect classes, 0 failures -> " + file + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(file));
    // The default file is found again without "--catalog". It exists but holds no classes, which
    // is a success with no output.
    r = run({"list"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");

    // An unreadable time limit, or one that would time every module out, is refused before
    // anything is scanned and the catalog stays as it was.
    const std::string before = slurp(file);
    // Only "soon" fails to parse. "nan" and "inf" are numbers to std::from_chars, as are "0" and
    // "-5", so these four have to be refused by a check of the value itself.
    for (const char* limit : {"soon", "0", "-5", "nan", "inf"}) {
        // The folder named is a module, so a scan that did start would print "[1/1]"; the check
        // below relies on that.
        r = run({"scan", "--folder", testModule("KV Test Gain"), "--timeout", limit});
        EXPECT_EQ(r.code, 1) << limit;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(startsWith(r.err, "Error: --timeout")) << r.err;
        EXPECT_FALSE(contains(r.err, "[1/1]")) << r.err;
    }
    EXPECT_EQ(slurp(file), before);

    // A catalog that cannot be saved: the saver's message, exit 1.
    r = run({"scan", "--folder", dir.str("empty"), "--catalog", dir.str("empty")});
    // The catalog path names an existing folder, which cannot be replaced by a file.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
    // The message is printed by the command itself; the "Error: " that main() puts before an
    // exception must not appear.
    EXPECT_FALSE(startsWith(r.err, "Error: ")) << r.err;
}

// ---- scan-module ----

TEST_F(Cli, ScanModuleAnswersWithTheModulesClasses) {
    Outcome r = run({"scan-module", testModule("KV Test Pair")});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    std::string error;
    auto classes = kelvane::host::listClasses(testModule("KV Test Pair"), error);
    ASSERT_EQ(classes.size(), 2u);
    // The expected text comes from the same listing and encoder, so this checks that the answer
    // arrives whole and with nothing around it. The literal texts below pin down the format
    // itself.
    EXPECT_EQ(r.out, kelvane::host::encodeScanResult(classes, ""));

    // No class: the listing's reason in the answer, still exit 0.
    r = run({"scan-module", testModule("KV Test Empty")});
    EXPECT_EQ(r.code, 0);
    // Finding no class is an answer, not a failure of the helper, so the exit code stays 0;
    // putStdout() failing is what would make it 1.
    EXPECT_EQ(r.out, "KVSK-SCAN 1\nERROR\tModule contains no VST3 audio processor class\nEND\n");

    if (!fs::exists(ORVANE_BINARY)) GTEST_SKIP() << "KV Orvane is not built: " << ORVANE_BUNDLE;
    r = run({"scan-module", ORVANE_BUNDLE});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(startsWith(r.out, "KVSK-SCAN 1\nCLASS\t")) << r.out;
    EXPECT_TRUE(contains(r.out, "\tKV Orvane\tKelvane Audio\t")) << r.out;
    EXPECT_FALSE(contains(r.out, "ERROR")) << r.out;
}

// A plug-in that prints while it loads cannot spoil a report or a listing on standard output.
TEST_F(Cli, PluginChatterGoesToStandardError) {
    // This module prints a line of its own that looks like the start of a scan answer, the worst
    // thing to have in the middle of real output.
    const std::string noisy = testModule("KV Test Noisy");
    Outcome r = run({"measure", noisy, "--page", "harmonics"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(startsWith(r.out, "# Page: Harmonics")) << r.out.substr(0, 200);
    EXPECT_FALSE(contains(r.out, "KVSK-SCAN"));
    readReport(r.out);
    // Shows that the module did print and that its text was moved rather than lost; without this
    // check a silent module would pass the test.
    EXPECT_TRUE(contains(r.err, "fake KVSK-SCAN 1")) << r.err;

    r = run({"params", noisy});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "") << "no parameters, and nothing else";
    EXPECT_TRUE(contains(r.err, "fake KVSK-SCAN 1")) << r.err;
}
