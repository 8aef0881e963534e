#pragma once
// Typed values of the settings: numbers with either decimal mark and thousands
// separators, and durations in hours. Locale-free.
#include <string>

namespace horvel::ui {

// "1.234" and "1,234" give 1234, "1,5" 1.5, "50 €" 50; -1 when not a number or negative.
double ParseNumber(const std::string& text);
// Hours from "1:30", "1h30", "90 min", "2h", "1,5"; -1 when not a duration.
double ParseHours(const std::string& text);

}  // namespace horvel::ui
