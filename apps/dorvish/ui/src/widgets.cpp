/*
 * Holds the table of setting controls and answers two questions about a row: which module it
 * serves and what text shows its value. SettingWidgets builds the rows mostly through small
 * helpers that put empty lists, 0 or null in the fields a kind of control does not use. Labels
 * repeat between rows but each param occurs once, so WidgetBelongs goes by param alone.
 * WidgetValueText takes its text from the row's choices if there are some and otherwise formats
 * the number. The table is constant once built, so the calls may come in any order.
 */
#include "dorvish/widgets.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace spectrum_ui {

namespace {

// The two lists run in parallel: choices[i] goes with values[i], so they need the same length and
// order. The values need not ascend; in the Smoothing row "1/24" stands second on screen but goes
// with 4, while "1/12" goes with 1.
WidgetDef Choice(const char* label, int param, int page, int column, float width,
                 std::vector<const char*> choices, std::vector<int32_t> values) {
  // The initialiser is positional, so it has to follow the field order of WidgetDef, here and in
  // the other helpers. Both vectors were taken by value and can be moved from.
  return {label, kChoice, param, page, column, width, std::move(choices), std::move(values), 0, nullptr};
}
WidgetDef Stepper(const char* label, int param, int page, int column, float width, double step,
                  const char* format) {
  // Both lists stay empty, which sends WidgetValueText down its number-formatting path.
  return {label, kStepper, param, page, column, width, {}, {}, step, format};
}
WidgetDef Switch(const char* label, int param, int page, int column) {
  return {label, kSwitch, param, page, column, 52, {}, {}, 0, nullptr};
}

}  // namespace

