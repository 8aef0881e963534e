// The saved state: the text's readers and clamps, its round trip under any locale, and the
// chunk of 20, 18, 15 or 13 parameter values with the text behind them.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>

#include "state_text.h"

using namespace levrin;

namespace {

// Puts the header line in front and parses over default values, so a field the body does not
// mention shows its default.
ParsedState Parse(const std::string& body) { return ParseStateText("gsm 1\n" + body, SavedState{}); }

}  // namespace

TEST(StateText, EdgeCasesOfTheReaders) {
    struct Case {
        const char* text;
        // A plain function pointer, which works because the lambdas capture nothing.
        void (*check)(const ParsedState&);
    } cases[] = {
        {"bandsDb - - -12.50\n",
         [](const ParsedState& p) {
             // A dash stands for -INFINITY. Bands behind the end of the list get the same value,
             // so a short line still defines all 28.
             EXPECT_EQ(p.values.bandsDb[0], -INFINITY);
             EXPECT_EQ(p.values.bandsDb[1], -INFINITY);
             EXPECT_FLOAT_EQ(p.values.bandsDb[2], -12.5f);
             for (int k = 3; k < 28; ++k) EXPECT_EQ(p.values.bandsDb[k], -INFINITY);
         }},
        {"bandsDb 1 2 x 4\n",
         [](const ParsedState& p) {
             // The unreadable word ends the list: the 4 behind it does not reach band 3.
             EXPECT_EQ(p.values.bandsDb[1], 2.0f);
             EXPECT_EQ(p.values.bandsDb[3], -INFINITY);
         }},
        {"masterW 500\nmasterH 100\n",
         [](const ParsedState& p) {
             // Too small sizes are raised to the minimum of 760 x 740.
             EXPECT_EQ(p.values.masterW, 760);
             EXPECT_EQ(p.values.masterH, 740);
         }},
        {"masterW 1e300\nmasterH 99999\n",
         [](const ParsedState& p) {
             // The limit has to apply before the conversion to int, since converting 1e300 to int
             // is undefined.
             EXPECT_EQ(p.values.masterW, 2400);
             EXPECT_EQ(p.values.masterH, 1600);
         }},
        {"masterW nan\nmasterH 1000.7\n",
         [](const ParsedState& p) {
             // NaN compares false with both limits, so a plain clamp could let it through; it must
             // end at 760. The fraction of 1000.7 is cut, not rounded.
             EXPECT_EQ(p.values.masterW, 760);
             EXPECT_EQ(p.values.masterH, 1000);
         }},
        {"uiScale 3\n", [](const ParsedState& p) { EXPECT_EQ(p.values.uiScale, 2.0f); }},
        {"uiScale nan\n", [](const ParsedState& p) { EXPECT_EQ(p.values.uiScale, 1.0f); }},
        {"trackTab 7\n", [](const ParsedState& p) { EXPECT_EQ(p.values.trackTab, 2); }},
        {"trackTab -1e30\n", [](const ParsedState& p) { EXPECT_EQ(p.values.trackTab, 0); }},
        {"phase 1 0 1 9000 0\n",
         [](const ParsedState& p) {
             // The first number is enabled, the third flip, the fourth the delay, which is capped
             // at 8184.
             EXPECT_TRUE(p.values.phase.enabled);
             EXPECT_TRUE(p.values.phase.flip);
             EXPECT_EQ(p.values.phase.delay, 8184.0f);
         }},
        {"phase 1 1 0 12 6 100 1 200 1 300 1 400 1 500 1 600 1\n",
         [](const ParsedState& p) {
             // The line announces six sections, each a pair of numbers. The first four are kept,
             // so the last one kept has 400.
             EXPECT_EQ(p.values.phase.count, 4);
             EXPECT_EQ(p.values.phase.sections[3].freq, 400.0f);
         }},
        {"phase 1 1 0 nan 3 100 1 inf 1 300 0.5\n",
         [](const ParsedState& p) {
             // A delay that is NaN becomes 0, but a section with an infinite frequency is dropped
             // and the next one moves up: of three sections two remain, and 300 sits at index 1.
             EXPECT_EQ(p.values.phase.delay, 0.0f);
             EXPECT_EQ(p.values.phase.count, 2);
             EXPECT_EQ(p.values.phase.sections[1].freq, 300.0f);
         }},
        {"phase 1 1 0 4 2 100\n", [](const ParsedState& p) { EXPECT_EQ(p.values.phase.count, 0); }},
        {"eqBand 9 0 1 1000 6 0.71 0 -3 1 -40 1 15 1 150 0 Kick\n",
         [](const ParsedState& p) {
             // Index 9 is outside the band array, so the whole line is ignored, not clamped to the
             // last band.
             for (const auto& b : p.values.eq.bands) EXPECT_FALSE(b.used);
         }},
        {"eqBand 2 4 1 8000 -3 1.5 1 -6 0 -30 1 15 0 90 1\n",
         [](const ParsedState& p) {
             const eq::Band& b = p.values.eq.bands[2];
             EXPECT_TRUE(b.used);
             EXPECT_EQ(b.type, 4);
             EXPECT_EQ(b.freqHz, 8000.0f);
             EXPECT_TRUE(b.dynamic);
             EXPECT_FALSE(b.autoThreshold);
             EXPECT_EQ(b.releaseMs, 90.0f);
             EXPECT_TRUE(b.unmask);
             // Nothing follows the last number, so the band has no key: no slot and an empty name.
             // Where text follows, the rest of the line is the name, spaces included, as in "Lead
             // Vox 2".
             EXPECT_EQ(b.keySlot, -1);
             EXPECT_EQ(p.values.keyNames[2], "");
         }},
        {"eqBand 1 0 1 1000 6 0.71 0 -3 1 -40 1 15 1 150 0 Lead Vox 2\n",
         [](const ParsedState& p) { EXPECT_EQ(p.values.keyNames[1], "Lead Vox 2"); }},
        {"eqBand 1 0 1 nan 6 0.71 0 -3 1 -40 1 15 1 150 0 x\n",
         [](const ParsedState& p) { EXPECT_FALSE(p.values.eq.bands[1].used); }},
        {"eqBand 1 0 1 1000 6\n", [](const ParsedState& p) { EXPECT_FALSE(p.values.eq.bands[1].used); }},
        {"eqMode 1e40\neqAmount nan\n",
         [](const ParsedState& p) {
             // A huge mode is clamped to the highest one, while a NaN amount falls back to 1.
             EXPECT_EQ(p.values.eq.mode, 2);
             EXPECT_EQ(p.values.eq.amount, 1.0f);
         }},
        {"phaseInfo 3 1 2 1.5 -0.5\nphaseSource Drum Kit\nphaseRef Kick In\n",
         [](const ParsedState& p) {
             EXPECT_EQ(p.values.info.state, 3);
             EXPECT_EQ(p.values.info.members, 3);
             EXPECT_EQ(p.values.info.source, "Drum Kit");
             // The last two numbers of phaseInfo land in phase, not in info. A phaseTrim line
             // takes precedence even when it comes first: in the next case 0.25 stays although
             // phaseInfo says 1.5.
             EXPECT_EQ(p.values.phase.levelTrimDb, 1.5f);
             EXPECT_EQ(p.values.phase.allPassTrimDb, -0.5f);
         }},
        {"phaseTrim 0.25 0\nphaseInfo 3 1 2 1.5 -0.5\n",
         [](const ParsedState& p) { EXPECT_EQ(p.values.phase.levelTrimDb, 0.25f); }},
        {"appliedGainDb 99\npinkTrimDb -1e9\n",
         [](const ParsedState& p) {
             // Finite values out of range go to the nearest limit; 40 is also the most that GAIN
             // STAGE applies.
             EXPECT_EQ(p.values.appliedGainDb, 40.0f);
             EXPECT_EQ(p.values.pinkTrimDb, -100.0f);
         }},
        {"appliedGainDb nan\npinkTrimDb inf\nmeasuredLufs -inf\nmeasuredPeakDb nan\n",
         [](const ParsedState& p) {
             // Values that are not finite are not clamped. Gains fall back to 0, which changes
             // nothing in the sound, and levels to -INFINITY, the value a silent measurement has.
             EXPECT_EQ(p.values.appliedGainDb, 0.0f);
             EXPECT_EQ(p.values.pinkTrimDb, 0.0f);
             EXPECT_EQ(p.values.measuredLufs, -INFINITY);
             EXPECT_EQ(p.values.measuredPeakDb, -INFINITY);
         }},
        {"measuredLufs 1e300\neqBand 0 0 1 1e300 6 0.71 0 -3 1 -40 1 15 1 150 0 x\nphaseTrim 1e39 2\n",
         [](const ParsedState& p) {
             // 1e300 is finite as a double but too large for a float, so it is treated like an
             // infinite value. Fields of one line are judged separately where they can be: the
             // first trim becomes 0, the second keeps its 2.
             EXPECT_EQ(p.values.measuredLufs, -INFINITY);
             EXPECT_FALSE(p.values.eq.bands[0].used);
             EXPECT_EQ(p.values.phase.levelTrimDb, 0.0f);
             EXPECT_EQ(p.values.phase.allPassTrimDb, 2.0f);
         }},
        {"autoRole 1e12\nfollowLead 0\n",
         [](const ParsedState& p) {
             // A number too large for a role gives -1 rather than the nearest valid role, which
             // would be an arbitrary choice.
             EXPECT_EQ(p.values.autoRole, -1);
             EXPECT_FALSE(p.values.followLead);
         }},
        {"measuredLufs abc\nnospace\nunknownKey 5\ninstanceName \n",
         [](const ParsedState& p) {
             EXPECT_EQ(p.values.measuredLufs, 0.0f);  // unreadable counts as 0
             EXPECT_EQ(p.values.instanceName, "");
         }},
    };
    for (const Case& c : cases) {
        // Adds the input text to a failure message, since the failing line inside a lambda does
        // not show it.
        SCOPED_TRACE(c.text);
        c.check(Parse(c.text));
    }
}

