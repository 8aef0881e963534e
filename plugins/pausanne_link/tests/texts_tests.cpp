// The link view's texts: the table byte for byte in UTF-8, the language fallback, the
// placeholder filler, the summary line and the time format.
#include "texts.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

using namespace pausanne_link;

// The second index is the language: 0 German, 1 English, 2 Spanish, 3 French, 4 Italian. Some
// literals are split after an escape, as in "\xC3\xB6""ffnet", because a hex escape swallows all
// hex digits that follow and would take the f with it.
TEST(LinkTexts, TableHoldsTheExactBytesOfSampleEntries) {
    struct Case {
        TextId id;
        int32_t language;
        const char* bytes;  // written as escapes so that the source's encoding cannot hide a change
    } cases[] = {
        {AppRunning, 0, "APP L\xC3\x84UFT"},
        {AppStarting, 3, "D\xC3\x89MARRAGE D'PAUSANNE"},
        {OpeningTitle, 0, "Pausanne wird ge\xC3\xB6""ffnet"},
        {NotRunningTitle, 2, "Pausanne no est\xC3\xA1 abierto"},
        {NotRunningTitle, 4, "Pausanne non \xC3\xA8 aperto"},
        {SummaryPlural, 1, "BLOCK {w} MIN \xC2\xB7 BREAK {b} MIN \xC2\xB7 {n} BREAKS TODAY"},
        {SummarySingular, 0, "BLOCK {w} MIN \xC2\xB7 PAUSE {b} MIN \xC2\xB7 HEUTE 1 PAUSE"},
        {ResumeHint, 3, "REPRENEZ EN HAUT \xC3\x80 DROITE DANS L'APP"},
        {BypassHint, 0, "z. B. beim Kundengespr\xC3\xA4""ch"},
        {BypassHint, 1, "e.g. while talking to a client"},
        {EndButton, 3, "ARR\xC3\x8ATER"},
        {AudioUnchanged, 0, "TON UNVER\xC3\x84NDERT"},
        {StartButton, 4, "AVVIA"},
        {NotFoundHint, 2, "PAUSANNE NO ENCONTRADO, INST\xC3\x81LALO"},
    };
    for (const Case& c : cases) EXPECT_STREQ(Text(c.id, c.language), c.bytes) << "text " << c.id << " language " << c.language;
}

TEST(LinkTexts, EveryEntryIsPresentAndOnlyTheFixedRowsAreTheSameInAllLanguages) {
    for (int id = 0; id < kTextCount; ++id) {
        bool allSame = true;
        for (int lang = 0; lang < kLanguageCount; ++lang) {
            // Has to stop the test on null, since the next lines build a std::string from the
            // pointer.
            ASSERT_NE(kTexts[id][lang], nullptr);
            EXPECT_GT(std::string(kTexts[id][lang]).size(), 0u) << id << "/" << lang;
            allSame = allSame && std::string(kTexts[id][lang]) == kTexts[id][0];
        }
        // Checked in both directions: a row left untranslated in all languages fails, and so does
        // one of these three once a language differs.
        const bool fixed = id == BypassLabel || id == AppLabel || id == BypassTitle;
        EXPECT_EQ(allSame, fixed) << "text " << id;
    }
}

TEST(LinkTexts, LanguageOutsideTheTableGivesEnglish) {
    // An index outside the table is not moved to the nearest column: 5 gives English, not the
    // Italian of column 4. The extreme values would go far out of bounds if they were used as an
    // index.
    for (int32_t lang : {5, -1, -2, 100, INT32_MIN, INT32_MAX}) EXPECT_STREQ(Text(BreakNowButton, lang), "BREAK NOW") << lang;
    EXPECT_STREQ(Text(BreakNowButton, 0), "PAUSE JETZT");
    EXPECT_STREQ(Text(BreakNowButton, 4), "PAUSA ORA");
}