const std::vector<WidgetDef>& SettingWidgets() {
  // Built on the first call and kept for the rest of the run, so callers may hold the reference.
  // The "Fill under the curve" and "Target" rows are written out in full because no helper fits
  // them: the first is a slider, the second a stepper of step 1 that moves through named choices
  // and so needs no format.
  static const std::vector<WidgetDef> defs = {
      Choice("Channels", 2, 0, 0, 340, {"L/R", "M/S", "L", "R", "MID", "SIDE"}, {4, 5, 0, 1, 2, 3}),
      Stepper("Tilt (dB / octave)", 0, 0, 0, 150, 0.5, "%+.1f"),
      Choice("Speed", 3, 0, 0, 220, {"SLOW", "MED", "FAST"}, {0, 1, 2}),
      Choice("FFT size", 4, 0, 0, 260, {"4K", "8K", "16K", "32K"}, {0, 1, 2, 3}),
      Choice("Smoothing (oct)", 5, 0, 0, 260, {"OFF", "1/24", "1/12", "1/6", "1/3"}, {0, 4, 1, 2, 3}),
      Stepper("Range (dB)", 6, 0, 0, 150, 6, "%.0f"),
      Switch("Peak hold", 7, 0, 1),
      Stepper("Hold time", 8, 0, 1, 150, 0.5, "%.1f s"),
      Switch("Piano keyboard", 9, 0, 1),
      Stepper("Tuning A4 (Hz)", 10, 0, 1, 150, 1, "%.0f"),
      Choice("Glow", 11, 0, 1, 290, {"OFF", "SOFT", "STRONG"}, {0, 1, 2}),
      Choice("Average", 40, 0, 1, 290, {"OFF", "3 S", "10 S", "30 S"}, {0, 1, 2, 3}),
      {"Fill under the curve", kSlider, 47, 0, 1, 290, {}, {}, 5, "%.0f %%"},
      Choice("Level colours", 48, 0, 0, 170, {"OFF", "ON"}, {0, 1}),
      {"Target", kStepper, 12, 1, 0, 200,
       {"STREAM -14", "APPLE -16", "EBU -23", "ATSC -24", "CLUB -8", "CUSTOM"}, {}, 1, nullptr},
      Stepper("Custom target (LUFS)", 13, 1, 0, 150, 0.5, "%.1f"),
      Stepper("Tolerance (\xC2\xB1 LU)", 14, 1, 0, 150, 0.5, "%.1f"),
      Stepper("True peak limit (dBTP)", 15, 1, 0, 150, 0.5, "%.1f"),
      Choice("Scale", 17, 1, 1, 170, {"LUFS", "LU"}, {0, 1}),
      Choice("History", 16, 1, 1, 270, {"30 S", "1 MIN", "5 MIN", "ALL"}, {0, 1, 2, 3}),
      Stepper("Graph range (LU)", 18, 1, 1, 150, 6, "%.0f"),
      Stepper("0 VU = (dBFS)", 1, 2, 0, 150, 0.5, "%.1f"),
      Choice("Style", 38, 2, 1, 320, {"CLASSIC", "HORIZON"}, {0, 1}),
      Stepper("Peak LED from (dBFS)", 20, 2, 0, 150, 0.5, "%.1f"),
      Choice("Channels", 19, 2, 1, 240, {"L / R", "MONO", "M / S"}, {0, 1, 2}),
      Choice("Meters", 37, 2, 1, 400, {"AUTO", "SIDE BY SIDE", "STACKED"}, {0, 1, 2}),
      Stepper("Range (dB)", 21, 3, 0, 150, 6, "%.0f"),
      Choice("RMS", 22, 3, 0, 200, {"RMS", "AES17"}, {0, 1}),
      Stepper("Peak hold", 23, 3, 0, 150, 0.5, "%.1f s"),
      Choice("Surround format", 35, 3, 0, 290, {"AUTO", "2.0", "5.1", "7.1", "7.1.4"}, {0, 1, 2, 3, 4}),
      Choice("Stereo pair", 36, 3, 0, 290, {"FRONT", "DOWNMIX", "SURR"}, {0, 1, 2}),
      Choice("Goniometer", 24, 3, 1, 200, {"LINES", "DOTS"}, {0, 1}),
      Choice("Goniometer afterglow", 25, 3, 1, 240, {"SHORT", "MED", "LONG"}, {0, 1, 2}),
      Choice("Goniometer zoom", 26, 3, 1, 260, {"AUTO", "1X", "2X", "4X"}, {0, 1, 2, 3}),
      Choice("Goniometer style", 41, 3, 1, 200, {"CLASSIC", "GLOW"}, {0, 1}),
      Choice("Goniometer thickness", 49, 3, 1, 280, {"MICRO", "THIN", "MED", "THICK"}, {0, 1, 2, 3}),
      Choice("Goniometer blur", 50, 3, 1, 300, {"OFF", "MIN", "MED", "HIGH", "MAX"}, {0, 1, 2, 3, 4}),
      Choice("Goniometer speed", 51, 3, 1, 300, {"V.SLOW", "SLOW", "MED", "FAST"}, {0, 1, 2, 3}),
      Choice("Style", 39, 3, 1, 240, {"CLASSIC", "GLOW"}, {0, 1}),
      Stepper("Range (dB)", 33, 3, 1, 150, 6, "%.0f"),
      Choice("Afterglow", 34, 3, 1, 240, {"SHORT", "MED", "LONG"}, {0, 1, 2}),
      Choice("Thickness", 52, 3, 1, 280, {"MICRO", "THIN", "MED", "THICK"}, {0, 1, 2, 3}),
      Choice("Blur", 53, 3, 1, 300, {"OFF", "MIN", "MED", "HIGH", "MAX"}, {0, 1, 2, 3, 4}),
      Choice("Speed", 54, 3, 1, 300, {"V.SLOW", "SLOW", "MED", "FAST"}, {0, 1, 2, 3}),
      Choice("Display", 57, 3, 0, 220, {"CURVE", "BARS"}, {0, 1}),
      Choice("Curve resolution (oct)", 58, 3, 0, 240, {"1/3", "1/6", "1/12"}, {0, 1, 2}),
      Choice("Speed", 59, 3, 0, 240, {"SLOW", "MED", "FAST"}, {0, 1, 2}),
      Choice("Lowest value hold", 60, 3, 0, 280, {"OFF", "1 S", "3 S", "10 S"}, {0, 1, 2, 3}),
      Choice("History", 61, 3, 0, 280, {"OFF", "5 S", "10 S", "30 S"}, {0, 1, 2, 3}),
      Stepper("Time (ms)", 27, 4, 0, 150, 2, "%.0f"),
      Switch("Trigger", 28, 4, 0),
      Choice("Channels", 29, 4, 0, 200, {"L / R", "M / S"}, {0, 1}),
      Stepper("Range (dB)", 30, 4, 1, 150, 6, "%.0f"),
      Choice("Time", 31, 4, 1, 260, {"5 S", "10 S", "20 S", "60 S"}, {0, 1, 2, 3}),
      Choice("Channel", 32, 4, 1, 330, {"STEREO", "MID", "SIDE", "L", "R"}, {4, 0, 1, 2, 3}),
      Choice("Direction", 45, 4, 1, 290, {"SIDEWAYS", "WATERFALL"}, {0, 1}),
      Choice("Contrast", 55, 4, 1, 330, {"SOFT", "NORMAL", "HIGH", "MAX"}, {0, 1, 2, 3}),
  };
  return defs;
}