TEST(StateText, FieldsAbsentFromTheTextKeepTheirCurrentValues) {
    SavedState current;
    current.masterW = 1200;
    current.uiScale = 1.5f;
    current.appliedGainDb = 7;
    current.pinkTrimDb = -2;
    current.scopeAll = false;
    current.trackTab = 2;
    // Only the header, so nothing overrides the values passed in: masterW stays 1200.
    const ParsedState p = ParseStateText("gsm 1\n", current);
    EXPECT_EQ(p.values.masterW, 1200);
    EXPECT_EQ(p.values.uiScale, 1.5f);
    EXPECT_EQ(p.values.appliedGainDb, 7.0f);
    EXPECT_EQ(p.values.pinkTrimDb, -2.0f);
    EXPECT_FALSE(p.values.scopeAll);
    EXPECT_EQ(p.values.trackTab, 0);  // not kept: back to its default
}

TEST(StateText, RoundTripsUnderACommaLocale) {
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C"};
    int commaLocales = 0;
    for (const char* loc : locales) {
        // setlocale returns null for a locale that is not installed. "C" is there on every system,
        // so the round trip runs at least once.
        if (!std::setlocale(LC_NUMERIC, loc)) continue;
        SavedState s;
        s.measuredLufs = -23.25f;
        // 0.1 has no exact float, so the text needs nine significant digits to bring back the same
        // value.
        s.appliedGainDb = 0.1f;
        s.hasAppliedGain = true;
        s.pinkTrimDb = -1.5f;
        s.measuredPeakDb = -3.5f;
        // Exactly halfway between two values with two decimals; it shows that bands are stored
        // more coarsely than the gains.
        s.bandsDb[4] = -20.125f;
        s.instanceName = "Bass DI";
        s.masterW = 1400;
        s.masterH = 900;
        s.uiScale = 1.25f;
        s.autoRole = 37;
        s.followLead = false;
        s.trackTab = 1;
        s.phase.enabled = true;
        s.phase.delay = 37.5f;
        s.phase.spectral = true;
        s.phase.count = 2;
        s.phase.sections[1].freq = 250;
        s.phase.levelTrimDb = 0.5f;
        s.info.state = 3;
        s.info.members = 2;
        s.info.source = "Bass";
        s.info.reference = "Bass DI";
        s.info.why = "Messung unklar";
        s.eq.mode = 2;
        s.eq.amount = 0.75f;
        s.eq.bands[3].used = true;
        s.eq.bands[3].freqHz = 123.456f;
        s.keyNames[3] = "Kick In";
        const std::string text = WriteStateText(s, true);
        EXPECT_NE(text.find("appliedGainDb 0.100000001\n"), std::string::npos) << loc;
        // A decimal comma would come only from number formatting, as none of the names set above
        // contains one.
        EXPECT_EQ(text.find(','), std::string::npos) << loc;
        const ParsedState p = ParseStateText(text, SavedState{});
        // Comparing the second text with the first covers the written fields at once. It holds
        // despite the rounded band, because -20.12 is written as -20.12 again.
        EXPECT_EQ(WriteStateText(p.values, true), text) << loc;
        EXPECT_EQ(p.values.bandsDb[4], -20.12f) << loc;  // "%.2f" of -20.125
        if (std::strcmp(loc, "C") != 0) ++commaLocales;
    }
    // The locale belongs to the whole process and would carry over into later tests.
    std::setlocale(LC_NUMERIC, "C");
    if (commaLocales == 0) GTEST_SKIP() << "no comma-decimal locale (de_DE.UTF-8, fr_FR.UTF-8) is installed";
}

