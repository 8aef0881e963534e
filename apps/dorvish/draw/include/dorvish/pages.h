// KV Dorvish's header tabs and menus, the settings page with its REMOTE and AUDIO INPUT tabs,
// the module colour editor and the About card. Free functions over the canvas, the Model and
// the Layout; they only draw, UI thread only.
#pragma once

#include <string>

#include "dorvish/draw.h"

namespace spectrum_ui {

// ---- header tabs and menus

void DrawLoudCurveButton(NVGcontext* vg, const Model& model, const Layout& layout);
void DrawAddTab(NVGcontext* vg, const Model& model, const Layout& layout);
void DrawPresetTab(NVGcontext* vg, const Model& model, const Layout& layout);
void DrawInputTab(NVGcontext* vg, const Model& model, const Layout& layout);
void DrawAddMenu(NVGcontext* vg, const Model& model, const Layout& layout);
void DrawPresetMenu(NVGcontext* vg, const Model& model, const Layout& layout);
// The 20-unit icon of module 0..9 centred on (cx, cy); other indices draw nothing.
void ModuleIcon(NVGcontext* vg, int module, float cx, float cy, NVGcolor colour);
// The input tab's device name cut until its width with tracking 0.6 fits maxWidth: whole
// characters are dropped from the end, at most four bytes at a time, and "…" appended.
std::string FitDeviceName(NVGcontext* vg, std::string name, float maxWidth);
// The module indices a preset row shows, left to right (the last six in tree order).
std::vector<int> PresetIcons(const LayoutNode& root);

// ---- settings page

void DrawSettingsPage(NVGcontext* vg, const Model& model, const Layout& layout);
void DrawTabs(NVGcontext* vg, const Model& model, const Layout& layout);
void DrawParamsTab(NVGcontext* vg, const Model& model, const Layout& layout);
void DrawRemoteTab(NVGcontext* vg, const Model& model, const Layout& layout);
void DrawAudioTab(NVGcontext* vg, const Model& model, const Layout& layout);
// "http://host:port", or "" without a host name or port.
std::string RemoteNameUrl(const Model::Remote& remote);
// Label of a channel-pair button k for a device with `channels` inputs: "1/2", or "3" alone.
std::string PairLabel(int k, int channels);
// Label of a rate button: "44.1", "48".
std::string RateLabel(double rate);
// An audio host's error text as shown: an "RtApi...: " prefix removed.
std::string AudioErrorText(const std::string& error);
// Module side of the QR code in points for an area side and a code of n modules per side.
int QrModuleSide(float areaSide, int modules);

// ---- colour editor

void DrawModuleColours(NVGcontext* vg, const Model& model, const Layout& layout);
void DrawVintageDetails(NVGcontext* vg, const Model& model, const Layout& layout);
const char* LookName(int look);
const char* ColourRowLabel(int index);
// The colour of a hue at full saturation and value, as the picker shows it.
NVGcolor HueColour(float hue);

// ---- About card

// The maker's addresses as the card shows them; its two links open exactly these
// (https:// and mailto:), as on the suite's other About cards.
inline constexpr const char* kMakerSite = "kelvane.audio";
inline constexpr const char* kMakerMail = "support@kelvane.audio";
inline constexpr const char* kMakerLegal = "\xC2\xA9 2026 Kelvane Audio. All rights reserved.";

void DrawAbout(NVGcontext* vg, const Model& model, const Layout& layout);

}  // namespace spectrum_ui