// After a replacement the search goes on behind the inserted value. With "{w}{w}" as the value for
// w, each of the two placeholders grows into two, and the result is four; searching the inserted
// text again would never end. Unknown keys and an unclosed brace stay as they are.
TEST(LinkTexts, FillReplacesEveryPlaceholderOnce) {
    struct Case {
        const char *text, *key, *value, *out;
    } cases[] = {
        {"a {w} b", "w", "50", "a 50 b"},
        {"{w}{w}", "w", "1", "11"},
        {"a {x} b", "w", "1", "a {x} b"},
        {"{w}", "w", "{w}", "{w}"},      // an inserted value is not searched again
        {"{w}{w}", "w", "{w}{w}", "{w}{w}{w}{w}"},
        {"{w", "w", "1", "{w"},
        {"", "w", "1", ""},
        {"{w}", "w", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Fill(c.text, c.key, c.value), c.out) << c.text << " " << c.key << "=" << c.value;
}

// Only 1 selects the singular text, whose 1 is written out in the table; 0 and -1 use the plural
// and its {n}. The numbers are printed as they come, negative ones too, and language 9 falls back
// to English.
TEST(LinkTexts, SummaryPicksSingularOnlyForExactlyOneBreak) {
    struct Case {
        int32_t language, work, brk, today;
        const char* line;
    } cases[] = {
        {1, 50, 10, 3, "BLOCK 50 MIN \xC2\xB7 BREAK 10 MIN \xC2\xB7 3 BREAKS TODAY"},
        {1, 50, 10, 1, "BLOCK 50 MIN \xC2\xB7 BREAK 10 MIN \xC2\xB7 1 BREAK TODAY"},
        {1, 50, 10, 0, "BLOCK 50 MIN \xC2\xB7 BREAK 10 MIN \xC2\xB7 0 BREAKS TODAY"},
        {1, -5, 0, -1, "BLOCK -5 MIN \xC2\xB7 BREAK 0 MIN \xC2\xB7 -1 BREAKS TODAY"},
        {0, 25, 5, 2, "BLOCK 25 MIN \xC2\xB7 PAUSE 5 MIN \xC2\xB7 HEUTE 2 PAUSEN"},
        {0, 25, 5, 1, "BLOCK 25 MIN \xC2\xB7 PAUSE 5 MIN \xC2\xB7 HEUTE 1 PAUSE"},
        {3, 45, 15, 4, "BLOC 45 MIN \xC2\xB7 PAUSE 15 MIN \xC2\xB7 4 PAUSES AUJOURD'HUI"},
        {9, 45, 15, 1, "BLOCK 45 MIN \xC2\xB7 BREAK 15 MIN \xC2\xB7 1 BREAK TODAY"},
    };
    for (const Case& c : cases) {
        Model m;
        m.language = c.language;
        m.workMin = c.work;
        m.breakMin = c.brk;
        m.breaksToday = c.today;
        EXPECT_EQ(ui::Summary(m), c.line);
    }
}

// The table agrees with adding 999 ms and dropping the fraction of a second: 1000.5 becomes
// 1999.5, so 1 s, and 1001 becomes 2000, so 2 s. Hours appear from 3600 s on, without a leading
// zero. Negative times and NaN show zero, and huge ones stop at 9e15 seconds, which is
// 2500000000000 hours.
TEST(LinkTexts, ClockRoundsUpToWholeSecondsWithOneMillisecondTolerance) {
    struct Case {
        double ms;
        const char* text;
    } cases[] = {
        {0, "00:00"},           {1, "00:01"},           {1000, "00:01"},       {1000.5, "00:01"},
        {1001, "00:02"},        {59999, "01:00"},       {60001, "01:01"},      {3599000, "59:59"},
        {3599001, "1:00:00"},   {36000000, "10:00:00"}, {-5, "00:00"},         {-1e300, "00:00"},
        {360000000, "100:00:00"}, {std::nan(""), "00:00"}, {1e300, "2500000000000:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(Clock(c.ms), c.text) << c.ms;
}