TEST(StateChunk, EveryParameterCountRestores) {
    const std::string text = "gsm 1\nmasterW 900\n";
    for (int count : kParamCounts) {
        // Layout: the values at 8 bytes each, a 4-byte text length, the text. With 20 values and
        // these 18 characters that is 160 + 4 + 18 = 182 bytes. No field holds the count, so the
        // reader must find it from where length and text fit.
        std::vector<uint8_t> chunk(8 * count + 4 + text.size());
        for (int i = 0; i < count; ++i) {
            // Each value tells its own position, so the last of 20 must read 19.5; a wrong count
            // would show here.
            const double v = i + 0.5;
            std::memcpy(chunk.data() + 8 * i, &v, 8);
        }
        const int32_t n = static_cast<int32_t>(text.size());
        std::memcpy(chunk.data() + 8 * count, &n, 4);
        std::memcpy(chunk.data() + 8 * count + 4, text.data(), text.size());
        chunk.push_back(0xAB);  // the framework's bypass bytes follow
        ChunkContents c;
        ASSERT_TRUE(ReadChunk(chunk.data(), chunk.size(), 0, c)) << count;
        EXPECT_EQ(c.count, count);
        EXPECT_EQ(c.values[count - 1], count - 0.5);
        EXPECT_EQ(c.text, text);
        // end points behind the text, one before the size because of the extra byte, so that the
        // caller can read on from there.
        EXPECT_EQ(c.end, static_cast<int64_t>(chunk.size()) - 1);
    }
}

