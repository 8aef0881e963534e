// The panel model: items, gestures, value texts and tooltips.
#include "panel.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

namespace brann::ui {

namespace {

double steadyNow() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set. Its starting point is arbitrary,
    // so only differences between two readings mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Limits a value to the parameter's range but does not round it to the step.
double clampToTable(int param, double v) {
    const ParamRow& r = paramInfo(param);
    return std::clamp(v, r.min, r.max);
}

}  // namespace

std::string fixedText(double v, int decimals, bool plus) {
    char buf[48];
    // to_chars ignores the locale, so the decimal separator is a point everywhere. It writes no
    // terminating zero, hence the string is built from res.ptr.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    std::string s(buf, res.ptr);
    // Zero gets a plus as well: 0 with one decimal becomes "+0.0". A small negative value would
    // give "-0.0", which is why format() snaps such values to zero first.
    if (plus && !s.empty() && s[0] != '-') s.insert(s.begin(), '+');
    return s;
}

// Builds the fixed layout once. The order of the items matters, because hitItem() searches from
// the back. Without a clock function now() falls back to the steady clock; a test can pass its
// own.
Panel::Panel(PanelHost& h, std::function<double()> nowFn) : scopePoints(1024, 0.0f), host(h), clock(std::move(nowFn)) {
    // For routing items flag marks the output switch; mouseDown() and tooltip() read it there.
    auto add = [&](int kind, int param, float x, float y, float w, float hgt, const char* label, bool flag) {
        items.push_back(Item{kind, param, Rect{x, y, w, hgt}, label, flag});
    };
    // Mid row, side row and the image section: built at rows 44 and 154, then moved down 76.
    const float shift = 76;
    // Row 0 edits the mid parameters, row 1 the side ones. The first knobs land at y = 44 + 30 +
    // 76 = 150 and 154 + 30 + 76 = 260.
    for (int row = 0; row < 2; ++row) {
        float d = row == 0 ? 44.0f : 154.0f;
        int gain = row == 0 ? 1 : 2, pan = row == 0 ? 17 : 18;
        int solo = row == 0 ? 8 : 9, mute = row == 0 ? 6 : 7, invert = row == 0 ? 10 : 11;
        add(kKnob, gain, 186, d + 30 + shift, 56, 66, "GAIN", false);
        add(kKnob, pan, 252, d + 30 + shift, 56, 66, "PAN", false);
        add(kIcon, solo, 360, d + 22 + shift, 24, 22, "S", false);
        add(kIcon, mute, 360, d + 48 + shift, 24, 22, "M", true);
        add(kIcon, invert, 360, d + 74 + shift, 24, 22, "", false);
    }
    add(kKnob, 3, 456, 52 + shift, 56, 66, "WIDTH", false);
    add(kKnob, 19, 524, 52 + shift, 56, 66, "ROTATE", false);
    add(kKnob, 4, 456, 122 + shift, 56, 66, "MONO BASS", false);
    add(kKnob, 23, 524, 122 + shift, 56, 66, "BALANCE", false);
    add(kButton, 13, 456, 214 + shift, 124, 24, "MONO", false);
    // Top strip.
    add(kKnob, 22, 20, 41, 56, 66, "INPUT", false);
    // Both routing switches edit parameter 0, each changing its own half of the value.
    add(kRouting, 0, 104, 48, 72, 20, "IN", false);
    add(kRouting, 0, 104, 78, 72, 20, "OUT", true);
    add(kButton, 14, 186, 63, 56, 20, "BYPASS", true);
    add(kKnob, 5, 252, 41, 56, 66, "OUTPUT", false);
    static const char* letters[4] = {"L", "R", "M", "S"};
    // The M and S entries are the same parameters as the icons in the rows above. Both places read
    // the value from the host, so they cannot disagree.
    static const int soloParams[4] = {24, 25, 8, 9}, muteParams[4] = {20, 21, 6, 7};
    for (int c = 0; c < 4; ++c) {
        float x = 376.0f + 20.0f * float(c);
        add(kIcon, soloParams[c], x, 43, 20, 20, letters[c], false);
        add(kIcon, muteParams[c], x, 64, 20, 20, letters[c], true);
    }
    add(kIcon, 27, 376, 85, 30, 20, "L", false);
    add(kIcon, 28, 416, 85, 30, 20, "R", false);
    add(kButton, 26, 470, 48, 108, 20, "SOLO IN PLACE", false);
    add(kButton, 12, 470, 78, 108, 20, "SWAP L/R", false);

    // Hint areas take no clicks and just supply a tooltip. hoverHint is an index into this list.
    hints.push_back({Rect{12, 120, 150, 150},
                     "Vector scope of the output. Vertical = mono / centre, horizontal = out of phase. Normalised, "
                     "so the picture does not depend on level."});
    hints.push_back({Rect{12, 276, 152, 22},
                     "Correlation of the output: +1 mono-compatible, 0 very wide, below 0 phase problems (cancels "
                     "in mono)."});
    hints.push_back({Rect{12, 300, 152, 22}, "Level difference between the left and right output channels."});
    // The tooltip delay counts from here until the pointer first reaches something.
    hoverSince = now();
}

double Panel::now() const { return clock ? clock() : steadyNow(); }

// The host value is a double, so adding 0.5 rounds it to the nearest routing instead of cutting
// 1.9999 down to 1.
int Panel::routing() { return int(host.value(0) + 0.5); }

// Left and right lose their meaning when that end of the chain carries M/S. Polarity of L and R
// depends on the input format, mute and solo of L and R on the output format. The texts in
// tooltip() follow the same split and must change with it.
bool Panel::unavailable(const Item& item) {
    if (item.kind != kIcon) return false;
    if (item.param == 27 || item.param == 28) return inputIsMs();
    if (item.param == 20 || item.param == 21 || item.param == 24 || item.param == 25) return outputIsMs();
    return false;
}

int Panel::hitItem(float x, float y) const {
    // Backwards, so where items overlap the one added last wins.
    for (int i = int(items.size()) - 1; i >= 0; --i)
        if (items[size_t(i)].rect.contains(x, y)) return i;
    return -1;
}

int Panel::hitHint(float x, float y) const {
    for (size_t i = 0; i < hints.size(); ++i)
        if (hints[i].rect.contains(x, y)) return int(i);
    return -1;
}

// A complete edit in one go. The host gets begin and end as a pair around the change, so it can
// record it as a single gesture.
void Panel::gesture(int param, double plain) {
    host.beginEdit(param);
    host.setValue(param, clampToTable(param, plain));
    host.endEdit(param);
}

// Switches act at once and clear dragItem. Just a knob pressed without Alt leaves dragItem set and
// its edit open, and mouseUp() closes that edit.
void Panel::mouseDown(float x, float y, Mods mods) {
    pressed = true;
    int hit = hitItem(x, y);
    if (hit < 0) {
        dragItem = -1;
        dragMoved = false;
        return;
    }
    dragItem = hit;
    dragMoved = false;
    const Item& it = items[size_t(hit)];
    switch (it.kind) {
        case kIcon:
            // The click is swallowed: the value stays as it is and no edit is opened.
            if (unavailable(it)) {
                dragItem = -1;
                return;
            }
            [[fallthrough]];
        case kButton:
            gesture(it.param, host.value(it.param) <= 0.5 ? 1.0 : 0.0);
            dragItem = -1;
            return;
        case kRouting: {
            // The click picks a half and does not toggle: left is L/R, right is M/S. The other end
            // keeps its format.
            bool msChoice = x >= it.rect.x + it.rect.w / 2;
            bool inMs = it.flag ? inputIsMs() : msChoice;
            bool outMs = it.flag ? msChoice : outputIsMs();
            // From routing 0, a click on the right half of IN gives 2 * 1 + 0 = 2, M/S in and L/R
            // out.
            gesture(0, std::min(3, 2 * int(inMs) + int(outMs)));
            dragItem = -1;
            return;
        }
        default:
            if (mods.alt) {
                gesture(it.param, paramInfo(it.param).def);
                dragItem = -1;
                return;
            }
            // The press point. It is the base for the drag, and mouseUp() uses it to see whether
            // the click was on the value text.
            dragX = x;
            dragY = y;
            dragValue = host.value(it.param);
            host.beginEdit(it.param);
            return;
    }
}

void Panel::mouseDrag(float x, float y, Mods mods) {
    if (dragItem < 0) return;
    const Item& it = items[size_t(dragItem)];
    if (!dragMoved) {
        // Movement under 3 units still counts as a click. Once past that, the base moves to the
        // current point, so the knob starts from its value without a jump.
        if (std::max(std::fabs(x - dragX), std::fabs(y - dragY)) < 3.0f) return;
        dragMoved = true;
        dragX = x;
        dragY = y;
        dragValue = host.value(it.param);
    }
    const ParamRow& r = paramInfo(it.param);
    // Right and up both raise the value, and 180 units cover the whole range. For a gain of -24 to
    // 24 dB, 18 units up add 4.8 dB, or 0.48 dB with Shift.
    double d = (double(x - dragX) - double(y - dragY)) / 180.0;
    double k = mods.shift ? 0.1 : 1.0;
    double v = std::clamp(dragValue + k * (r.max - r.min) * d, r.min, r.max);
    host.setValue(it.param, v);
    // With Shift the base follows each move. Otherwise letting go of Shift would apply the whole
    // distance at full speed and the knob would jump.
    if (mods.shift) {
        dragValue = host.value(it.param);
        dragX = x;
        dragY = y;
    }
}

void Panel::mouseUp(float, float) {
    if (dragItem < 0) return;
    const Item it = items[size_t(dragItem)];
    dragItem = -1;
    host.endEdit(it.param);
    // The value text under the knob, from 14 units above the item's lower edge to 2 below it. For
    // the mid gain knob that is y = 202 to 218.
    Rect strip{it.rect.x - 6, it.rect.y + it.rect.h - 14, it.rect.w + 12, 16};
    // Without a drag, dragX and dragY still hold the press point. The edit is already closed here,
    // so typing a value starts a new one.
    if (!dragMoved && strip.contains(dragX, dragY))
        host.textEntry(it.param, strip, format(it.param, host.value(it.param), outputIsMs()));
    dragMoved = false;
}

void Panel::doubleClick(float x, float y) {
    int hit = hitItem(x, y);
    if (hit < 0 || items[size_t(hit)].kind != kKnob) return;
    int p = items[size_t(hit)].param;
    gesture(p, paramInfo(p).def);
}

void Panel::wheel(float x, float y, float delta, Mods mods) {
    int hit = hitItem(x, y);
    if (hit < 0 || items[size_t(hit)].kind != kKnob) return;
    int p = items[size_t(hit)].param;
    // Steps per unit of wheel travel. Gains 1, 2 and 5 have a step of 0.1 dB, so one unit moves
    // 0.5 dB, or 0.1 dB with Shift. Width moves 2 %.
    double m = (p == 1 || p == 2 || p == 5) ? 5.0 : 2.0;
    double f = mods.shift ? 0.2 : 1.0;
    gesture(p, host.value(p) + m * double(delta) * paramInfo(p).step * f);
}

void Panel::mouseMove(float x, float y) {
    int item = hitItem(x, y);
    // Items take precedence; a hint counts only where no item lies under the pointer.
    int hint = item < 0 ? hitHint(x, y) : -1;
    // The delay restarts when the target changes, not on each move within it. Reaching a new
    // target also lifts the block that a click puts on the tooltip.
    if (item != hoverItem || hint != hoverHint) {
        hoverItem = item;
        hoverHint = hint;
        pressed = false;
        hoverSince = now();
    }
    // Once the tooltip is up its position stays put instead of following the pointer.
    if (!tipShown) {
        tipX = x;
        tipY = y;
    }
}

void Panel::mouseOut() {
    // With no target, tooltipDue() is false, and coming back counts as a change and starts the
    // delay again.
    hoverItem = -1;
    hoverHint = -1;
}

bool Panel::tooltipDue() const {
    // No tooltip during a drag or in the first 0.6 s on a target. After a click an item stays
    // quiet until the pointer finds another target; hints ignore clicks.
    if (dragItem >= 0 || now() - hoverSince < 0.6) return false;
    return (hoverItem >= 0 && !pressed) || hoverHint >= 0;
}

std::string Panel::format(int param, double v, bool outputIsMs) {
    std::string s;
    switch (param) {
        case 1: case 2: case 5: case 22:
            // Values that would round to zero are set to zero, so -0.04 reads "+0.0 dB" and not
            // "-0.0 dB".
            s = fixedText(std::fabs(v) < 0.05 ? 0.0 : v, 1, true) + " dB";
            break;
        case 4:
            s = v < 20 ? "OFF" : fixedText(v, 0, false) + " Hz";
            break;
        case 17: case 18: case 23: {
            // Rounded before the sign is looked at, so -0.4 reads "C" and 12.6 reads "R13".
            long r = std::lround(v);
            if (r == 0) {
                s = "C";
            } else {
                char neg = (param == 23 && outputIsMs) ? 'M' : 'L';
                char pos = (param == 23 && outputIsMs) ? 'S' : 'R';
                s = std::string(1, r < 0 ? neg : pos) + std::to_string(r < 0 ? -r : r);
            }
            break;
        }
        case 19:
            s = fixedText(std::fabs(v) < 0.5 ? 0.0 : v, 0, true) + "\xc2\xb0";
            // The degree sign as its two UTF-8 bytes.
            break;
        default:
            s = fixedText(v, 0, false) + " %";
            break;
    }
    if (s.size() > 31) s.resize(31);
    return s;
}

// Reads what the user typed, with or without a unit: reading stops at the first character that is
// not part of the number. On failure it returns false and leaves out untouched.
bool Panel::parse(int param, const char* text, double& out) {
    std::string t = text ? text : "";
    // A decimal comma works like a point, so "3,5" is 3.5.
    std::replace(t.begin(), t.end(), ',', '.');
    size_t i = 0;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (i < t.size() && isSpace(t[i])) ++i;
    double f = 1;
    if ((param == 17 || param == 18 || param == 23) && i < t.size()) {
        char c = t[i] >= 'a' && t[i] <= 'z' ? char(t[i] - 'a' + 'A') : t[i];
        if (c == 'C') {
            out = 0;
            return true;
        }
        // The letter gives the side, so "L30" is -30. M and S are accepted for the balance in
        // either output format, since the routing is not known here.
        if (c == 'L' || (param == 23 && c == 'M')) {
            f = -1;
            ++i;
        } else if (c == 'R' || (param == 23 && c == 'S')) {
            f = 1;
            ++i;
        }
    }
    if (param == 4 && t.compare(i, 3, "off") == 0) {
        out = 0;
        return true;
    }
    while (i < t.size() && isSpace(t[i])) ++i;
    double sign = 1;
    // from_chars does not accept a leading plus, so the sign is taken off first. It multiplies
    // with the letter's: "L-30" is 30.
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        sign = t[i] == '-' ? -1 : 1;
        ++i;
    }
    double number = 0;
    const char* begin = t.data() + i;
    auto res = std::from_chars(begin, t.data() + t.size(), number, std::chars_format::general);
    // from_chars also reads "inf" and "nan", so those are turned down here. A finite number out of
    // range is accepted and clamped: "L150" becomes -100.
    if (res.ec != std::errc() || res.ptr == begin || !std::isfinite(number)) return false;
    out = clampToTable(param, f * sign * number);
    return true;
}

