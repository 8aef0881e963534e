#pragma once
// KV Vantor's editor drawn from one display snapshot, in editor units (1000 x 760). Reads only
// the snapshot, never the plug-in or the engine. Numbers are printed independent of the locale.
#include <string>

#include "kv/canvas.h"
#include "pc/ui/view.h"

namespace pc::ui {

inline constexpr const char* kMakerUrl = "kelvane.audio";
inline constexpr const char* kCopyright = "\xC2\xA9 2026 Kelvane Audio. All rights reserved.";

// Background, header, one content region, footer, and the About card over everything.
void DrawAll(NVGcontext* vg, const DisplayData& d);
void DrawBackground(NVGcontext* vg, const DisplayData& d);
void DrawFooter(NVGcontext* vg, const DisplayData& d);
void DrawChain(NVGcontext* vg, const DisplayData& d, int chain);
void DrawBlindColumn(NVGcontext* vg, const DisplayData& d, int column);
void DrawSettings(NVGcontext* vg, const DisplayData& d);
void DrawBrowser(NVGcontext* vg, const DisplayData& d);
void DrawAbout(NVGcontext* vg, const DisplayData& d);

// Texts as drawn: "50 ms" or "1.5 s"; "0.0 dB" or "+2.4 dB"; "--.-" or "-23.1".
std::string ResponseText(float seconds);
std::string GainText(float db);
std::string LufsText(float lufs);

}  // namespace pc::ui