TEST(StateChunk, BadChunksFailEveryCount) {
    std::array<double, 20> params{};
    const auto good = WriteChunk(params, "gsm 1\n");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int64_t start;
    };
    auto longLength = good;
    // The largest 32-bit length: adding an offset to it in 32 bits would overflow. It is written
    // at byte 160, behind 20 values of 8 bytes.
    const int32_t huge = 0x7fffffff;
    std::memcpy(longLength.data() + 160, &huge, 4);
    auto negative = good;
    const int32_t neg = -5;
    std::memcpy(negative.data() + 160, &neg, 4);
    auto foreign = WriteChunk(params, "pa 1\n");
    // 100 bytes are too short even for the smallest layout, as 13 values and a length take 108.
    // The foreign chunk is well formed and fails only by its header.
    Case cases[] = {
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 100), 0},
        {"length past the end", longLength, 0},
        {"negative length: empty text", negative, 0},
        {"foreign text", foreign, 0},
        {"negative start", good, -1},
        {"start past the end", good, 1 << 20},
    };
    for (const Case& c : cases) {
        ChunkContents out;
        EXPECT_FALSE(ReadChunk(c.bytes.data(), c.bytes.size(), c.start, out)) << c.what;
    }
    // The unchanged chunk reads, so the failures above come from the edits and start offsets
    // alone.
    ChunkContents ok;
    EXPECT_TRUE(ReadChunk(good.data(), good.size(), 0, ok));
    EXPECT_EQ(ok.count, 20);
}

TEST(StateChunk, TextIsCutAtTheFirstZeroByte) {
    std::array<double, 20> params{};
    std::string text = "gsm 1\nmasterW 900\n";
    // Index 10 is the "e" of masterW, which leaves "gsm 1", the line break and "mast".
    text[10] = '\0';
    const auto chunk = WriteChunk(params, text);
    ChunkContents c;
    ASSERT_TRUE(ReadChunk(chunk.data(), chunk.size(), 0, c));
    EXPECT_EQ(c.text, "gsm 1\nmast");
    // The end follows the stored length, not the shortened text; otherwise the bytes behind the
    // text would be read from the wrong place.
    EXPECT_EQ(c.end, static_cast<int64_t>(chunk.size()));
}
