#pragma once
// Number texts of the editor: values round half away from zero, negatives carry U+2212.
#include <string>

namespace skarn::ui {

// A dB number with `decimals` places; plusSign puts "+" before positive results.
std::string FormatDb(float value, bool plusSign, int decimals);
// Rounds half away from zero to the nearest integer.
double RoundHalfAway(double v);
// A typed number read without the locale: ',' as decimal point, U+2212 as minus; false for
// anything that is not a finite number.
bool ParseTypedNumber(const char* text, double& out);

}  // namespace skarn::ui
