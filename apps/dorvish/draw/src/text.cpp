/*
 * Formats doubles as fixed-point text through std::to_chars, which ignores the locale, so the
 * decimal separator is a point everywhere.
 */
#include "dorvish/text.h"

#include <charconv>
#include <cmath>

namespace spectrum_ui {

std::string Fixed(double v, int decimals, bool plus) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : (plus ? "+inf" : "inf");
  char buf[400];
  char* p = buf;
  // Tests the sign bit, so -0.0 gets no plus in front of its own minus.
  if (plus && !std::signbit(v)) *p++ = '+';
  const auto [end, ec] = std::to_chars(p, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

}  // namespace spectrum_ui
