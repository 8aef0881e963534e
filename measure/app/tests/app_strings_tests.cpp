// The app's translation rows: shape, the cells that are given, placeholders, uniqueness, and
// how they join the engine's table.
#include "kelvane/translate.h"
#include "sk_ui/app_strings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using kelvane::Lang;

namespace {
// Checks the app's table of translation rows, first the rows themselves and then their lookup
// through kelvane::tr. The helpers read a row by index and language, in the order English, German,
// French, Italian, Spanish, and turn a null text into an empty one, so a missing translation is
// reported as a failure. Row numbers are written into several tests, so inserting or moving a row
// means updating them. Only the last test registers the rows with the engine.
std::string cell(const kelvane::Translation& r, int lang) {
    const char* c[] = {r.en, r.de, r.fr, r.it, r.es};
    return c[lang] ? c[lang] : "";
}
// Collects the "{digit}" marks of a text: "{0} in {2}" gives {0} and {2}. A multiset ignores
// order, which translations may change, but still notices a mark that was dropped or doubled.
// Writing i + 2 < size avoids the unsigned wrap-around that size - 2 would give for very short
// texts.
std::multiset<std::string> placeholders(const std::string& s) {
    std::multiset<std::string> out;
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == '{' && s[i + 1] >= '0' && s[i + 1] <= '9' && s[i + 2] == '}') out.insert(s.substr(i, 3));
    return out;
}
const kelvane::Translation& row(size_t i) { return sk_ui::AppStringRows()[i]; }
}  // namespace

TEST(AppStrings, TwoHundredAndOneRowsOfFiveTextsNoneEmptyNoneRepeatedWithinALanguage) {
    // ASSERT ends the test on a wrong count, so the loop below never reads past the table.
    ASSERT_EQ(sk_ui::AppStringCount(), 201u);
    ASSERT_EQ(sk_ui::AppStrings().size(), 201u);
    for (int lang = 0; lang < 5; ++lang) {
        // A fresh set for each language: "EQ" may stand in all five, but two rows must not share a
        // text within one.
        std::set<std::string> seen;
        for (size_t i = 0; i < 201; ++i) {
            const std::string t = cell(row(i), lang);
            EXPECT_FALSE(t.empty()) << "row " << i << " language " << lang;
            EXPECT_TRUE(seen.insert(t).second) << "row " << i << " language " << lang << " repeats \"" << t << "\"";
        }
    }
}

// Starts at language 1, since English is the key that the others are held against. Placeholders
// must match in number; for special characters it is enough that one found in the key occurs
// somewhere in the translation.
TEST(AppStrings, EveryLanguageKeepsThePlaceholdersAndTheSpecialCharactersOfItsKey) {
    const char* specials[] = {"·", "…", "–", "→", "−"};
    for (size_t i = 0; i < 201; ++i) {
        const std::string en = row(i).en;
        for (int lang = 1; lang < 5; ++lang) {
            const std::string t = cell(row(i), lang);
            EXPECT_EQ(placeholders(t), placeholders(en)) << "row " << i << " language " << lang;
            for (const char* s : specials) {
                if (en.find(s) != std::string::npos) {
                    EXPECT_NE(t.find(s), std::string::npos) << "row " << i << " language " << lang << " lost " << s;
                }
            }
        }
    }
}

