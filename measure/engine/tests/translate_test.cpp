/*
 * Checks the text side of a report: looking up translations, reading a shown text back to its
 * English key, filling note templates, formatting numbers, and parsing language and page names.
 * The English text is the key throughout. Lookups share one process-wide index, so the test that
 * adds rows does so in a child process. Numbers are formatted with a decimal point whatever the
 * locale, and a separate step turns it into a comma for the other languages.
 */
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "kelvane/translate.h"

using namespace kelvane;

namespace {
// Marks a note argument as a translation key, so that formatNote translates it instead of
// inserting it as is.
std::string key(const std::string& k) { return std::string(1, kKeyMarker) + k; }

// Placeholders {0}..{9} of a template, in order.
std::string placeholders(const std::string& t) {
    // Collects the digits only: "{0}: max. {1}{2} at {3}{4}" gives "01234". A placeholder has one
    // digit, so "{12}" does not count, just as in formatNote; i + 2 < size keeps the look-ahead
    // inside short strings.
    std::string out;
    for (std::size_t i = 0; i + 2 < t.size(); ++i)
        if (t[i] == '{' && t[i + 1] >= '0' && t[i + 1] <= '9' && t[i + 2] == '}') out += t[i + 1];
    return out;
}

// Returns the raw column without the fallback of tr, so a missing text can be seen. The array
// order has to match the values of Lang, and l must be 0 to 4.
const char* col(const Translation& r, int l) {
    const char* c[] = {r.en, r.de, r.fr, r.it, r.es};
    return c[l];
}
}  // namespace

TEST(Translate, TrLooksUpOrFallsBack) {
    EXPECT_EQ(tr("Magnitude", Lang::German), "Amplitudengang");
    EXPECT_EQ(tr("Phase", Lang::French), "Phase");
    EXPECT_EQ(tr("Magnitude", Lang(5)), "Magnitude");
    EXPECT_EQ(tr("", Lang::German), "");
    for (int l = 0; l <= 5; ++l) EXPECT_EQ(tr("Not in any table", Lang(l)), "Not in any table");
}

namespace {
// Runs in a child process: the index is process-wide and must stay untouched for other tests.
[[noreturn]] void addRowsAndCheck() {
    static const std::vector<Translation> rows = {
        {"Input", "Eingabe", "Entrée (app)", "Ingresso (app)", "Entrada (app)"},
        {"App only", "Nur App", nullptr, "", "Solo app"}};
    addTranslations(rows);
    bool ok = tr("Input", Lang::German) == "Eingabe" && tr("Input", Lang::French) == "Entrée (app)" &&
              tr("Input", Lang::English) == "Input" && tr("App only", Lang::German) == "Nur App" &&
              tr("App only", Lang::French) == "App only" && tr("App only", Lang::Italian) == "App only";
    // Read after the rows were added: the replaced German text "Eingang" must be gone, or it would
    // still lead back to a row that no longer shows it.
    const auto idx = englishIndex();
    ok = ok && idx.at("Eingabe") == "Input" && idx.count("Eingang") == 0 && idx.at("Nur App") == "App only";
    // The exit code carries the result to the parent, since a failed expectation in the child
    // would not be counted there.
    std::exit(ok ? 0 : 1);
}
}  // namespace

TEST(Translate, AddedRowsReplaceEngineRows) {
    EXPECT_EXIT(addRowsAndCheck(), ::testing::ExitedWithCode(0), "");
}

// The index is created on first use from whichever thread comes first; the others wait for it.
TEST(Translate, FirstUseFromSeveralThreads) {
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    // Each thread writes only its own slot of a vector already at full size, so no lock is needed.
    // i is captured by value because the loop moves on while the threads run.
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = tr("Magnitude", Lang(1 + int(i % 4))); });
    for (auto& t : threads) t.join();
    const char* expected[] = {"Amplitudengang", "Amplitude", "Ampiezza", "Magnitud"};
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], expected[i % 4]);
}

// The index maps translated texts to keys and leaves out those that equal their key; a miss in it
// then means that the text stands for itself.
TEST(Translate, EnglishIndexOfTheEngineTable) {
    const auto idx = englishIndex();
    EXPECT_EQ(idx.at("Verstärkung / dB"), "Gain / dB");
    EXPECT_EQ(idx.count("Phase"), 0u);  // French "Phase" equals its key
    EXPECT_EQ(idx.at("Phasengang"), "Phase");
}

