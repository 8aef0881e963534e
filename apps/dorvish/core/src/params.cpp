/*
 * Holds the fixed table of analyzer parameters and the rules for reading it. A lookup by index
 * yields a row, and both the rounding of values and the naming of list entries go through that
 * same lookup, so an index out of range is handled alike in all of them. The table is constant and
 * nothing here keeps state. The app object declares its host parameters from these rows, and its
 * own handlers refer to some of them by bare index.
 */
#include "dorvish/params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace spectrum {

namespace {

constexpr ParamKind D = ParamKind::Double, E = ParamKind::Enum, B = ParamKind::Bool;

// A row's position is its parameter index, so a row added or moved in the middle would make saved
// values land on the wrong parameters. The same goes for the texts within a row, where the
// position is the stored value: Smoothing has 1/24 Octave as value 4, after 1/3 Octave, and not
// sorted by width. Rows 4, 35 and 36 are also named by number in OnParamChange.
const ParamDef kParams[kParamCount] = {
    {"Spectrum Tilt", D, -6, 6, 1.5, 0.1, "dB/oct", ""},
    {"VU Reference", D, -30, -6, -18, 0.1, "dBFS", ""},
    {"Spectrum Channel", E, 0, 5, 4, 1, "", "Left|Right|Mid|Side|Stereo L/R|Mid/Side"},
    {"Speed", E, 0, 2, 1, 1, "", "Slow|Medium|Fast"},
    {"FFT Size", E, 0, 3, 2, 1, "", "4096|8192|16384|32768"},
    {"Smoothing", E, 0, 4, 0, 1, "", "Off|1/12 Octave|1/6 Octave|1/3 Octave|1/24 Octave"},
    {"Display Range", D, 48, 144, 90, 6, "dB", ""},
    {"Peak Hold", B, 0, 1, 1, 1, "", "off|on"},
    {"Hold Time", D, 0.5, 10, 2, 0.5, "s", ""},
    {"Piano Keyboard", B, 0, 1, 1, 1, "", "off|on"},
    {"Tuning A4", D, 415, 466, 440, 1, "Hz", ""},
    {"Glow", E, 0, 2, 1, 1, "", "Off|Soft|Strong"},
    {"Loudness Target", E, 0, 5, 0, 1, "",
     "Streaming -14|Apple Music -16|EBU R128 -23|ATSC A/85 -24|Club -8|Custom"},
    {"Custom Target", D, -36, -5, -14, 0.5, "LUFS", ""},
    {"Target Tolerance", D, 0.5, 3, 1, 0.5, "LU", ""},
    {"True Peak Limit", D, -6, 0, -1, 0.5, "dBTP", ""},
    {"Loudness History", E, 0, 3, 1, 1, "", "30 s|1 min|5 min|Since reset"},
    {"Loudness Scale", E, 0, 1, 0, 1, "", "LUFS|LU (relative to target)"},
    {"Loudness Graph Range", D, 18, 60, 36, 6, "LU", ""},
    {"VU Channels", E, 0, 2, 0, 1, "", "Stereo L/R|Mono|Mid/Side"},
    {"VU Peak LED", D, -12, 0, -1, 0.5, "dBFS", ""},
    {"Level Range", D, 24, 96, 60, 6, "dB", ""},
    {"Level RMS", E, 0, 1, 0, 1, "", "RMS|AES17 (+3 dB)"},
    {"Level Peak Hold", D, 0.5, 10, 2, 0.5, "s", ""},
    {"Goniometer Mode", E, 0, 1, 0, 1, "", "Lines|Dots"},
    {"Goniometer Afterglow", E, 0, 2, 1, 1, "", "Short|Medium|Long"},
    {"Goniometer Zoom", E, 0, 3, 0, 1, "", "Auto|1x|2x|4x"},
    {"Scope Time", D, 2, 80, 20, 1, "ms", ""},
    {"Scope Trigger", B, 0, 1, 1, 1, "", "off|on"},
    {"Scope Channels", E, 0, 1, 0, 1, "", "L/R|M/S"},
    {"Spectrogram Range", D, 48, 144, 90, 6, "dB", ""},
    {"Spectrogram Time", E, 0, 3, 1, 1, "", "5 s|10 s|20 s|60 s"},
    {"Spectrogram Channel", E, 0, 4, 4, 1, "", "Mid|Side|Left|Right|Stereo"},
    {"Stereo Spectrum Range", D, 36, 96, 60, 6, "dB", ""},
    {"Stereo Spectrum Afterglow", E, 0, 2, 1, 1, "", "Short|Medium|Long"},
    {"Channel Format", E, 0, 4, 0, 1, "", "Auto|Stereo|5.1|7.1|7.1.4"},
    {"Stereo Modules Show", E, 0, 2, 0, 1, "", "Front L/R|Stereo Downmix|Surround Pair"},
    {"VU Arrangement", E, 0, 2, 0, 1, "", "Auto|Side by Side|Stacked"},
    {"VU Style", E, 0, 1, 0, 1, "", "Classic|Horizon"},
    {"Stereo Spectrum Style", E, 0, 1, 1, 1, "", "Classic|Glow"},
    {"Spectrum Average", E, 0, 3, 0, 1, "", "Off|3 s|10 s|30 s"},
    {"Goniometer Style", E, 0, 1, 1, 1, "", "Classic|Glow"},
    {"Spectrum Colours", E, 0, 1, 0, 1, "", "Kelvane|Visible Light"},
    {"Spectrogram Colours", E, 0, 1, 0, 1, "", "Kelvane|Visible Light"},
    {"Stereo Spectrum Colours", E, 0, 1, 0, 1, "", "Kelvane|Visible Light"},
    {"Spectrogram Direction", E, 0, 1, 1, 1, "", "Sideways|Waterfall"},
    {"Loudness Curve", B, 0, 1, 1, 1, "", "off|on"},
    {"Spectrum Fill", D, 0, 100, 40, 1, "%", ""},
    {"Spectrum Level Colours", E, 0, 1, 1, 1, "", "Off|On"},
    {"Goniometer Thickness", E, 0, 3, 2, 1, "", "Micro|Thin|Medium|Thick"},
    {"Goniometer Blur", E, 0, 4, 2, 1, "", "Off|Min|Medium|High|Max"},
    {"Goniometer Speed", E, 0, 3, 2, 1, "", "Very Slow|Slow|Medium|Fast"},
    {"Stereo Spectrum Thickness", E, 0, 3, 0, 1, "", "Micro|Thin|Medium|Thick"},
    {"Stereo Spectrum Blur", E, 0, 4, 0, 1, "", "Off|Min|Medium|High|Max"},
    {"Stereo Spectrum Speed", E, 0, 3, 3, 1, "", "Very Slow|Slow|Medium|Fast"},
    {"Spectrogram Contrast", E, 0, 3, 2, 1, "", "Soft|Normal|High|Max"},
    {"Spectrum Hidden Curves", E, 0, 3, 0, 1, "", "None|First|Second|Both"},
    {"Phase Correlation Display", E, 0, 1, 0, 1, "", "Curve|Bars"},
    {"Phase Correlation Resolution", E, 0, 2, 2, 1, "", "1/3 Octave|1/6 Octave|1/12 Octave"},
    {"Phase Correlation Speed", E, 0, 2, 1, 1, "", "Slow|Medium|Fast"},
    {"Phase Correlation Lowest Hold", E, 0, 3, 2, 1, "", "Off|1 s|3 s|10 s"},
    {"Phase Correlation History", E, 0, 3, 2, 1, "", "Off|5 s|10 s|30 s"},
};

}  // namespace