// The relation is many to many: param 0 belongs to modules 0, 6 and 7, and params 35 and 36 to
// modules 3 and 8. The row's page cannot replace this test, since the rows of page 3 are split
// among several modules. A new row shows up for a module only once its param is added here; an
// unknown module owns nothing.
bool WidgetBelongs(const WidgetDef& row, int module) {
  const int p = row.param;
  auto in = [p](std::initializer_list<int> set) { return std::find(set.begin(), set.end(), p) != set.end(); };
  switch (module) {
    case 0: return p == 0 || (p >= 2 && p <= 11) || in({40, 42, 47, 48});
    case 1: return p >= 12 && p <= 18;
    case 2: return in({1, 19, 20, 37, 38});
    case 3: return in({21, 22, 23, 35, 36});
    case 4: return in({24, 25, 26, 41, 49, 50, 51});
    case 5: return in({27, 28, 29});
    case 6: return in({0, 30, 31, 32, 43, 45, 55});
    case 7: return in({0, 33, 34, 39, 44, 52, 53, 54});
    case 8: return in({35, 36});
    case 9: return p >= 57 && p <= 61;
    default: return false;
  }
}

std::string WidgetValueText(const WidgetDef& row, double value) {
  if (!row.choices.empty()) {
    // The rounded value is itself the position in choices; row.values is not consulted. For
    // Target, 2.0 gives "EBU -23", while -3 gives the first entry and 99 the last. NaN and
    // infinity fall back to 0, and the clamp to a million either way keeps the cast to int within
    // range.
    const double r = std::round(value);
    const int i = std::clamp(std::isfinite(r) ? static_cast<int>(std::clamp(r, -1e6, 1e6)) : 0, 0,
                             static_cast<int>(row.choices.size()) - 1);
    return row.choices[i];
  }
  // The formats are "%.Nf" with an optional "+" and a suffix; written with to_chars so the
  // user's LC_NUMERIC never turns the point into a comma.
  const std::string format = row.format ? row.format : "%.1f";
  // Worked example: "%.0f %%" with 47 first yields "47", then copies the blank, then turns the
  // doubled percent sign into one, giving "47 %".
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    const bool plus = j < format.size() && format[j] == '+';
    if (plus) ++j;
    // Six digits is what printf uses when no precision is given; a point without digits after it
    // means 0.
    int precision = 6;
    if (j < format.size() && format[j] == '.') {
      precision = 0;
      ++j;
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') precision = precision * 10 + (format[j++] - '0');
    }
    char buf[64];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    // If the digits do not fit into buf, to_chars reports an error and the number becomes an empty
    // string, so buf is never read unfilled.
    std::string number(buf, ec == std::errc() ? ptr : buf);
    // to_chars writes a minus sign but no plus, so "%+.1f" needs it added here: 3 becomes "+3.0"
    // and -1.5 stays "-1.5".
    if (plus && !(number.size() && number[0] == '-')) number = "+" + number;
    out += number;
    i = j;  // the conversion letter
  }
  // The limit counts bytes and includes any suffix.
  if (out.size() > 31) out.resize(31);
  return out;
}

}  // namespace spectrum_ui