TEST(Translate, TableInvariants) {
    const auto& rows = engineTranslations();
    ASSERT_EQ(rows.size(), 136u);
    std::set<std::string> keys;
    std::map<std::string, std::string> owner;  // any text in any column -> its key
    for (const Translation& r : rows) {
        ASSERT_NE(r.en, nullptr);
        EXPECT_TRUE(keys.insert(r.en).second) << "duplicate key " << r.en;
        const std::string ph = placeholders(r.en);
        for (int l = 0; l <= 4; ++l) {
            const char* t = col(r, l);
            ASSERT_TRUE(t != nullptr && *t != '\0') << "no text for " << r.en << " in column " << l;
            EXPECT_EQ(placeholders(t), ph) << "placeholders of " << r.en << " in column " << l;
            // A text read back from a file in any language must lead to exactly one key.
            const auto [it, fresh] = owner.emplace(t, r.en);
            // emplace leaves an existing owner in place, so a repeat within one row passes ("Fase"
            // is both Italian and Spanish for "Phase") and one across rows fails.
            EXPECT_TRUE(fresh || it->second == r.en) << '"' << t << "\" is used by \"" << it->second
                                                     << "\" and \"" << r.en << '"';
        }
    }
    EXPECT_EQ(std::string(rows.front().en), "Frequency response");
    EXPECT_EQ(std::string(rows.back().en),
              "Plugin parameters were changed during the measurement: repeat it with settings left alone.");
    int breaks = 0;
    for (const Translation& r : rows) breaks += std::strchr(r.en, '\n') != nullptr;
    EXPECT_EQ(breaks, 3);
}

// What the CSV reader does with a shown text: its key when the English index knows it, else itself.
TEST(Translate, EveryShownTextReadsBackToItsKey) {
    const auto idx = englishIndex();
    for (const Translation& r : engineTranslations()) {
        for (int l = 0; l <= 4; ++l) {
            const std::string shown = tr(r.en, Lang(l));
            const auto it = idx.find(shown);
            EXPECT_EQ(it == idx.end() ? shown : it->second, r.en) << "language " << l;
        }
    }
}

TEST(Translate, TellingRows) {
    // Values are in the order German, French, Italian, Spanish, hence l - 1 below. French sets a
    // space before the colon, so punctuation has to be part of the template.
    const std::map<std::string, std::array<const char*, 4>> telling = {
        {"Difference", {"Differenz", "Différence", "Differenza", "Diferencia"}},
        {"Magnitude", {"Amplitudengang", "Amplitude", "Ampiezza", "Magnitud"}},
        {"Phase", {"Phasengang", "Phase", "Fase", "Fase"}},
        {"Frequency / Hz", {"Frequenz / Hz", "Fréquence / Hz", "Frequenza / Hz", "Frecuencia / Hz"}},
        {"Gain / dB", {"Verstärkung / dB", "Gain / dB", "Guadagno / dB", "Ganancia / dB"}},
        {"Input", {"Eingang", "Entrée", "Ingresso", "Entrada"}},
        {"Aliasing", {"Aliasing", "Aliasing", "Aliasing", "Aliasing"}},
        {"PROVISIONAL.", {"VORLÄUFIG.", "PROVISOIRE.", "PROVVISORIO.", "PROVISIONAL."}},
        {"{0}: max. {1}{2} at {3}{4}",
         {"{0}: max. {1}{2} bei {3}{4}", "{0} : max. {1}{2} à {3}{4}", "{0}: max. {1}{2} a {3}{4}",
          "{0}: máx. {1}{2} en {3}{4}"}},
    };
    for (const auto& [en, others] : telling)
        for (int l = 1; l <= 4; ++l) EXPECT_EQ(tr(en, Lang(l)), others[std::size_t(l - 1)]) << en;
}