// An index outside the table gets the nearest end, so -1 gives row 0 and 99 gives row 61; callers
// are never refused.
const ParamDef& ParamDefOf(int index) { return kParams[std::clamp(index, 0, kParamCount - 1)]; }

double StoredValue(int index, double value) {
  const ParamDef& p = ParamDefOf(index);
  // Tested first because comparisons with a NaN are false, so the clamp below would not catch it.
  if (std::isnan(value)) return p.defaultValue;
  // With a step of 1, a list value of 1.5 becomes 2, and 7 on a list that ends at 4 is then
  // clamped to 4. A Double keeps its fraction: a tilt of 1.53 stays 1.53 although its step is 0.1.
  if (p.kind != ParamKind::Double) value = std::round(value / p.step) * p.step;
  return std::clamp(value, p.min, p.max);
}

std::string ParamText(int index, int value) {
  const char* t = ParamDefOf(index).texts;
  // Walks the list one text at a time, counting up to `value`. For "Slow|Medium|Fast", value 2
  // skips two bars and returns "Fast". A negative value, one past the end, or a Double with its
  // empty list gives an empty string.
  for (int i = 0; *t; ++i) {
    const char* end = std::strchr(t, '|');
    size_t len = end ? static_cast<size_t>(end - t) : std::strlen(t);
    if (i == value) return std::string(t, len);
    if (!end) break;
    t = end + 1;
  }
  return {};
}

}  // namespace spectrum