std::optional<std::string> Panel::tooltip(const Item& item) {
    bool outMs = outputIsMs(), inMs = inputIsMs();
    switch (item.param) {
        case 0:
            return item.flag
                       ? "Output format: L/R stereo, or M/S with mid on channel 1 and side on channel 2."
                       : "Input format: L/R stereo, or an M/S signal with mid on channel 1 and side on channel 2.";
        case 1: return "Mid gain: level of the sum (L+R)/2.";
        case 2: return "Side gain: level of the difference (L-R)/2.";
        case 3: return "Stereo width: 0 % mono, 100 % unchanged, 200 % twice the side.";
        case 4: return "Mono bass: removes side content below this frequency, so the low end stays mono. OFF below 20 Hz.";
        case 5: return "Output gain, after all processing.";
        case 6: return "Mute mid, the sum (L+R)/2.";
        case 7: return "Mute side, the difference (L-R)/2.";
        case 8: return "Solo mid, the sum (L+R)/2.";
        case 9: return "Solo side, the difference (L-R)/2.";
        case 10: return "Invert the polarity of the mid signal.";
        case 11: return "Invert the polarity of the side signal (sounds like swapping left and right).";
        case 12: return "Swap the left and right output channels.";
        case 13: return "Mono check: sums the output to mono.";
        case 14: return "Bypass: the input passes through unchanged.";
        case 17: return "Mid pan: moves only the mid signal to the left or right.";
        case 18: return "Side pan: moves only the side signal to the left or right.";
        case 19:
            // The literal is split after \xb1 because a hex escape takes in all hex digits that
            // follow, and 45 would become part of it.
            return "Rotates the whole stereo image. Small values straighten an off-centre recording; \xc2\xb1" "45\xc2\xb0 "
                   "moves the centre fully to one side.";
        case 20: return outMs ? "Mute left: not available while the output is M/S." : "Mute the left output channel.";
        case 21: return outMs ? "Mute right: not available while the output is M/S." : "Mute the right output channel.";
        case 22: return "Input gain, before all processing.";
        case 23:
            return outMs ? "Balance between the two output channels, here mid and side."
                         : "Balance between the left and right output channels.";
        case 24: return outMs ? "Solo left: not available while the output is M/S." : "Solo the left output channel.";
        case 25: return outMs ? "Solo right: not available while the output is M/S." : "Solo the right output channel.";
        case 26:
            return "On: a soloed signal stays where it sits in the stereo image. Off: it plays mono on both speakers, "
                   "side phase-corrected.";
        case 27:
            return inMs ? "Phase left: not available while the input is M/S."
                        : "Invert the polarity of the left input channel.";
        case 28:
            return inMs ? "Phase right: not available while the input is M/S."
                        : "Invert the polarity of the right input channel.";
        // Parameters without a text get no tooltip.
        default: return std::nullopt;
    }
}

}  // namespace brann::ui