TEST(Translate, FormatNoteFillsPlaceholders) {
    Note predelay;
    predelay.text = "Pre-delay {0} ms.";
    predelay.args = {"12.5"};
    EXPECT_EQ(formatNote(predelay, Lang::English), "Pre-delay 12.5 ms.");
    EXPECT_EQ(formatNote(predelay, Lang::French), "Pré-délai 12,5 ms.");

    // Three kinds of argument in one note: the marked key is translated, "3.00" gets the decimal
    // comma, and "1000" and the units pass unchanged.
    Note maxNote;
    maxNote.text = "{0}: max. {1}{2} at {3}{4}";
    maxNote.args = {key("Magnitude"), "3.00", " dB", "1000", " Hz"};
    const std::pair<Lang, const char*> expected[] = {
        {Lang::English, "Magnitude: max. 3.00 dB at 1000 Hz"},
        {Lang::German, "Amplitudengang: max. 3,00 dB bei 1000 Hz"},
        {Lang::French, "Amplitude : max. 3,00 dB à 1000 Hz"},
        {Lang::Italian, "Ampiezza: max. 3,00 dB a 1000 Hz"},
        {Lang::Spanish, "Magnitud: máx. 3,00 dB en 1000 Hz"},
    };
    for (const auto& [lang, text] : expected) EXPECT_EQ(formatNote(maxNote, lang), text);

    // {1} is a valid placeholder without an argument and becomes nothing, which leaves two spaces;
    // {x}, {12} and the lone brace are not placeholders and stay as text.
    Note odd;
    odd.text = "{0} and {1} {x} {12} {";
    odd.args = {"A"};
    EXPECT_EQ(formatNote(odd, Lang::English), "A and  {x} {12} {");

    Note labelled;
    labelled.label = "A";
    labelled.text = "Off";
    EXPECT_EQ(formatNote(labelled, Lang::Italian), "A: Spento");
}

TEST(Translate, FormatNoteChildren) {
    Note n;
    n.text = "Parent";
    n.children.resize(2);
    n.children[0].text = "one";
    n.children[1].text = "Off";
    EXPECT_EQ(formatNote(n, Lang::English), "Parent one Off");
    // childLead stands between the parent's text and the first child, childSeparator between the
    // children. They are not inherited: the grandchild keeps the default space, giving "Aus 0,5".
    n.childLead = ": ";
    n.childSeparator = " | ";
    n.label = "B";
    n.children[1].children.resize(1);
    n.children[1].children[0].text = "{0}";
    n.children[1].children[0].args = {"0.5"};
    EXPECT_EQ(formatNote(n, Lang::German), "B: Parent: one | Aus 0,5");
}

TEST(Translate, NotesText) {
    Report r;
    EXPECT_EQ(notesText(r, Lang::English), "");
    r.provisional = true;
    r.notes.resize(2);
    r.notes[0].text = "first";
    r.notes[1].text = "second";
    EXPECT_EQ(notesText(r, Lang::English), "PROVISIONAL. first\nsecond\n");
    EXPECT_EQ(notesText(r, Lang::German), "VORLÄUFIG. first\nsecond\n");
}

TEST(Translate, LocalNumber) {
    // A comma replaces the point only if the entire text is an optional sign, digits and one
    // point, with at least one digit: ".5" and "5." qualify; ".", "1.2.3", " 1.5" and exponent
    // forms do not. Arguments that merely contain a point stay intact.
    struct Case {
        const char* in;
        const char* out;  // in every language but English
    } cases[] = {{"0.25", "0,25"}, {"-12.5", "-12,5"}, {"+0.5", "+0,5"}, {"12", "12"},      {"1e-3", "1e-3"},
                 {"1e5", "1e5"},   {"1.2.3", "1.2.3"}, {" 1.5", " 1.5"}, {"A", "A"},        {"", ""},
                 {".5", ",5"},     {"5.", "5,"},       {".", "."},       {"+-1.0", "+-1.0"}, {"1.0-", "1.0-"}};
    for (const Case& c : cases) {
        EXPECT_EQ(detail::localNumber(c.in, Lang::English), c.in);
        for (int l = 1; l <= 4; ++l) EXPECT_EQ(detail::localNumber(c.in, Lang(l)), c.out) << c.in << " lang " << l;
    }
}

TEST(Translate, NumberFormatting) {
    EXPECT_EQ(detail::fmt(-18, 1), "-18.0");
    EXPECT_EQ(detail::fmt(48000, 0), "48000");
    EXPECT_EQ(detail::fmt(2.5, 0), "2");  // round half to even, as printf
    EXPECT_EQ(detail::fmt(0.125, 2), "0.12");
    EXPECT_EQ(detail::signedFmt(0.5, 2), "+0.50");
    EXPECT_EQ(detail::signedFmt(-0.5, 2), "-0.50");
    EXPECT_EQ(detail::signedFmt(0, 1), "+0.0");
    EXPECT_EQ(detail::signedFmt(-0.0, 2), "+-0.00");
    EXPECT_EQ(detail::signedFmt(std::numeric_limits<double>::quiet_NaN(), 1), "nan");
    // 1e300 needs 301 digits plus ".00", 304 characters in all; 63 of them fit beside the
    // terminating zero.
    EXPECT_EQ(detail::fmt(1e300, 2).size(), 63u);  // the C formatter's 64-byte buffer
    EXPECT_EQ(detail::fmtGeneral(1.0 / 3.0, 9), "0.333333333");
    EXPECT_EQ(detail::fmtGeneral(192000.0 / 1000, 9), "192");
}

