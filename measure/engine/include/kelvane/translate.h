#pragma once
// English keys are translated only when shown or written; this is the table, its index,
// and the formatting of notes and numbers for the five languages.

#include <string>
#include <unordered_map>
#include <vector>

#include "kelvane/report.h"

namespace kelvane {

// One row: zero-terminated UTF-8 texts in Lang order; en is the key.
// A null or empty translation means "no text for this language".
struct Translation {
    const char* en;
    const char* de;
    const char* fr;
    const char* it;
    const char* es;
};

std::string tr(const std::string& english, Lang lang);

// Adds or replaces rows of the index. The rows must outlive every later lookup and this must
// run before other threads translate (the app calls it once at start-up).
void addTranslations(const std::vector<Translation>& rows);

// Translated text -> English key over the index as it stands; built anew by every call.
std::unordered_map<std::string, std::string> englishIndex();

bool parseLang(std::string text, Lang& lang);
bool parsePage(std::string text, Page& page);

std::string formatNote(const Note& note, Lang lang);
std::string notesText(const Report& report, Lang lang);

// The engine's own rows (136), in table order.
const std::vector<Translation>& engineTranslations();

namespace detail {

// Decimal comma for plain decimal numbers in every language but English.
std::string localNumber(const std::string& text, Lang lang);
// "%.*f" with a decimal point whatever the C locale says.
std::string fmt(double value, int decimals);
// fmt with "+" in front when value >= 0.
std::string signedFmt(double value, int decimals);
// "%.*g" with a decimal point whatever the C locale says.
std::string fmtGeneral(double value, int precision);

}  // namespace detail
}  // namespace kelvane
