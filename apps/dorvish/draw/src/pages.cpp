/*
 * Draws the settings page with NanoVG from a Model and a Layout, both taken as const.
 * DrawSettingsPage paints the surface and the tab line, then chooses one body: a module's
 * parameters or colours, the remote display, or the audio input. Positions come from the Layout,
 * and highlights come from comparing the model's hoverKind, hoverIndex and hoverSub with the Hit
 * constants under the same index as the rectangle being drawn. Small text helpers turn channel
 * numbers, rates, host names and driver errors into the strings shown.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "brand/tracked.h"
#include "dorvish/pages.h"
#include "dorvish/text.h"
#include "draw_shared.h"

namespace spectrum_ui {

namespace {


bool Hovered(const Model& m, int kind) { return m.hoverKind == kind; }
// For rows of like controls: index is the position in the layout's list, so a row must be drawn
// with the same index under which the hover was recorded.
bool Hovered(const Model& m, int kind, int index) { return m.hoverKind == kind && m.hoverIndex == index; }

float Centre(const Rect& r) { return r.y + r.h / 2; }

void ColumnTitle(NVGcontext* vg, float x, float y, const char* text) { Label(vg, x, y, text, 15, kCyan, 4, 0, "Saira"); }

// The line ends 18 pixels above the defaultsButton rectangle. The remote and audio tabs use this
// rectangle as well, although they don't draw the button, so the layout has to fill it for them
// too.
void Divider(NVGcontext* vg, const Layout& l, float titleY) {
  nvgBeginPath(vg);
  nvgMoveTo(vg, l.divider, titleY - 8);
  nvgLineTo(vg, l.divider, l.defaultsButton.y - 18);
  nvgStrokeColor(vg, nvgRGBA(42, 44, 48, 255));
  nvgStrokeWidth(vg, 1.4f);
  nvgStroke(vg);
}

// Shares the vertical centre of the defaultsButton rectangle, so the text sits level with the
// button where one is drawn.
void Foot(NVGcontext* vg, const Layout& l, const char* text) {
  Label(vg, l.content.x + 27, Centre(l.defaultsButton), text, 13.5f, kDim, 0.4f, 0, "Saira");
}

// A pair or rate button; the stroke is amber (width 1.5) when `arriving`.
void Chip(NVGcontext* vg, const Rect& r, const char* label, bool selected, bool hovered, bool arriving) {
  RoundRect(vg, r, 6);
  // Selection wins over hover in the fill. The arriving state changes the stroke and the text but
  // not the fill, so a chip that is both selected and arriving still shows both facts.
  nvgFillColor(vg, selected ? nvgRGBA(16, 52, 57, 255) : hovered ? nvgRGBA(52, 54, 59, 255) : nvgRGBA(30, 32, 36, 255));
  nvgFill(vg);
  if (arriving) {
    nvgStrokeColor(vg, kAmber);
    nvgStrokeWidth(vg, 1.5f);
  } else {
    nvgStrokeColor(vg, selected ? kCyan : hovered ? WithAlpha(kCyan, 170) : nvgRGBA(52, 54, 59, 255));
    nvgStrokeWidth(vg, 1);
  }
  nvgStroke(vg);
  Label(vg, r.x + r.w / 2, r.y + r.h / 2, label, 14, arriving ? kAmber : selected || hovered ? kCyan : kLight, 1, 1,
        "Saira");
}

}  // namespace

// Returns an empty string when the name is unknown or the port is 0. DrawRemoteTab takes that as
// the sign to leave out the second address line.
std::string RemoteNameUrl(const Model::Remote& r) {
  if (r.hostName.empty() || r.port == 0) return {};
  return "http://" + r.hostName + ":" + std::to_string(r.port);
}

// k counts pairs from 0 while the printed channels count from 1. With k = 1, c is 3: four channels
// or more give "3/4", but a device with three channels gives "3", as the partner doesn't exist.
std::string PairLabel(int k, int channels) {
  const int c = 2 * k + 1;
  if (channels >= c + 1) return std::to_string(c) + "/" + std::to_string(c + 1);
  return std::to_string(c);
}

// Gives the rate in kHz without a decimal when it is whole: 48000 becomes "48" and 44100 becomes
// "44.1". The small tolerance keeps rounding in the division from adding a needless ".0".
std::string RateLabel(double rate) {
  const double k = rate / 1000;
  return Fixed(k, std::fabs(k - std::round(k)) < 1e-9 ? 0 : 1);
}

// Shortens errors that begin with "RtApi" by cutting everything up to the first colon followed by
// a space: "RtApiX::open: no device" becomes "no device". The double colon is passed over because
// no space follows it. Other texts come back unchanged.
std::string AudioErrorText(const std::string& e) {
  if (e.rfind("RtApi", 0) != 0) return e;
  const size_t colon = e.find(": ");
  // A text with nothing behind the separator is kept whole, so the user never gets an empty
  // message in its place.
  if (colon == std::string::npos || colon == 0 || colon + 2 >= e.size()) return e;
  return e.substr(colon + 2);
}

// Side of one QR module in whole pixels, so the modules fall on an even raster. The 8 extra
// modules are a margin of four on each side. An area of 200 with 25 modules gives floor(200 / 33)
// = 6, a panel of 198 pixels. The result is 0 when the area has less than one pixel per module.
int QrModuleSide(float areaSide, int modules) {
  if (modules <= 0) return 0;
  return static_cast<int>(std::floor(areaSide / (modules + 8)));
}

void DrawTabs(NVGcontext* vg, const Model& model, const Layout& l) {
  static const char* const names[8] = {"ANALYZER", "LOUDNESS", "METERS", "STEREO", "LOOK", "PRESETS", "REMOTE",
                                       "AUDIO INPUT"};
  const Rect& a = l.content;
  const float ty = a.y + 26;
  const int m = model.settingsModule;
  // A settingsModule of 0 or more means that a module's own page is open, and its name is drawn as
  // the title. A negative value means the general tabs, where settingsTab decides which one is
  // current.
  if (m >= 0) {
    std::string title = ModuleInfoOf(std::min(m, 9)).name;
    // The suffix is left out when the layout has the switch, since one of the switch's own
    // segments already reads SETTINGS.
    if (!(l.lookSwitch.w > 0)) title += "  SETTINGS";
    Label(vg, a.x + 27, ty, title.c_str(), 15.5f, kCyan, 3, 0, "Saira");
    if (l.lookSwitch.w > 0) {
      static const char* const seg[2] = {"SETTINGS", "COLOURS"};
      DrawSegmented(vg, l.lookSwitch, seg, 2, model.colourEditor ? 1 : 0,
                    Hovered(model, HitPageSwitch) ? model.hoverSub : -1, 17);
    }
  }
  for (int i = 0; i < 8; ++i) {
    const Rect& t = l.settingsTabs[i];
    // A tab without width is one the layout doesn't show. Writing the test as a negation also
    // skips a width that is not a number.
    if (!(t.w > 0)) continue;
    const bool current = model.settingsModule < 0 && model.settingsTab == i;
    const bool hovered = Hovered(model, HitTab, i);
    Label(vg, t.x + 8, ty, names[i], 15.5f, current ? kCyan : hovered ? kLight : kDim, 3, 0, "Saira");
    if (current) {
      // TrackedWidth measures with the font set in the context, so face, size and the spacing of 3
      // must match the Label call above, or the underline won't fit its word.
      nvgFontFace(vg, "Saira");
      nvgFontSize(vg, 15.5f);
      nvgBeginPath(vg);
      nvgRect(vg, t.x + 8, ty + 12, sk_ui::TrackedWidth(vg, names[i], 3), 2);
      nvgFillColor(vg, kCyan);
      nvgFill(vg);
    }
  }
  nvgBeginPath(vg);
  nvgMoveTo(vg, a.x + 12, ty + 14.5f);
  nvgLineTo(vg, a.x + a.w - 12, ty + 14.5f);
  nvgStrokeColor(vg, nvgRGBA(40, 42, 46, 255));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  DrawTextButton(vg, l.doneButton, "DONE", Hovered(model, HitDone), true);
}

void DrawParamsTab(NVGcontext* vg, const Model& model, const Layout& l) {
  struct Own {
    const char* left;
    const char* right;
  };
  // Column titles by module number. An empty right title marks a module without a second titled
  // column. A further module needs its own row here and a wider clamp below.
  static const Own own[10] = {{"ANALYSIS", "DISPLAY"}, {"TARGET", "DISPLAY"}, {"CALIBRATION", "DISPLAY"},
                              {"LEVEL / SURROUND", ""}, {"DISPLAY", ""},        {"DISPLAY", ""},
                              {"DISPLAY", ""},          {"DISPLAY", ""},        {"FORMAT", ""},
                              {"DISPLAY", ""}};
  const int m = std::clamp(model.settingsModule, 0, 9);
  const float ty = l.tabLineY;
  ColumnTitle(vg, l.leftX, ty, own[m].left);
  ColumnTitle(vg, l.rightX, ty, own[m].right);
  Divider(vg, l, ty);
  const auto& defs = SettingWidgets();
  // widgetRects and widgetLabelX run parallel to SettingWidgets(), so i stays the position in the
  // full list even when widgets of other modules are skipped. The hover index counts the same way.
  // widgetLabelX must be at least as long as the part of the list walked here.
  for (size_t i = 0; i < defs.size() && i < l.widgetRects.size(); ++i) {
    const WidgetDef& d = defs[i];
    if (!WidgetBelongs(d, model.settingsModule)) continue;
    const Rect& r = l.widgetRects[i];
    const float cy = r.y + r.h / 2;
    const double v = model.params[std::clamp(d.param, 0, kParamCount - 1)];
    const bool hovered = Hovered(model, HitWidget, static_cast<int>(i));
    // Parameter 13 gets a dim label unless parameter 12 rounds to 5. This affects the label alone:
    // the control itself is drawn as usual.
    const bool greyed = d.param == 13 && std::lround(model.params[12]) != 5;
    Label(vg, l.widgetLabelX[i], cy, d.label, 18, greyed ? kDim : kLight, 0.5f, 0, "Saira");
    switch (d.kind) {
      case kChoice: {
        // Stays -1 when the stored value matches none of the choices, and is passed on like that
        // rather than marking a wrong segment.
        int selected = -1;
        for (size_t k = 0; k < d.values.size(); ++k)
          if (d.values[k] == std::lround(v)) selected = static_cast<int>(k);
        DrawSegmented(vg, r, d.choices.data(), static_cast<int>(d.choices.size()), selected,
                      hovered ? model.hoverSub : -1, 17);
        break;
      }
      case kStepper: {
        const std::string t = FormatValue(d, v);
        // The neutral hover value here is 0, unlike the -1 that goes to the segmented controls.
        DrawStepper(vg, r, t.c_str(), hovered ? model.hoverSub : 0);
        break;
      }
      case kSwitch:
        DrawToggle(vg, r, v > 0.5, hovered);
        break;
      case kSlider: {
        const std::string t = FormatValue(d, v);
        Label(vg, r.x, cy, t.c_str(), 16, hovered ? kCyan : kLight, 0.5f, 0, "Rajdhani");
        // The first 64 pixels hold the value text and the track ends 10 before the right edge,
        // which leaves room for the knob's radius of 8. A rectangle 200 wide gets a track of 126
        // pixels from 64 to 190. The floor of 20 keeps a narrow one visible.
        const float tx = r.x + 64, tw = std::max(r.w - 74, 20.0f);
        // Sliders are drawn on a fixed scale of 0 to 100. Values beyond it are pinned to the ends,
        // so the knob never leaves the track.
        const float f = static_cast<float>(std::clamp(v / 100, 0.0, 1.0));
        RoundRect(vg, {tx, cy - 2, tw, 4}, 2);
        nvgFillColor(vg, nvgRGBA(46, 49, 54, 255));
        nvgFill(vg);
        RoundRect(vg, {tx, cy - 2, f * tw, 4}, 2);
        nvgFillColor(vg, WithAlpha(kCyan, hovered ? 255 : 200));
        nvgFill(vg);
        nvgBeginPath(vg);
        nvgCircle(vg, tx + f * tw, cy, hovered ? 8 : 7);
        nvgFillColor(vg, nvgRGBA(222, 226, 232, 255));
        nvgFill(vg);
        nvgStrokeWidth(vg, 1.5f);
        nvgStrokeColor(vg, hovered ? kCyan : nvgRGBA(0, 0, 0, 140));
        nvgStroke(vg);
        break;
      }
      default:
        break;
    }
  }
  Foot(vg, l, "Use - / + or the mouse wheel. Settings are saved with the project.");
  DrawTextButton(vg, l.defaultsButton, "DEFAULTS", Hovered(model, HitDefaults), false);
}

void DrawRemoteTab(NVGcontext* vg, const Model& model, const Layout& l) {
  const float lx = l.leftX, ty = l.tabLineY;
  ColumnTitle(vg, lx, ty, "REMOTE DISPLAY");
  ColumnTitle(vg, l.rightX, ty, "SCAN WITH A PHONE OR TABLET");
  Divider(vg, l, ty);
  const auto& r = model.remote;
  // r.shown is the state of the switch. The local `shown` below is stricter: it says whether there
  // is an address to display.
  const bool enabled = r.shown;
  Label(vg, lx, Centre(l.remoteSwitch), "Show the meters in the network", 18, kLight, 0.5f, 0, "Saira");
  DrawToggle(vg, l.remoteSwitch, enabled, Hovered(model, HitRemoteToggle));
  const std::string url = r.Url();
  // Address, display count and QR code all hang on these three conditions. The state text further
  // down names the first one that fails, in the same order: switch off, server not running, no
  // URL.
  const bool shown = enabled && r.running && !url.empty();
  const float ay = l.gridRows[1];
  Label(vg, lx, ay, "Address", 18, shown ? kLight : kDim, 0.5f, 0, "Saira");
  if (shown) {
    Label(vg, lx, ay + 34, url.c_str(), 24, kAmber, 1, 0, "Rajdhani");
    const std::string other = RemoteNameUrl(r);
    if (!other.empty()) Label(vg, lx, ay + 64, ("or " + other).c_str(), 16, WithAlpha(kAmber, 170), 0.6f, 0, "Rajdhani");
  } else {
    const char* state = !enabled ? "OFF" : !r.running ? "NOT STARTED" : "NO NETWORK";
    Label(vg, lx, ay + 34, state, 24, kDim, 1, 0, "Rajdhani");
  }
  const float sy = l.gridRows[2] + 44;
  if (shown) {
    const std::string t =
        std::to_string(r.displays) + (r.displays == 1 ? " display connected" : " displays connected");
    Label(vg, lx, sy, t.c_str(), 15, r.displays >= 1 ? kCyan : kGrey, 0.4f, 0, "Saira");
  }
  if (enabled && !r.error.empty()) Label(vg, lx, sy, r.error.c_str(), 15, kErrorRed, 0.4f, 0, "Saira");
  static const char* const lines[4] = {"Open the address in a browser on any phone, tablet or",
                                       "computer in the same network. No app needed.",
                                       "Read-only: nobody can change settings from there.",
                                       "Your firewall may ask to allow incoming connections."};
  for (int k = 0; k < 4; ++k) Label(vg, lx, l.gridRows[3] + 30 + 21 * k, lines[k], 14, kGrey, 0.3f, 0, "Saira");
  const Rect& q = l.qrArea;
  const int n = model.qrSize;
  // qrModules is row by row, n * n entries. The size is checked before it is indexed, and the cast
  // makes the product a size_t rather than an int.
  if (shown && n > 0 && model.qrModules.size() >= static_cast<size_t>(n) * n) {
    const float c = static_cast<float>(QrModuleSide(std::min(q.w, q.h), n));
    // The light panel is n + 8 modules wide, matching QrModuleSide. Its plain border of four
    // modules is the quiet zone that scanners need around the code.
    RoundRect(vg, {q.x, q.y, (n + 8) * c, (n + 8) * c}, 6);
    nvgFillColor(vg, nvgRGBA(246, 247, 248, 255));
    nvgFill(vg);
    nvgBeginPath(vg);
    // i runs down and j across, both shifted by the four margin modules. The dark modules form one
    // path with one fill, and the extra 0.2 pixel makes neighbours overlap so no fine light seams
    // appear between them.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (model.qrModules[static_cast<size_t>(i) * n + j]) nvgRect(vg, q.x + (j + 4) * c, q.y + (i + 4) * c, c + 0.2f, c + 0.2f);
    nvgFillColor(vg, nvgRGBA(12, 13, 15, 255));
    nvgFill(vg);
  } else {
    const float side = std::min(q.w, q.h);
    RoundRect(vg, {q.x, q.y, side, side}, 6);
    nvgStrokeColor(vg, nvgRGBA(52, 54, 59, 255));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    Label(vg, q.x + 18, q.y + 30, enabled ? "WAITING FOR NETWORK" : "TURN ON TO SHOW THE CODE", 13, kDim, 2, 0, "Saira");
  }
  Foot(vg, l, "This setting belongs to this computer, not to the project.");
}

void DrawAudioTab(NVGcontext* vg, const Model& model, const Layout& l) {
  const float lx = l.leftX, rx = l.rightX, ty = l.tabLineY, re = l.rightRight;
  const auto& a = model.audio;
  ColumnTitle(vg, lx, ty, "INPUT DEVICE");
  ColumnTitle(vg, rx, ty, "CHANNELS");
  Divider(vg, l, ty);
  // The current device is found by name, so entries with equal names would all be marked. The
  // clock rows below compare by index instead.
  for (size_t j = 0; j < l.deviceRows.size() && j < a.devices.size(); ++j)
    DrawChoiceRow(vg, l.deviceRows[j], a.devices[j].c_str(), a.devices[j] == a.device,
                  Hovered(model, HitInputDevice, static_cast<int>(j)));
  if (a.devices.empty()) Label(vg, lx, ty + 40, "No input devices found", 16, kDim, 0.4f, 0, "Saira");

  for (size_t k = 0; k < l.pairChips.size(); ++k) {
    // First channel of the pair, counted from 1 as firstInput is: chip 0 stands for 1, chip 1 for
    // 3.
    const int c = 2 * static_cast<int>(k) + 1;
    const std::string label = PairLabel(static_cast<int>(k), a.channels);
    const bool hovered = Hovered(model, HitInputChannels, static_cast<int>(k));
    Chip(vg, l.pairChips[k], label.c_str(), c == a.firstInput, hovered, false);
  }
  if (!l.pairChips.empty()) {
    // Hovering a chip previews the names of its channels, otherwise those of the selected pair are
    // shown. Hovering chip 2 gives g = 5, hence the names of channels 5 and 6.
    const int g = model.hoverKind == HitInputChannels && model.hoverIndex >= 0 ? 2 * model.hoverIndex + 1 : a.firstInput;
    if (g > 0) {
      auto nameOf = [&](int ch) -> std::string {
        // Channels count from 1 and the vector from 0. A number outside the list yields an empty
        // name, which matters for g + 1 on the last odd channel.
        return ch >= 1 && ch <= static_cast<int>(a.channelNames.size()) ? a.channelNames[ch - 1] : std::string();
      };
      std::string t = nameOf(g);
      const std::string second = nameOf(g + 1);
      if (!t.empty() && !second.empty()) t += "  /  " + second;
      const Rect& p0 = l.pairChips[0];
      if (!t.empty()) Label(vg, rx, p0.y + p0.h + 16, t.c_str(), 13.5f, nvgRGBA(176, 179, 185, 255), 0.3f, 0, "Saira");
    }
  }
  // Everything below in the right column hangs on y0, so it moves up when the device has no pair
  // chips.
  const float y0 = l.pairChips.empty() ? ty + 40 : l.pairChips[0].y + l.pairChips[0].h + 18;
  Label(vg, rx, y0 + 32, "Sample rate", 16, nvgRGBA(176, 179, 185, 255), 0.4f, 0, "Saira");
  const bool rateShown = a.running && a.streamRate > 0;
  const std::string rate = rateShown ? Fixed(a.streamRate / 1000, 1) + " kHz" : "NOT RUNNING";
  Label(vg, re, y0 + 32, rate.c_str(), 20, a.running ? kAmber : kErrorRed, 1, 2, "Rajdhani");
  for (size_t k = 0; k < l.rateChips.size() && k < a.rates.size(); ++k) {
    const double r = a.rates[k];
    const std::string label = RateLabel(r);
    const bool selected = a.running && std::fabs(a.streamRate - r) < 0.5;
    // The arrival rate is approximate, hence the wide margin of 2 percent against 0.5 Hz for the
    // stream rate. At 48000 this allows 960 Hz either way, so 47200 still matches while 44100
    // doesn't.
    const bool arriving = a.arrivalRate > 0 && std::fabs(a.arrivalRate - r) <= 0.02 * r;
    Chip(vg, l.rateChips[k], label.c_str(), selected, Hovered(model, HitSampleRate, static_cast<int>(k)), arriving);
  }
  Label(vg, rx, y0 + 56,
        l.rateChips.empty() ? "Follows the device. Dorvish never changes it."
                            : "Follows the device. A click on a rate switches the device.",
        13.5f, kGrey, 0.3f, 0, "Saira");
  const float next = l.rateChips.empty() ? y0 + 66 : l.rateChips[0].y + l.rateChips[0].h + 8;
  const char* outside = a.OutsideClock();
  if (a.running) {
    // One hint at most is shown: a notice goes first, then a differing arrival rate, then a
    // missing signal on an outside clock. `outside` can be null, so it is tested before a string
    // is built from it.
    std::string hint;
    if (!a.notice.empty())
      hint = a.notice;
    else if (a.arrivalRate > 0)
      hint = "Samples arrive at about " + Fixed(a.arrivalRate / 1000, 1) + " kHz: the source runs at another rate.";
    else if (a.noSignal && outside)
      hint = "No signal from " + std::string(outside) + ": set the rate the source sends.";
    // The 96-byte buffer of the hint; a long clock name never leaves half a character.
    if (hint.size() > 95) {
      // Steps back while the first byte to be dropped is a UTF-8 continuation byte. If a character
      // of three bytes starts at 94, byte 95 is a continuation, cut becomes 94 and the whole
      // character goes.
      size_t cut = 95;
      while (cut > 0 && (static_cast<unsigned char>(hint[cut]) & 0xC0) == 0x80) --cut;
      hint.resize(cut);
    }
    if (!hint.empty()) Label(vg, rx, next + 8, hint.c_str(), 13.5f, kAmber, 0.3f, 0, "Saira");
  } else if (!a.error.empty()) {
    const std::string e = AudioErrorText(a.error);
    // The error needs wrapping, so it goes to nvgTextBox with the text state set by hand: blur,
    // spacing and alignment would otherwise be whatever an earlier call left in the context.
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 12.5f);
    nvgFontBlur(vg, 0);
    nvgTextLetterSpacing(vg, 0.2f);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    nvgFillColor(vg, kErrorRed);
    nvgTextBox(vg, rx, next, re - rx, e.c_str(), nullptr);
    // Letter spacing is context state and is cleared so that it doesn't spread to later text.
    nvgTextLetterSpacing(vg, 0);
  }
  // Used for the title and the two help lines when there are no clock rows to align with. The 40
  // makes room for the row of rate chips.
  const float cy0 = y0 + 100 + (l.rateChips.empty() ? 0 : 40);
  if (!l.clockRows.empty())
    ColumnTitle(vg, rx, l.clockRows[0].y - 14, "CLOCK SOURCE");
  else
    ColumnTitle(vg, rx, cy0, "CLOCK SOURCE");
  for (size_t j = 0; j < l.clockRows.size() && j < a.clockNames.size(); ++j)
    DrawChoiceRow(vg, l.clockRows[j], a.clockNames[j].c_str(), static_cast<int>(j) == a.currentClock,
                  Hovered(model, HitClockSource, static_cast<int>(j)));
  if (a.clockNames.empty()) {
    Label(vg, rx, cy0 + 28, "This device offers no clock choice here.", 14, kDim, 0.3f, 0, "Saira");
    Label(vg, rx, cy0 + 50, "Set it in the interface's own control panel.", 14, kDim, 0.3f, 0, "Saira");
  }
  // The tests run from the most basic trouble to the least: without a running stream the signal
  // state says nothing. The colour follows the same flags, amber for either trouble and grey when
  // all is well.
  std::string status;
  if (!a.running)
    status = "Audio is not running: pick an input device.";
  else if (!a.noSignal)
    status = "Signal OK.";
  else if (outside)
    status = l.rateChips.empty() ? "No signal. Set the device to the rate the " + std::string(outside) + " source sends."
                                 : "No signal. Set the rate the " + std::string(outside) + " source sends (above).";
  else
    status = "No signal on these inputs.";
  Label(vg, lx, Centre(l.defaultsButton), status.c_str(), 15, !a.running || a.noSignal ? kAmber : kGrey, 0.4f, 0,
        "Saira");
}

// The surface must come first, since everything else is painted on top of it.
void DrawSettingsPage(NVGcontext* vg, const Model& model, const Layout& l) {
  ModuleSurface(vg, l.content);
  DrawTabs(vg, model, l);
  if (model.settingsModule < 0) {
    // The numbers follow the order of the names in DrawTabs, 6 for REMOTE and 7 for AUDIO INPUT.
    // Other tabs get no body from this function.
    if (model.settingsTab == 7)
      DrawAudioTab(vg, model, l);
    else if (model.settingsTab == 6)
      DrawRemoteTab(vg, model, l);
  } else if (model.colourEditor) {
    DrawModuleColours(vg, model, l);
  } else {
    DrawParamsTab(vg, model, l);
  }
  if (l.manualButton.w > 0) DrawTextButton(vg, l.manualButton, "MANUAL", Hovered(model, HitManual), false);
  if (l.crashButton.w > 0) DrawTextButton(vg, l.crashButton, "CRASH REPORTS", Hovered(model, HitCrashReports), false);
  if (l.aboutButton.w > 0) DrawTextButton(vg, l.aboutButton, "ABOUT", Hovered(model, HitAbout), false);
}

}  // namespace spectrum_ui