// Pins chosen rows to their index and wording, so a shifted table fails here even if its shape is
// still right. Row 1 also shows placeholders changing order: the German text puts {2} before {1}.
TEST(AppStrings, KeysAndGivenCellsReadExactly) {
    struct Case {
        size_t row;
        const char* en;
        const char* de;
        const char* fr;
        const char* it;
        const char* es;  // null: not given
    };
    const Case cases[] = {
        {0, "Spectrogram", "Spektrogramm", nullptr, nullptr, nullptr},
        {1, "Replaced {0} with {1} in chain {2}.", "{0} in Kette {2} durch {1} ersetzt.",
         "{0} remplacé par {1} dans la chaîne {2}.", "{0} sostituito con {1} nella catena {2}.",
         "{0} sustituido por {1} en la cadena {2}."},
        {14, "EQ", "EQ", "EQ", "EQ", "EQ"},
        {23, "Mastering", "Mastering", "Mastering", "Mastering", "Mastering"},
        {49, "Show the difference A − B in its own panel below.", nullptr, nullptr, nullptr, nullptr},
        {61, "MONO PLUGIN", "MONO-PLUGIN", "PLUGIN MONO", "PLUGIN MONO", "PLUGIN MONO"},
        {64, "MIXED MONO/STEREO", "MONO/STEREO GEMISCHT", "MONO/STÉRÉO MIXTE", "MONO/STEREO MISTO", "MONO/ESTÉREO MIXTO"},
        {71, "Kelvane", "Kelvane Anthrazit", "Kelvane anthracite", "Kelvane antracite", "Kelvane antracita"},
        {118, "Round trip {0} samples ({1} ms) · return level {2} dB", "Laufzeit {0} Samples ({1} ms) · Rückpegel {2} dB",
         "Aller-retour {0} échantillons ({1} ms) · niveau de retour {2} dB",
         "Andata e ritorno {0} campioni ({1} ms) · livello di ritorno {2} dB",
         "Ida y vuelta {0} muestras ({1} ms) · nivel de retorno {2} dB"},
        {135, "Output", "Ausgang", "Sortie", "Uscita", "Salida"},
        {136, "Input", "Eingang", "Entrée", "Ingresso", "Entrada"},
        {176, "No {0} measurement yet. Press Measure.", "Noch keine Messung für {0}. Messen drücken.",
         "Pas encore de mesure {0}. Appuyez sur Mesurer.", "Ancora nessuna misura {0}. Premi Misura.",
         "Aún no hay medida de {0}. Pulsa Medir."},
        {177, "Stored chain A as reference \"{0}\" ({1} pages).", nullptr, nullptr, nullptr, nullptr},
        {200, "Measurement sample rate differs from Audio I/O", nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const char* want[] = {c.en, c.de, c.fr, c.it, c.es};
        for (int lang = 0; lang < 5; ++lang) {
            // A null cell is skipped here; the first test still requires it to hold some text.
            if (want[lang]) {
                EXPECT_EQ(cell(row(c.row), lang), want[lang]) << "row " << c.row << " language " << lang;
            }
        }
    }
    // "Live" is the word in four of the five languages.
    int live = 0;
    // The comparison adds 1 for a match, so 4 means that exactly one language uses another word,
    // without saying which.
    for (int lang = 0; lang < 5; ++lang) live += cell(row(196), lang) == "Live";
    EXPECT_EQ(live, 4);
}

// Either spelling passes in any language, and names from other platforms must not appear in these
// two rows.
TEST(AppStrings, TheCtrlClickHintsNameCtrlInEveryLanguage) {
    // On this desktop the modifier is Ctrl for everyone; German keyboards label it "Strg".
    for (size_t r : {54u, 55u})
        for (int lang = 0; lang < 5; ++lang) {
            const std::string t = cell(row(r), lang);
            EXPECT_TRUE(t.find("Ctrl-") != std::string::npos || t.find("Strg-") != std::string::npos)
                << "row " << r << " language " << lang << ": " << t;
            EXPECT_EQ(t.find("Cmd"), std::string::npos) << t;
            EXPECT_EQ(t.find("Windows"), std::string::npos) << t;
        }
}

TEST(AppStrings, RegisteredRowsTranslateAndUnknownOrLookalikeKeysStayEnglish) {
    kelvane::addTranslations(sk_ui::AppStrings());
    // Measured after the first registration, so the check does not depend on what the table held
    // before. Registering the same rows again must leave the index the same size, as happens with
    // a second app object.
    const size_t indexed = kelvane::englishIndex().size();
    kelvane::addTranslations(sk_ui::AppStrings());  // a second app object
    EXPECT_EQ(kelvane::englishIndex().size(), indexed);
    // Lookup goes by the exact text, and a key that is not found comes back unchanged. Three dots
    // in place of the ellipsis character therefore give the English input even for French, and
    // asking for English returns the key itself.
    struct Case {
        const char* key;
        Lang lang;
        const char* shown;
    } cases[] = {
        {"Spectrogram", Lang::German, "Spektrogramm"},
        {"Spectrogram", Lang::English, "Spectrogram"},
        {"Spectrogram", Lang::Spanish, "Espectrograma"},
        {"Load Reference…", Lang::French, "Charger une référence…"},
        {"Load Reference...", Lang::French, "Load Reference..."},  // three dots: another key
        {"Show the difference A - B in its own panel below.", Lang::German,
         "Show the difference A - B in its own panel below."},  // ASCII hyphen: another key
        {"Show the difference A − B in its own panel below.", Lang::Italian,
         "Mostra la differenza A − B in un pannello proprio qui sotto."},
        {"Output", Lang::German, "Ausgang"},
        {"No such text", Lang::German, "No such text"},
    };
    for (const auto& c : cases) EXPECT_EQ(kelvane::tr(c.key, c.lang), c.shown) << c.key;
}
