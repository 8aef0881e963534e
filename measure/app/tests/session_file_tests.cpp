// session.txt: what each key reads back as, what the writer emits, and the stage groups.
#include "sk_app/session_file.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace sk_app;
using kelvane::Page;

namespace {

// Applies the text to fresh values, so a key that is missing or can't be read shows its default:
// empty text gives a tone of 1000 and a buffer of 256.
SessionValues read(const std::string& text) {
    SessionValues v;
    applyScalars(parseSession(text), v);
    return v;
}

TEST(SessionFile, ScalarKeysFallBackAndClampAsEachKeySays) {
    struct Case {
        const char* line;
        // The table holds plain function pointers. The lambdas below convert to them because they
        // capture nothing and return exactly double, hence the casts on the integer and bool
        // fields.
        double (*get)(const SessionValues&);
        double want;
    };
    auto level = [](const SessionValues& v) { return v.level; };
    auto tone = [](const SessionValues& v) { return v.tone; };
    auto lines = [](const SessionValues& v) { return v.lines; };
    auto mode = [](const SessionValues& v) { return double(v.mode); };
    auto decay = [](const SessionValues& v) { return double(v.decayView); };
    auto ref = [](const SessionValues& v) { return double(v.reference); };
    auto rate = [](const SessionValues& v) { return double(v.rate); };
    auto buffer = [](const SessionValues& v) { return double(v.buffer); };
    auto diff = [](const SessionValues& v) { return double(v.diff); };
    auto phase = [](const SessionValues& v) { return double(v.phase); };
    // Text without a finite number at its start keeps the default: "abc", "inf" and "1e999" all
    // give -18. Text after the number is ignored, so "-17.5dB" is -17.5 and "0x10" stops at the x
    // and gives 0. Whole-number keys cut the fraction, so mode 1.9 is 1. A rate of 0 or less
    // becomes 0, while other rates are held between 8000 and 384000. For the switches anything but
    // zero counts as on, so diff 0.5 is 1.
    const Case cases[] = {
        {"level\tabc\n", level, -18},      {"level\t-100\n", level, -60},   {"level\t  -17.5dB\n", level, -17.5},
        {"level\t1e999\n", level, -18},    {"level\tinf\n", level, -18},    {"level\t0x10\n", level, 0},
        {"tone\t5\n", tone, 20},           {"tone\t+997\n", tone, 997},     {"", tone, 1000},
        {"lines\t3\n", lines, 2},          {"lines\t0.1\n", lines, 0.5},    {"lines\t1.6\n", lines, 1.6},
        {"mode\t1.9\n", mode, 1},          {"mode\t7\n", mode, 2},          {"mode\t-3\n", mode, 0},
        {"mode\tx\n", mode, 1},            {"decayview\t2.7\n", decay, 2},  {"decayview\t-1\n", decay, 0},
        {"reference\t-4\n", ref, 0},       {"reference\t12\n", ref, 12},    {"reference\t0.9\n", ref, 0},
        {"audio.rate\t4000\n", rate, 8000}, {"audio.rate\t0\n", rate, 0},   {"audio.rate\t-5\n", rate, 0},
        {"audio.rate\t500000\n", rate, 384000}, {"audio.rate\t44100.7\n", rate, 44100},
        {"audio.buffer\t8\n", buffer, 16}, {"", buffer, 256},               {"audio.buffer\t9000\n", buffer, 8192},
        {"diff\t0\n", diff, 0},            {"diff\t0.5\n", diff, 1},        {"diff\tno\n", diff, 1},
        {"phase\t2\n", phase, 1},          {"", phase, 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.get(read(c.line)), c.want) << "line: " << c.line;
}

TEST(SessionFile, LinesAreSplitAtTheFirstTabWithCrLfAndRepeatsHandled) {
    // The value runs to the line's end, so a second tab belongs to it, and the CR is cut off. A
    // line without a tab is dropped, an empty key is kept, the later of two equal keys wins, and
    // the last line needs no line end.
    SessionMap m = parseSession("a\tb\tc\r\nno tab here\n\tempty key\nlevel\t-3\nlevel\t-6\nlast\tx");
    EXPECT_EQ(m.at("a"), "b\tc");
    EXPECT_EQ(m.at(""), "empty key");
    EXPECT_EQ(m.at("level"), "-6");
    EXPECT_EQ(m.at("last"), "x");
    EXPECT_EQ(m.count("no tab here"), 0u);
}

TEST(SessionFile, ThemePageAndLanguageReadAsNamed) {
    struct Case {
        const char* text;
        int theme;
        Page page;
        const char* lang;
    };
    // Page names match in any case, as "reverb" shows. "Pre-Test" is not taken from a file, and an
    // unknown page changes nothing. An empty lang is a value of its own and replaces the default
    // "sys".
    const Case cases[] = {
        {"theme\tEmber\n", 4, Page::Frequency, "sys"},
        {"theme\tkelvane\n", 0, Page::Frequency, "sys"},
        {"theme\tLight\npage\treverb\n", 5, Page::Reverb, "sys"},
        {"page\tPre-Test\nlang\tde\n", 0, Page::Frequency, "de"},
        {"page\tnowhere\nlang\t\n", 0, Page::Frequency, ""},
    };
    for (const Case& c : cases) {
        SessionValues v = read(c.text);
        EXPECT_EQ(v.theme, c.theme) << c.text;
        EXPECT_EQ(v.page, c.page) << c.text;
        EXPECT_EQ(v.lang, c.lang) << c.text;
    }
    SessionValues kept;
    // Starting from Impulse tells "left as it was" apart from "reset to Frequency", which the
    // table can't do because Frequency is the default.
    kept.page = Page::Impulse;
    applyScalars(parseSession("page\tPre-Test\n"), kept);
    EXPECT_EQ(kept.page, Page::Impulse);
}

TEST(SessionFile, WriterEmitsTheTwentyKeysInOrderWithoutTheLocalesComma) {
    // A locale with a decimal comma must not reach the file.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    SessionValues v;
    v.level = -17.5;
    v.lines = 1.6;
    // The writer emits Pre-Test although the reader doesn't accept it, so this text read into
    // fresh values gives Frequency.
    v.page = Page::PreTest;
    // Index 9 has no theme, and the name of theme 0 is written in its place.
    v.theme = 9;
    v.driver = "ALSA";
    const std::string text = scalarLines(v);
    // The locale belongs to the whole process, so it is set back before the check and before later
    // tests format numbers.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(text,
              "version\t2\nlevel\t-17.5\ntone\t1000\nlang\tsys\ntheme\tKelvane\nlines\t1.6\nmode\t1\ndiff\t1\n"
              "match\t1\nphase\t0\ndecayview\t0\nstatic\t0\ntips\t1\npage\tPre-Test\nreference\t0\n"
              "audio.driver\tALSA\naudio.output\t\naudio.input\t\naudio.rate\t0\naudio.buffer\t256\n")
        << (german ? "under de_DE" : "de_DE not installed");
}

TEST(SessionFile, NumbersKeepSixSignificantDigitsAndReadBack) {
    struct Case {
        double value;
        const char* text;
    };
    // Six digits turn 1234567 into 1234570, which is 3 off and within the tolerance of about 12.
    // Negative zero is written without its sign, and for zero the tolerance is 0, so it has to
    // read back exactly.
    const Case cases[] = {{-18, "-18"}, {-17.5, "-17.5"}, {997, "997"}, {0.75, "0.75"},
                          {1.6, "1.6"}, {1234567, "1.23457e+06"}, {-0.0, "0"}, {19845.123, "19845.1"}};
    for (const Case& c : cases) {
        EXPECT_EQ(formatNumber(c.value), c.text);
        double back = 0;
        ASSERT_TRUE(readNumber(c.text, back));
        EXPECT_NEAR(back, c.value, std::abs(c.value) * 1e-5);
    }
}

TEST(SessionFile, StateHexDecodesOnlyLowercaseEvenDigits) {
    struct Case {
        const char* text;
        std::vector<std::uint8_t> want;
    };
    // One bad character or an odd count empties the whole result: "00FF" doesn't even give its
    // valid first byte.
    const Case cases[] = {{"00ff7a", {0x00, 0xff, 0x7a}}, {"00FF", {}}, {"abc", {}}, {"zz", {}}, {"", {}}};
    for (const Case& c : cases) EXPECT_EQ(hexDecode(c.text), c.want) << c.text;
    EXPECT_EQ(hexEncode({0x4b, 0x56, 0x0a}), "4b560a");
}

TEST(SessionFile, HardwareStageFieldsReadAsTheirRulesSay) {
    struct Case {
        const char* key;
        const char* value;
        int sendFirst, sendCount, returnFirst, returnCount;
        std::uint64_t latency;
        unsigned rate;
        bool measured;
        double levelDb;
    };
    // A field that can't be used leaves the defaults, send 0 with 2 channels and return 0 with 1.
    // The rules differ by key: send needs both numbers and holds the count at 2, so "3,5" gives 2,
    // while return accepts a lone first channel and answers "3,5" with a count of 1. A round trip
    // needs three numbers, and the level is an optional fourth.
    const Case cases[] = {
        {"send", "3,1", 3, 1, 0, 1, 0, 0, false, 0},
        {"send", "3", 0, 2, 0, 1, 0, 0, false, 0},
        {"send", "3,5", 3, 2, 0, 1, 0, 0, false, 0},
        {"return", "3", 0, 2, 3, 1, 0, 0, false, 0},
        {"return", "3,2", 0, 2, 3, 2, 0, 0, false, 0},
        {"return", "3,5", 0, 2, 3, 1, 0, 0, false, 0},
        {"roundtrip", "480,48000", 0, 2, 0, 1, 0, 0, false, 0},
        {"roundtrip", "480,48000,1", 0, 2, 0, 1, 480, 48000, true, 0},
        {"roundtrip", "480,48000,0,-6.5", 0, 2, 0, 1, 480, 48000, false, -6.5},
        // Numbers far outside any channel or latency are held at the edge, never converted as they are.
        {"send", "1e20,1", 2147483647, 1, 0, 1, 0, 0, false, 0},
        {"return", "-1e20", 0, 2, -2147483647 - 1, 1, 0, 0, false, 0},
        {"roundtrip", "1e30,1e30,1", 0, 2, 0, 1, 1000000000000000ull, 4000000000u, true, 0},
    };
    for (const Case& c : cases) {
        // The hardware key is what makes stage 0 exist. The key under test only adds to it, so a
        // rejected value still leaves a stage to look at.
        SessionMap m{{"chainB.0.hardware", "Tape"}, {std::string("chainB.0.") + c.key, c.value}};
        auto chain = readChain(m, 'B');
        ASSERT_EQ(chain.size(), 1u);
        const StageRecord& s = chain[0];
        EXPECT_TRUE(s.hardware);
        EXPECT_EQ(s.name, "Tape");
        EXPECT_EQ(s.sendFirst, c.sendFirst) << c.key << " " << c.value;
        EXPECT_EQ(s.sendCount, c.sendCount) << c.key << " " << c.value;
        EXPECT_EQ(s.returnFirst, c.returnFirst) << c.key << " " << c.value;
        EXPECT_EQ(s.returnCount, c.returnCount) << c.key << " " << c.value;
        EXPECT_EQ(s.roundTripSamples, c.latency) << c.key << " " << c.value;
        EXPECT_EQ(s.roundTripRate, c.rate) << c.key << " " << c.value;
        EXPECT_EQ(s.roundTripMeasured, c.measured) << c.key << " " << c.value;
        EXPECT_DOUBLE_EQ(s.roundTripLevelDb, c.levelDb) << c.key << " " << c.value;
    }
}

TEST(SessionFile, ChainsStopAtTheFirstGapAndAtEightStages) {
    // Stage 2 is never reached because stage 1 is missing; later stages don't move up.
    SessionMap gap{{"chainA.0.module", "/a.vst3"}, {"chainA.2.module", "/c.vst3"}};
    EXPECT_EQ(readChain(gap, 'A').size(), 1u);
    EXPECT_TRUE(readChain(gap, 'B').empty());
    SessionMap nine;
    for (int i = 0; i < 9; ++i) nine["chainA." + std::to_string(i) + ".hardware"] = "HW" + std::to_string(i);
    EXPECT_EQ(readChain(nine, 'A').size(), 8u);
    // A muted flag alone makes no stage: it takes a module or a hardware name.
    SessionMap mutedOnly{{"chainA.0.muted", "1"}};
    EXPECT_TRUE(readChain(mutedOnly, 'A').empty());
    // Only the exact text "1" mutes. The trailing space in "1 " leaves the stage audible.
    SessionMap muted{{"chainA.0.muted", "1 "}, {"chainA.0.module", "/a.vst3"}, {"chainA.1.muted", "1"},
                     {"chainA.1.module", "/b.vst3"}};
    auto chain = readChain(muted, 'A');
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_FALSE(chain[0].muted);
    EXPECT_TRUE(chain[1].muted);
}

TEST(SessionFile, AFileOfTheFirstFormatBecomesStageZeroOfChainA) {
    // No version line marks the first format. Its top-level module, class and state become stage 0
    // and replace the chainA.0.module that is already there.
    SessionMap m = parseSession("module\t/x/Orvane.vst3\nclass\tABCD\nstate\t4b56\nchainA.0.module\t/old.vst3\n");
    migrateFirstFormat(m);
    auto chain = readChain(m, 'A');
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].module, "/x/Orvane.vst3");
    EXPECT_EQ(chain[0].classId, "ABCD");
    EXPECT_EQ(chain[0].state, (std::vector<std::uint8_t>{0x4b, 0x56}));

    // With a version line the same top-level module key is ignored, so chain A stays empty.
    SessionMap versioned = parseSession("version\t2\nmodule\t/x.vst3\n");
    migrateFirstFormat(versioned);
    EXPECT_TRUE(readChain(versioned, 'A').empty());
}

