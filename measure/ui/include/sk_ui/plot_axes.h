#pragma once
// The numbers behind every plot axis: round tick values, tick label texts, the value axis's
// ticks and the remembered value ranges that keep the Frequency page's scale still while a
// live measurement repeats. No drawing here.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kelvane/report.h"

namespace sk_ui {

// Plot key -> remembered (lower, upper) value range. Owned by the screen drawer, never cleared.
using AxisMemory = std::map<std::string, std::pair<double, double>>;

// Round tick values inside [lo, hi] for about `count` intervals; empty when lo >= hi or count <= 0.
std::vector<double> NiceTicks(double lo, double hi, int count);

// The label of one tick: "12k", "1.5k", "100", "0.5", "1e+02". The whole text, whatever the
// magnitude; never locale dependent.
std::string AxisNumber(double x);

// x reduced to three significant digits ("%.3g" rounding), so noise never reaches a label.
double Tidy(double x);

// The value axis's ticks: 4 intervals from 90 px of panel height up, else 2; a sticky range
// is divided evenly (ends included), any other goes through NiceTicks.
std::vector<double> PanelTicks(double lo, double hi, bool sticky, float panelHeight);

// Title "|" y label, plus "|d" for a difference plot; the untranslated texts.
std::string PlotKey(const kelvane::Plot& plot);

// The range rule alone: four steps of the dB (or degree) table around [min, max], or the
// minimum span; [min, max] itself when no step fits.
std::pair<double, double> SteppedRange(double min, double max, bool degrees);

// The displayed value range of a plot, kept in memory (when given) under key while the data
// stays inside it. Leaves lo and hi alone when the plot has nothing to show.
void StickyRange(AxisMemory* memory, const std::string& key, const kelvane::Plot& plot, double& lo, double& hi);

namespace detail {
// printf-like "%.*f" and "%.*g" with a decimal point in any locale and no length limit.
std::string FixedText(double x, int decimals);
std::string GeneralText(double x, int precision);
}  // namespace detail

}  // namespace sk_ui