// In the C locale printf is the reference for both formats; fmt must agree with it everywhere.
TEST(Translate, NumberFormattingMatchesPrintfInTheCLocale) {
    // Values such as -2.675 and 0.045 lie just below the tie in binary, so two decimals give -2.67
    // and 0.04. Huge values are cut to 63 characters by the buffer below, and fmt has to cut at
    // the same place.
    const double values[] = {0.0,   -0.0,    0.5,      1.0 / 3.0, -2.675, 1e-5,   123456789012.0,
                             1e-300, 5e300,  -42.125,  0.045,     997.0,  1.5e-9, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (double v : values) {
        for (int d : {0, 1, 2, 3, 6, 9, 17}) {
            char ref[64];
            std::snprintf(ref, sizeof ref, "%.*f", d, v);
            EXPECT_EQ(detail::fmt(v, d), ref) << v << " %." << d << "f";
            std::snprintf(ref, sizeof ref, "%.*g", d, v);
            EXPECT_EQ(detail::fmtGeneral(v, d), ref) << v << " %." << d << "g";
        }
    }
}

TEST(Translate, ParseLangAndPage) {
    // Accepted are a two-letter code, alone or followed by _, - or ., and a full name; "eng" and
    // "deu" have a letter where the separator belongs. A rejected text must leave the target at
    // its starting value, Italian.
    struct LangCase {
        const char* text;
        bool ok;
        Lang lang;
    } langs[] = {{"DE", true, Lang::German},         {"en_GB.UTF-8", true, Lang::English},
                 {"Deutsch", true, Lang::German},    {"es.UTF-8", true, Lang::Spanish},
                 {"en-US", true, Lang::English},     {"it", true, Lang::Italian},
                 {"French", true, Lang::French},     {"eng", false, Lang::Italian},
                 {"deu", false, Lang::Italian},      {"", false, Lang::Italian},
                 {"e", false, Lang::Italian}};
    for (const LangCase& c : langs) {
        Lang l = Lang::Italian;
        EXPECT_EQ(parseLang(c.text, l), c.ok) << c.text;
        EXPECT_EQ(l, c.lang) << c.text;
    }
    // Case and the hyphen do not matter, but a longer text such as "frequency response" is refused
    // and leaves Reverb in place.
    struct PageCase {
        const char* text;
        bool ok;
        Page page;
    } pages[] = {{"Pre-Test", true, Page::PreTest},  {"PRETEST", true, Page::PreTest},
                 {"frequency response", false, Page::Reverb}, {"Aliasing", true, Page::Aliasing},
                 {"Frequency", true, Page::Frequency}, {"", false, Page::Reverb}};
    for (const PageCase& c : pages) {
        Page p = Page::Reverb;
        EXPECT_EQ(parsePage(c.text, p), c.ok) << c.text;
        EXPECT_EQ(p, c.page) << c.text;
    }
    for (int v = 0; v <= 6; ++v) {
        Page p = Page(99);
        EXPECT_TRUE(parsePage(pageName(Page(v)), p));
        EXPECT_EQ(p, Page(v));
    }
}

// Numbers must not follow the C locale: a German LC_NUMERIC would print 0,5 from printf.
TEST(Translate, NumbersIgnoreTheCLocale) {
    // A copy, because a later setlocale call may overwrite the string behind the returned pointer.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* german = nullptr;
    // Systems spell the name differently. A failed attempt returns null and leaves the locale as
    // it was, so the skip below has nothing to restore.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
        if (std::setlocale(LC_ALL, name) != nullptr) {
            german = name;
            break;
        }
    if (german == nullptr) GTEST_SKIP() << "no German locale installed (scripts/setup generates de_DE.UTF-8)";
    // The results are taken while the German locale is active and checked after it is restored.
    // The printf probe is the control: unless it gives 0,5, the locale had no effect and the other
    // checks would prove nothing.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    const std::string cResult = probe;
    const std::string fmtResult = detail::fmt(0.5, 1);
    const std::string general = detail::fmtGeneral(1.5, 9);
    const std::string local = detail::localNumber("0.25", Lang::German);
    const std::string english = detail::localNumber("0.25", Lang::English);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(cResult, "0,5") << "the locale " << german << " should use a decimal comma";
    EXPECT_EQ(fmtResult, "0.5");
    EXPECT_EQ(general, "1.5");
    EXPECT_EQ(local, "0,25");
    EXPECT_EQ(english, "0.25");
}
