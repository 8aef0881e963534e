// Numbers as the drawing prints them: written with to_chars, so the user's LC_NUMERIC never
// turns the point into a comma. Pure.
#pragma once

#include <string>

namespace spectrum_ui {

// "%.Nf" of v ("%+.Nf" with plus); "-0.0" prints as "-0.0" like printf.
std::string Fixed(double v, int decimals, bool plus = false);

}  // namespace spectrum_ui