TEST(SessionFile, StageGroupsWriteAndReadBackTheSameStages) {
    StageRecord plugin;
    plugin.module = "/home/u/.vst3/KV Orvane.vst3";
    plugin.classId = "0123456789ABCDEF0123456789ABCDEF";
    // The bytes 0 and 255 check that the state survives as binary data through its hex text,
    // without ending at the zero.
    plugin.state = {'K', 'V', 0, 255};
    plugin.muted = true;
    StageRecord hw;
    hw.hardware = true;
    hw.name = "Tape";
    // None of these channel values equals its default, so a field lost on the way would show up.
    // The level -12.25 fits in six digits and reads back exactly.
    hw.sendFirst = 2;
    hw.sendCount = 1;
    hw.returnFirst = 1;
    hw.returnCount = 2;
    hw.roundTripSamples = 1234;
    hw.roundTripRate = 48000;
    hw.roundTripMeasured = true;
    hw.roundTripLevelDb = -12.25;
    const std::string text = chainLines('B', {plugin, hw});
    EXPECT_NE(text.find("chainB.1.muted\t0\nchainB.1.hardware\tTape\n"), std::string::npos) << text;
    auto back = readChain(parseSession(text), 'B');
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].module, plugin.module);
    EXPECT_EQ(back[0].classId, plugin.classId);
    EXPECT_EQ(back[0].state, plugin.state);
    EXPECT_TRUE(back[0].muted);
    EXPECT_EQ(back[1].name, "Tape");
    EXPECT_EQ(back[1].sendFirst, 2);
    EXPECT_EQ(back[1].sendCount, 1);
    EXPECT_EQ(back[1].returnFirst, 1);
    EXPECT_EQ(back[1].returnCount, 2);
    EXPECT_EQ(back[1].roundTripSamples, 1234u);
    EXPECT_EQ(back[1].roundTripRate, 48000u);
    EXPECT_TRUE(back[1].roundTripMeasured);
    EXPECT_DOUBLE_EQ(back[1].roundTripLevelDb, -12.25);
}

TEST(SessionFile, KeptStageGroupsCarryBothChainsOfThePreviousFileOnly) {
    // Chain B stands before chain A here, and muted before its stage's other key. The kept lines
    // come out sorted by key instead, and the version and level lines are gone.
    const std::string previous =
        "version\t2\nlevel\t-3\nchainB.0.muted\t0\nchainB.0.hardware\tTape\nchainA.0.muted\t1\n"
        "chainA.0.module\t/a.vst3\n";
    const std::string kept = keptChainLines(previous);
    EXPECT_EQ(kept, "chainA.0.module\t/a.vst3\nchainA.0.muted\t1\nchainB.0.hardware\tTape\nchainB.0.muted\t0\n");
    // A file of the first format keeps its plug-in as stage 0 of chain A.
    auto migrated = readChain(parseSession(keptChainLines("module\t/x.vst3\nclass\tC\n")), 'A');
    ASSERT_EQ(migrated.size(), 1u);
    EXPECT_EQ(migrated[0].module, "/x.vst3");
}

}  // namespace
