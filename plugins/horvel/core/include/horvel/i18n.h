#pragma once
// Texts in five languages: every text people see is an English key translated when it is
// shown. The choice (0 follow the system, 1..5 English, German, Spanish, French, Italian)
// is process-wide and atomic; T may run on any thread.
#include <string>

namespace horvel {

// "<config>/Kelvane Audio/KV Horvel"; empty when HOME is unset.
std::string UserFolder();
// "language.txt" in the user folder; empty without one.
std::string LanguageFile();

namespace i18n {

inline constexpr const char* kCodes[5] = {"en", "de", "es", "fr", "it"};
inline constexpr const char* kNativeNames[5] = {"English", "Deutsch", "Español", "Français", "Italiano"};

struct Entry {
    const char* key;  // English, with an optional context in front of "@@"
    const char* de;
    const char* es;
    const char* fr;
    const char* it;
};
extern const Entry kTranslations[];
extern const int kTranslationCount;

// Reads the choice from the first line of the file; nothing with an empty path.
void Load(const std::string& path);
// Stores the choice (0 outside 0..5) and writes its code through a temporary file and a
// rename; true only when the file now holds it.
bool Choose(int choice, const std::string& path);
int Choice();
int ChoiceFromCode(const std::string& code);
int FromCode(const std::string& code);
// First of LANGUAGE (first entry), LC_ALL, LC_MESSAGES, LANG that is set and not empty.
int SystemLanguage();
// The language T uses now (0..4).
int Current();
// The translation of key, or key itself (without its context) in English and for keys
// the table lacks. Null gives null. Allocates nothing once the table is built.
const char* T(const char* key);

// For tests: forget the system language worked out so far.
void ResetSystemLanguage();

}  // namespace i18n
}  // namespace horvel
