// The app object's session and references in a private settings folder: what a start reads,
// what a quit writes, and the reference commands that need no measurement.
#include "kv/scoped_env.h"
#include "kelvane/translate.h"
#include "sk_app/strakel.h"
#include "test_modules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using kelvane::Page;
namespace fs = std::filesystem;

namespace {

// The base class is built before folder, so root is already set when the path is formed from it.
// Each test declares this ahead of the app, so the app is destroyed, and has written its session,
// while the folder is still there.
struct Settings : kv::test::TempHome {
    fs::path folder = root / "config" / "Kelvane Audio" / "KV Strakel";
    Settings() : TempHome("kv-strakel-session") { fs::create_directories(folder); }
    // Makes the parent folders first, so a nested name such as References/<id>/info.txt works. The
    // stream is a temporary that closes at the end of its statement, so the text is on disk before
    // an app starts.
    void write(const fs::path& name, const std::string& text) const {
        fs::create_directories((folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    // A file that cannot be opened reads as an empty string.
    std::string read(const fs::path& name) const {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Only the page varies. The title stays "Frequency response" even for Harmonics, so a test that
// gets the right page back shows that it was not taken from the title.
std::string reportCsv(Page page) {
    kelvane::Report r;
    r.page = page;
    r.title = "Frequency response";
    kelvane::Plot p;
    p.title = "Magnitude";
    kelvane::Series s;
    s.name = "Magnitude";
    s.points = {{20, -1}, {1000, 0}};
    p.series.push_back(s);
    r.plots.push_back(p);
    std::ostringstream out;
    kelvane::writeCsv(out, r, {{"DUT", "EQ"}}, kelvane::Lang::English);
    return out.str();
}

// Keys are the chain, the slot index and the field, then a tab and the value. Chain A names a
// module path that is not expected to exist, and chain B holds a hardware insert, which needs no
// module to come back.
const char* kChains =
    "chainA.0.muted\t0\nchainA.0.module\t/x/KV Orvane.vst3\nchainA.0.class\tC0FFEE\nchainA.0.state\t4b56\n"
    "chainB.0.muted\t1\nchainB.0.hardware\tTape\nchainB.0.send\t2,1\nchainB.0.return\t0,1\n"
    "chainB.0.roundtrip\t480,48000,1,-6\n";

TEST(StrakelSession, AStartReadsTheSessionAndAQuitWritesItBackWithTheChains) {
    Settings s;
    // The first line ends in CRLF and the rest in LF, so both endings must be read. Keys such as
    // match, tips and audio.buffer are left out on purpose: the quit must write them with their
    // defaults.
    s.write("session.txt", std::string("version\t2\r\nlevel\t-24.5\ntone\t997\nlang\tde\ntheme\tEmber\nlines\t1.6\n"
                                       "mode\t2\ndiff\t0\npage\tReverb\nreference\t3\naudio.driver\tJACK\n"
                                       "audio.rate\t44100\n") +
                                       kChains);
    {
        // The inner scope destroys the app at its closing brace, and that is the quit that writes
        // session.txt. Reading the file any earlier would show the text put there above.
        KVStrakel app{iplug::InstanceInfo{}};
        EXPECT_EQ(app.GetParam(sk_app::kInputLevel)->Value(), -24.5);
        EXPECT_EQ(app.GetParam(sk_app::kTestFrequency)->Value(), 997);
        EXPECT_EQ(app.language, "de");
        EXPECT_EQ(app.uiLang, kelvane::Lang::German);
        EXPECT_EQ(app.view.theme, 4);
        EXPECT_EQ(app.view.mode, 2);
        EXPECT_FALSE(app.view.diff);
        EXPECT_EQ(app.view.page, Page::Reverb);
        // No reference is stored here, yet the index is kept as read and written back as 3.
        EXPECT_EQ(app.selectedReference, 3);
        EXPECT_EQ(app.view.driver, "JACK");
        // With a session file the catalog's load note gives way.
        EXPECT_TRUE(app.status.text.empty());
        // A value changed while running shows that the quit writes the live setting and does not
        // just copy what was read.
        app.GetParam(sk_app::kInputLevel)->Set(-30);
    }
    const std::string after = s.read("session.txt");
    // No settings key contains "chain", so the first match splits the settings from the chain
    // lines.
    EXPECT_EQ(after.substr(0, after.find("chain")),
              "version\t2\nlevel\t-30\ntone\t997\nlang\tde\ntheme\tEmber\nlines\t1.6\nmode\t2\ndiff\t0\nmatch\t1\n"
              "phase\t0\ndecayview\t0\nstatic\t0\ntips\t1\npage\tReverb\nreference\t3\naudio.driver\tJACK\n"
              "audio.output\t\naudio.input\t\naudio.rate\t44100\naudio.buffer\t256\n");
    // The plug-in whose module is gone is left out; the hardware insert comes back as it was.
    EXPECT_EQ(after.substr(after.find("chain")),
              "chainB.0.muted\t1\nchainB.0.hardware\tTape\nchainB.0.send\t2,1\nchainB.0.return\t0,1\n"
              "chainB.0.roundtrip\t480,48000,1,-6\n");
}

using sk_app_test::kGain;

TEST(StrakelChains, APluginWithItsStateAndMutedFlagComesBackAfterARestart) {
    Settings s;
    if (!fs::exists(kGain)) GTEST_SKIP() << "test module not built: " << kGain;
    {
        // The first app saves its chain when this scope ends; the second one below restores from
        // that file.
        KVStrakel app{iplug::InstanceInfo{}};
        kelvane::host::PluginInfo info;
        info.modulePath = kGain;
        // The arguments after info are no saved state, muted, and -1 to append instead of
        // replacing a slot.
        ASSERT_TRUE(app.AddPlugin(0, info, nullptr, true, -1)) << kelvane::formatNote(app.status, kelvane::Lang::English);
        // The guard file may exist only while a load runs. Left behind, it would make the next
        // start drop the chains.
        EXPECT_FALSE(fs::exists(s.folder / "loading-plugin.txt"));
        EXPECT_TRUE(app.preTestPending);
        // The status holds the untranslated pattern, with its values kept apart in args, so these
        // checks do not depend on the UI language.
        EXPECT_EQ(app.status.text, "Loaded {0} into chain {1}. Adjust it with Edit, then Measure.");
        EXPECT_EQ(app.status.args.at(1), "A");
        auto& plugin = *app.chains[0].at(0)->plugin;
        plugin.reset(48000, 32);
        plugin.setParameter(1, 0.75);
        std::vector<double> block(32, 0.01);
        // In VST3 a parameter change reaches the processor with a process call, so one block runs
        // before the quit stores the state.
        plugin.process(block.data(), 32);
        plugin.idle();
    }
    KVStrakel app{iplug::InstanceInfo{}};
    ASSERT_EQ(app.chains[0].size(), 1u);
    EXPECT_TRUE(app.chains[1].empty());
    const sk_app::Slot& slot = *app.chains[0][0];
    EXPECT_TRUE(slot.muted);
    EXPECT_EQ(slot.info.name, "Test Gain");
    ASSERT_TRUE(slot.plugin);
    slot.plugin->reset(48000, 32);
    // The parameter set by id 1 above is the first in the list, hence index 0 here.
    EXPECT_EQ(slot.plugin->parameters().at(0).normalized, 0.75);
    // A restored plug-in does not ask for a fresh Pre-Test, and the load notes give way.
    EXPECT_FALSE(app.preTestPending);
    EXPECT_TRUE(app.status.text.empty());
}

TEST(StrakelChains, LoadsAreRefusedOrReplaceAsTheChainAllows) {
    Settings s;
    KVStrakel app{iplug::InstanceInfo{}};
    kelvane::host::PluginInfo missing;
    missing.modulePath = (s.root / "Gone.vst3").string();
    // A load that fails must name the module in the status, remove its guard file and leave the
    // chain empty. None of this needs the test module, so it is checked before the skip.
    EXPECT_FALSE(app.AddPlugin(1, missing, nullptr, false, -1));
    EXPECT_EQ(app.status.text, "Could not load {0}: {1}");
    EXPECT_EQ(app.status.args.at(0), missing.modulePath);
    EXPECT_FALSE(fs::exists(s.folder / "loading-plugin.txt"));
    EXPECT_TRUE(app.chains[1].empty());
    if (!fs::exists(kGain)) GTEST_SKIP() << "test module not built: " << kGain;
    // The slots are put in directly, without AddPlugin. Only HW3 is muted, so the replacement
    // below can show whose mute flag wins.
    for (int i = 0; i < sk_app::kMaxSlots; ++i) {
        auto slot = std::make_unique<sk_app::Slot>();
        slot->hardware = true;
        slot->name = "HW" + std::to_string(i);
        slot->muted = i == 3;
        app.chains[1].push_back(std::move(slot));
    }
    kelvane::host::PluginInfo gain;
    gain.modulePath = kGain;
    EXPECT_FALSE(app.AddPlugin(1, gain, nullptr, false, -1));
    EXPECT_EQ(app.status.text, "A chain holds at most eight stages");
    // Valid indices run from 0 to 7, so 8 counts as an append and the full chain refuses it.
    EXPECT_FALSE(app.AddPlugin(1, gain, nullptr, false, 8));  // past the end appends
    // Replacing needs no free slot, so it works on a full chain.
    ASSERT_TRUE(app.AddPlugin(1, gain, nullptr, false, 3));
    EXPECT_EQ(app.status.text, "Replaced {0} with {1} in chain {2}.");
    EXPECT_EQ(app.status.args, (std::vector<std::string>{"HW3", app.chains[1][3]->info.displayName(), "B"}));
    // The load passed false for muted, so the flag was taken over from the replaced HW3.
    EXPECT_TRUE(app.chains[1][3]->muted);
    EXPECT_EQ(app.chains[1].size(), 8u);
    EXPECT_FALSE(app.preTestPending);  // chain B
}

TEST(StrakelSession, AGuardLeftByACrashedLoadDropsTheChainsButKeepsTheSettings) {
    Settings s;
    s.write("session.txt", std::string("version\t2\nlevel\t-12\nlang\tfr\n") + kChains);
    // A guard still present at start means that the previous load never returned.
    s.write("loading-plugin.txt", "/x/KV Orvane.vst3\n");
    {
        KVStrakel app{iplug::InstanceInfo{}};
        // The start removes the guard, so the chains are dropped once and not at every later
        // start.
        EXPECT_FALSE(fs::exists(s.folder / "loading-plugin.txt"));
        EXPECT_EQ(app.status.text,
                  "The last plugin crashed the application while loading; the chains were not restored.");
        EXPECT_EQ(app.GetParam(sk_app::kInputLevel)->Value(), -12);
        EXPECT_EQ(app.uiLang, kelvane::Lang::French);
    }
    // The quit saves the now empty chains, so the dropped stages do not return at the next start.
    EXPECT_EQ(s.read("session.txt").find("chain"), std::string::npos);
}

TEST(StrakelSession, LanguageSettingsPickTheUiLanguage) {
    Settings s;
    KVStrakel app{iplug::InstanceInfo{}};
    struct Case {
        const char* setting;
        kelvane::Lang want;
    };
    // The unknown "xx" comes right after Italian, so English proves a real fallback and not the
    // previous language left in place.
    for (const Case& c : {Case{"it", kelvane::Lang::Italian}, Case{"xx", kelvane::Lang::English},
                          Case{"sys", app.systemLang}, Case{"es", kelvane::Lang::Spanish}}) {
        app.language = c.setting;
        app.ApplyLanguage();
        EXPECT_EQ(app.uiLang, c.want) << c.setting;
    }
}

TEST(StrakelReferences, StoredReferencesAreListedAtStartAndDeletingMovesTheSelection) {
    Settings s;
    for (const char* id : {"1700000000001", "1700000000002", "1700000000003"}) {
        s.write(fs::path("References") / id / "info.txt", std::string("name\tR") + id + "\nwhen\t2024-05-17 14:03\n");
        s.write(fs::path("References") / id / "Frequency.csv", reportCsv(Page::Frequency));
    }
    KVStrakel app{iplug::InstanceInfo{}};
    ASSERT_EQ(app.references.size(), 3u);
    // The list runs from the highest id to the lowest, so index 2 is the one ending in 001.
    EXPECT_EQ(app.references[0].id, "1700000000003");
    app.selectedReference = 2;
    // Deleting the last entry while it is selected moves the selection from 2 to 1, the new last
    // index. The stored folder goes with it.
    app.DeleteReference(2);
    EXPECT_EQ(app.selectedReference, 1);
    EXPECT_EQ(app.status.text, "Deleted reference \"{0}\".");
    EXPECT_EQ(app.status.args, std::vector<std::string>{"R1700000000001"});
    EXPECT_FALSE(fs::exists(s.folder / "References" / "1700000000001"));
    // An index past the end is ignored and the two remaining references stay.
    app.DeleteReference(7);
    EXPECT_EQ(app.references.size(), 2u);
    app.DeleteReference(0);
    app.DeleteReference(0);
    EXPECT_TRUE(app.references.empty());
    // With nothing left the selection rests at 0 and does not go negative.
    EXPECT_EQ(app.selectedReference, 0);
}

TEST(StrakelReferences, ALoadedCsvBecomesTheSelectedReferenceAndShowsItsPage) {
    Settings s;
    const fs::path mix = s.root / "Mix A.csv", pre = s.root / "Pre.csv", bad = s.root / "bad.csv";
    std::ofstream(mix) << reportCsv(Page::Harmonics);
    std::ofstream(pre) << reportCsv(Page::PreTest);
    std::ofstream(bad) << "nothing here\n";
    KVStrakel app{iplug::InstanceInfo{}};
    // Starts on another panel, so that the 3 expected below must come from the load.
    app.openPanel = 2;
    app.LoadReferenceFile(mix.string());
    ASSERT_EQ(app.references.size(), 1u);
    // The name is the file name without its extension.
    EXPECT_EQ(app.references[0].name, "Mix A");
    EXPECT_EQ(app.view.mode, 2);
    EXPECT_EQ(app.openPanel, 3);
    EXPECT_EQ(app.view.page, Page::Harmonics);
    EXPECT_FALSE(app.preTestView);
    EXPECT_EQ(app.status.text, "Loaded reference \"{0}\" ({1}).");
    // The H is no hex digit, so the escape ends after 1F and the page name follows that one
    // control character.
    EXPECT_EQ(app.status.args, (std::vector<std::string>{"Mix A", "\x1FHarmonics"}));
    // The folder holds the app's own copy, which a restart lists again.
    EXPECT_EQ(sk_app::loadReferences(s.folder.string()).size(), 1u);

    app.LoadReferenceFile(pre.string());
    // A Pre-Test file does not change view.page, which stays at Harmonics; it turns on preTestView
    // instead.
    EXPECT_EQ(app.view.page, Page::Harmonics);
    EXPECT_TRUE(app.preTestView);
    EXPECT_EQ(app.selectedReference, 0);

    // A file that is no report sets the error status and adds nothing, so the count stays at the
    // two loaded before.
    app.LoadReferenceFile(bad.string());
    EXPECT_EQ(app.status.text, "Could not read {0}: {1}");
    EXPECT_EQ(app.references.size(), 2u);
    app.LoadReferenceFile((s.root / "missing.csv").string());
    // For a file that is not there, the reason in the second argument is empty.
    EXPECT_EQ(app.status.args, (std::vector<std::string>{(s.root / "missing.csv").string(), ""}));
    // An empty path adds no reference either.
    app.LoadReferenceFile("");
    EXPECT_EQ(app.references.size(), 2u);
}

}  // namespace
