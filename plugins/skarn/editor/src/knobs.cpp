/*
 * Holds the fixed table of knobs and turns a knob's value into its display text. formatKnob gets
 * the range through knobSpec and picks unit and rounding by index.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "skarn/ui/format.h"
#include "skarn/viewmodel.h"

namespace skarn {
namespace {
// The position in this table is the index formatKnob switches on, so reordering entries would give
// knobs the wrong unit.
const KnobSpec kKnobs[12] = {
    {"SENSITIVITY", 12, 2, 6, 1, 0},   {"BLEED DETECTION", 20, 3, 9, 1, 0}, {"TARGET", -30, 0, -12, 0, 0},
    {"LEVELLING", -1, 1, 0.5f, 0, 1},  {"MAX BOOST", 0, 18, 6, 0, 0},       {"MAX CUT", 0, 24, 12, 0, 0},
    {"GHOST", 6, 36, 18, 0, 0},        {"FADE", 0.2f, 5, 1, 0, 0},          {"OUTPUT", -12, 12, 0, 0, 1},
    {"HOLD", 0, 500, 500, 0, 0},       {"RECOVERY", 10, 500, 100, 0, 0},    {"RETRIGGER", 5, 150, 30, 1, 0},
};
}  // namespace

// An index out of range yields the first or last knob; formatKnob clamps the same way.
const KnobSpec& knobSpec(int index) { return kKnobs[std::clamp(index, 0, 11)]; }

std::string formatKnob(int knob, float v) {
    char buf[48];
    const KnobSpec& k = knobSpec(knob);
    switch (std::clamp(knob, 0, 11)) {
    case 0:
    case 1:
        // The range may run downwards: SENSITIVITY goes from 12 to 2, so 6 gives -6 / -10 = 60 %.
        std::snprintf(buf, sizeof buf, "%d %%", int(ui::RoundHalfAway((v - k.a) / (k.b - k.a) * 100.0)));
        return buf;
    case 3: {
        const int p = int(ui::RoundHalfAway(double(v) * 100.0));
        if (p < 0) std::snprintf(buf, sizeof buf, "\xE2\x88\x92%d %%", -p);
        else std::snprintf(buf, sizeof buf, "%d %%", p);
        return buf;
    }
    case 2:
    case 4:
    case 8: return ui::FormatDb(v, true, 1);
    // Held as a positive amount and shown as a cut, so 12 prints as -12.0.
    case 5: return ui::FormatDb(-v, true, 1);
    case 6: std::snprintf(buf, sizeof buf, "%.1f dB", double(v)); return buf;
    case 7: std::snprintf(buf, sizeof buf, "%.1f ms", double(v)); return buf;
    case 9:
        if (v >= 500) return "OFF";
        std::snprintf(buf, sizeof buf, "%d ms", int(ui::RoundHalfAway(v)));
        return buf;
    default: std::snprintf(buf, sizeof buf, "%d ms", int(ui::RoundHalfAway(v))); return buf;
    }
}

}  // namespace skarn
