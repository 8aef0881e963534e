/*
 * Draws one or two lit VU meters. DrawVuModule sets the lamp's brightness from the tuning and
 * LampSurge, then for each face draws paper and scale, peak light, digital readout and needle, and
 * over them the pivot cover, lamp, shading, glass wear and name. Still parts go through Kept,
 * keyed by what they depend on; the needle, readout and peak light are drawn every frame between
 * those layers, so the order of the calls decides what covers what. Stains, cracks and surges come
 * from hashes and so repeat exactly.
 */
#include <algorithm>
#include <cmath>

#include "dorvish/text.h"
#include "dorvish/vintage_draw.h"

namespace spectrum_ui::vintage {

namespace {

// Clamps before narrowing, so a bright lamp saturates instead of wrapping: 255 * 1.12 gives 255,
// not 29.
unsigned char Byte(float v) { return static_cast<unsigned char>(std::clamp(static_cast<int>(v), 0, 255)); }

// Adds one line to the current path and leaves the stroke to the caller. Angle 0 points straight
// up and positive angles lean right, as y grows downwards.
void Ray(NVGcontext* vg, const VuGeometry& g, float angle, float r0, float r1) {
  const float s = std::sin(angle), c = std::cos(angle);
  nvgMoveTo(vg, g.cx + r0 * s, g.cy - r0 * c);
  nvgLineTo(vg, g.cx + r1 * s, g.cy - r1 * c);
}

void FillRectPaint(NVGcontext* vg, const Rect& r, NVGpaint paint) {
  nvgBeginPath(vg);
  nvgRect(vg, r.x, r.y, r.w, r.h);
  nvgFillPaint(vg, paint);
  nvgFill(vg);
}

}  // namespace

// Gives a brightness factor, 1 at rest and a little more during a short burst. Time is cut into
// slots of 9 or 3.5 seconds, and the slot number seeds every random choice, so the result depends
// on the time alone and no state is kept between frames.
float LampSurge(FrameTime now) {
  const int f = CurrentTuning().flicker;
  if (f <= 0) return 1;
  const double P = f == 1 ? 9.0 : 3.5;
  const double x = std::fmod(now.Seconds(), 3600.0);
  const auto slot = static_cast<uint32_t>(static_cast<int64_t>(std::trunc(x / P)));
  const uint32_t K = 0xC1CF3FC3u + slot * 0x85EBCA77u;
  if (HashUnit(K ^ 0xCD2E3D6Eu) > 0.65f) return 1;  // a quiet slot
  // The start leaves at least 0.6 seconds to the slot's end and the burst lasts at most 0.5, so it
  // can't run over into the next slot, which has its own hash.
  const double start = slot * P + (P - 0.6) * HashUnit(K ^ 0x6B67B4D9u);
  const double lt = x - start;
  if (lt < 0 || lt > 0.5) return 1;
  const int n = static_cast<int>(3 * HashUnit(K ^ 0x895F3288u));
  // Pulses start at multiples of roughly 0.07 to 0.12 seconds and last 0.045 each. Within a pulse
  // the factor follows half a sine wave, so it starts and ends at 1 and peaks between about 1.07
  // and 1.16.
  for (int j = 0; j <= n + 1; ++j) {
    const uint32_t S = 0x4823032Du + static_cast<uint32_t>(j) * 0xC2B2AE3Du;
    const double w = (0.07 + 0.05 * HashUnit(K ^ S ^ 0x5FB3AB56u)) * j;
    if (w <= lt && lt < w + 0.045)
      return static_cast<float>(1 + (0.07 + 0.09 * HashUnit(K ^ S ^ 0xFDEB2507u)) *
                                        std::sin((lt - w) / 0.045 * 3.14159265));
  }
  return 1;
}

// Draws frame and paper. L scales only the paper's two colours, while the stains depend on the
// seed, so the marks stay in place when the lamp changes.
void VuFace(NVGcontext* vg, const Rect& F, float L, unsigned seed) {
  auto U = [seed](uint32_t i, uint32_t salt) { return Unit(seed, i, salt); };
  nvgBeginPath(vg);
  nvgRoundedRect(vg, F.x - 5, F.y - 5, F.w + 10, F.h + 10, 6);
  nvgFillPaint(vg, nvgLinearGradient(vg, 0, F.y - 5, 0, F.y + F.h + 5, nvgRGBA(70, 66, 60, 255),
                                     nvgRGBA(18, 17, 16, 255)));
  nvgFill(vg);
  nvgBeginPath(vg);
  nvgRoundedRect(vg, F.x - 1, F.y - 1, F.w + 2, F.h + 2, 3);
  nvgFillColor(vg, nvgRGBA(10, 9, 8, 255));
  nvgFill(vg);
  nvgBeginPath(vg);
  nvgRoundedRect(vg, F.x, F.y, F.w, F.h, 2.5f);
  // The bright centre is at the middle of the top edge, where VuLamp puts the lamp.
  nvgFillPaint(vg, nvgRadialGradient(vg, F.x + F.w / 2, F.y, 0.1f * F.h, 0.72f * F.w,
                                     nvgRGBA(Byte(255 * L), Byte(236 * L), Byte(178 * L), 255),
                                     nvgRGBA(Byte(150 * L), Byte(124 * L), Byte(74 * L), 255)));
  nvgFill(vg);

  nvgSave(vg);
  nvgIntersectScissor(vg, F.x, F.y, F.w, F.h);
  for (uint32_t i = 0; i < 5; ++i) {
    const float cx = F.x + U(i, 0x0AD5B16Au) * F.w, cy = F.y + U(i, 0xCD885FA7u) * F.h;
    const float rs = (0.12f + 0.3f * U(i, 0x903B0DE4u)) * F.h;
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, rs);
    nvgFillPaint(vg, nvgRadialGradient(vg, cx, cy, 0.3f * rs, rs,
                                       nvgRGBA(120, 82, 30, Byte(static_cast<float>(
                                                                static_cast<int>(20 * U(i, 0x52EDBC21u)) + 26))),
                                       nvgRGBA(120, 82, 30, 0)));
    nvgFill(vg);
  }
  nvgBeginPath(vg);
  // The specks share one path and one fill, unlike the blots above, which each need a gradient of
  // their own.
  for (uint32_t i = 0; i < 26; ++i)
    nvgCircle(vg, F.x + U(i, 0x15A06A5Eu) * F.w, F.y + U(i, 0xD853189Bu) * F.h, 0.4f + 1.1f * U(i, 0x9B05C6D8u));
  nvgFillColor(vg, nvgRGBA(110, 76, 34, 70));
  nvgFill(vg);
  // Clear in the middle and brown towards the edges, like aged paper.
  FillRectPaint(vg, F,
                nvgBoxGradient(vg, F.x, F.y, F.w, F.h, 4, 0.25f * F.h, nvgRGBA(90, 60, 20, 0), nvgRGBA(90, 60, 20, 70)));
  nvgRestore(vg);
}

// Light first, then the metal shade over its upper part. The light is clipped to the face, but the
// shade begins 5 above it, so it can only be drawn once the scissor is gone.
void VuLamp(NVGcontext* vg, const Rect& F, float L) {
  const float cx = F.x + F.w / 2, hw = std::clamp(0.12f * F.w, 14.0f, 40.0f), hh = std::clamp(0.022f * F.h, 2.5f, 6.0f);
  nvgSave(vg);
  nvgIntersectScissor(vg, F.x, F.y, F.w, F.h);
  FillRectPaint(vg, F,
                nvgRadialGradient(vg, cx, F.y, hh, 0.8f * F.h, nvgRGBA(255, 214, 130, Byte(std::min(255.f, 64 * L))),
                                  nvgRGBA(255, 214, 130, 0)));
  nvgBeginPath(vg);
  nvgEllipse(vg, cx, F.y + hh, 0.9f * hw, 4 * hh);
  nvgFillPaint(vg, nvgRadialGradient(vg, cx, F.y + hh, 1, 0.9f * hw, nvgRGBA(255, 236, 180, Byte(170 * L)),
                                     nvgRGBA(255, 220, 150, 0)));
  nvgFill(vg);
  nvgBeginPath(vg);
  nvgEllipse(vg, cx, F.y + hh, 0.3f * hw, 0.8f * hh);
  nvgFillColor(vg, nvgRGBA(255, 250, 230, Byte(235 * L)));
  nvgFill(vg);
  nvgRestore(vg);

  nvgBeginPath(vg);
  nvgRoundedRectVarying(vg, cx - 0.5f * hw, F.y - 5, hw, 5 + hh, 1, 1, hh, hh);
  nvgFillPaint(vg, nvgLinearGradient(vg, 0, F.y - 5, 0, F.y + hh, nvgRGBA(58, 54, 48, 255), nvgRGBA(20, 18, 16, 255)));
  nvgFill(vg);
  nvgBeginPath(vg);
  nvgMoveTo(vg, cx - 0.4f * hw, F.y - 4);
  nvgLineTo(vg, cx + 0.4f * hw, F.y - 4);
  nvgStrokeColor(vg, nvgRGBA(255, 240, 210, 50));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
}

// Walks n steps from x, y and returns the n + 1 points it passed, so that Crack can let further
// branches grow from them. The seed and id fix the shape.
std::vector<std::pair<float, float>> CrackBranch(NVGcontext* vg, unsigned seed, int n, unsigned id, float x, float y,
                                                 float angle, float length, float m) {
  const uint32_t Q = ItemKey(seed, id);
  std::vector<std::pair<float, float>> points{{x, y}};
  for (int j = 0; j < n; ++j) {
    const uint32_t step = static_cast<uint32_t>(j) * 0xC2B2AE3Du;
    // The turn adds up from step to step, by at most 0.35 radians either way, so the line wanders
    // and doesn't zigzag around one direction. Steps vary from 0.6 to 1.4 of the mean: a length of
    // 60 in 6 steps gives 6 to 14 each.
    angle += 0.7f * (HashUnit(Q ^ (0x4823032Du + step)) - 0.5f);
    const float len = (length / static_cast<float>(n)) * (0.6f + 0.8f * HashUnit(Q ^ (0x4F090B17u + step)));
    points.emplace_back(points.back().first + len * std::cos(angle), points.back().second + len * std::sin(angle));
  }
  for (int pass = 0; pass < 2; ++pass) {
    // A dark line shifted by 0.9 goes first and the light one over it, which makes the crack look
    // like an edge in the glass.
    const float o = pass == 0 ? 0.9f : 0;
    nvgBeginPath(vg);
    nvgMoveTo(vg, points[0].first + o, points[0].second + o);
    for (size_t k = 1; k < points.size(); ++k) nvgLineTo(vg, points[k].first + o, points[k].second + o);
    nvgStrokeColor(vg, pass == 0 ? nvgRGBA(40, 30, 15, 45) : nvgRGBA(255, 255, 250, 85));
    nvgStrokeWidth(vg, pass == 0 ? 1.2f * m : 0.8f * m);
    nvgStroke(vg);
  }
  return points;
}

// The crack starts near the top right corner, 95 to 98 percent across and 5 to 9 percent down.
// Branches that run off the face are cut by the scissor.
void Crack(NVGcontext* vg, const Rect& F, unsigned seed) {
  const uint32_t S = seed * 0x9E3779B1u;
  const float ox = F.x + (0.95f + 0.03f * HashUnit(S ^ 0x0F980917u)) * F.w;
  const float oy = F.y + (0.05f + 0.04f * HashUnit(S ^ 0x8585D79Cu)) * F.h;
  nvgSave(vg);
  nvgIntersectScissor(vg, F.x, F.y, F.w, F.h);
  nvgLineJoin(vg, NVG_MITER);
  // Seven short spokes around the point of impact, 0.9 radians apart plus a random part, which
  // nearly fills the circle.
  for (uint32_t j = 0; j < 7; ++j) {
    const uint32_t K = S ^ (0x4823032Du + j * 0xC2B2AE3Du);
    CrackBranch(vg, seed, 2, 100 + j, ox, oy, 0.9f * static_cast<float>(j) + 0.5f * HashUnit(K ^ 0x53929F28u),
                (0.02f + 0.035f * HashUnit(K ^ 0xD97E699Fu)) * F.h, 0.7f);
  }
  // The main branch runs left and down. Its 6 steps give 7 points, so the indices 2 and 5 used
  // below exist; with fewer than 5 steps the second would lie past the end.
  const auto main = CrackBranch(vg, seed, 6, 7, ox, oy, 2.6f, 0.13f * F.w, 0.8f);
  CrackBranch(vg, seed, 3, 200, main[2].first, main[2].second, 1.65f + 0.4f * (HashUnit(S ^ 0xB90E9056u) - 0.5f),
              (0.04f + 0.05f * HashUnit(S ^ 0x3F3A5EDFu)) * F.w, 0.7f);
  CrackBranch(vg, seed, 3, 201, main[5].first, main[5].second, 3.35f + 0.4f * (HashUnit(S ^ 0xFBF82211u) - 0.5f),
              (0.04f + 0.05f * HashUnit(S ^ 0x7DCCEC98u)) * F.w, 0.7f);
  nvgRestore(vg);
}

void DrawVuModule(NVGcontext* vg, const Model& model, const Layout& l) {
  const double* p = model.params.data();
  const NVGcolor ink = nvgRGBA(34, 28, 20, 255), red = nvgRGBA(188, 36, 26, 255);
  const Tuning tuning = CurrentTuning();
  const Rect& M = l.moduleRect[2];
  const Rect G = GlassOf(M);
  const std::string title = "0 VU = " + Fixed(p[1], 1) + " dBFS";
  Kept(vg, LayerId(2, 0), StillKey({M}).add(std::string_view(title)), WithSpill(M), [&] {
    Bezel(vg, M);
    Label(vg, G.x + 14, G.y + 20, title.c_str(), 13, nvgRGBA(150, 144, 128, 230), 1.6f, 0, "Saira");
  });
  const bool mono = Choice(p[19], 3) == 1;
  // Taken once per frame, so both lamps surge together.
  const float surge = LampSurge(model.now);
  const int faces = mono ? 1 : 2;
  // Stays false when the last face has no area and is skipped. The module's glass then gets its
  // wear after the loop instead.
  bool glassWorn = false;
  for (int i = 0; i < faces; ++i) {
    const Rect F = l.vuFace[i];
    if (!(F.w > 0 && F.h > 0)) continue;
    const VuGeometry g = VuGeometryOf(F);
    // The scale is laid out in a height of t at the bottom of the face, so the positions below
    // count from top and not from F.y.
    const float t = g.size, top = F.y + F.h - t;
    const float k = i == 0 ? 1.0f : 0.97f;
    // The reading relative to the reference level: -14 with a reference of -18 is +4 VU.
    const double v = model.vuValue[i] - p[1];
    // The second face is 3 percent dimmer. The lamp's own light is capped at 1 before the surge,
    // while the paper may go higher. Both values are part of layer keys below, so those layers
    // change along with a surge.
    const float paper = tuning.lamp * k * surge, lamp = surge * std::min(1.0f, k * tuning.lamp);
    const float fsN = std::clamp(0.07f * t, 8.0f, 14.0f);
    const auto [shortName, longName] = VuName(model, i);
    // The paper, its scale and names: still while the lamp is.
    Kept(vg, LayerId(2, 1 + i), StillKey({F}).add(paper).add(std::string_view(shortName)),
         {F.x - 6, F.y - 6, F.w + 12, F.h + 12}, [&] {
           VuFace(vg, F, paper, 60 + static_cast<unsigned>(i));
           nvgSave(vg);
           nvgIntersectScissor(vg, F.x, F.y, F.w, F.h);
           DrawVuScale(vg, g, ink, red, t >= 150, "Rajdhani");
           Label(vg, g.cx, top + 0.62f * t, "VU", std::clamp(0.16f * t, 12.0f, 40.0f), ink, 1, 1, "Michroma");
           Label(vg, F.x + 0.05f * F.w, F.y + 0.13f * t, shortName, fsN, nvgTransRGBAf(ink, 0.8f), 1.5f, 0, "Michroma");
           nvgRestore(vg);
         });
    nvgSave(vg);
    nvgIntersectScissor(vg, F.x, F.y, F.w, F.h);

    const float Lx = F.x + 0.87f * F.w, Ly = top + 0.74f * t, rl = std::clamp(0.032f * t, 2.5f, 6.0f);
    // A peak that is infinite or not a number leaves the light off.
    const bool on = std::isfinite(model.vuPeak[i]) && model.vuPeak[i] >= p[20];
    if (on) {
      nvgBeginPath(vg);
      nvgCircle(vg, Lx, Ly, 4 * rl);
      nvgFillPaint(vg, nvgRadialGradient(vg, Lx, Ly, 0.5f * rl, 4 * rl, nvgRGBA(255, 62, 46, 120), nvgRGBA(255, 62, 46, 0)));
      nvgFill(vg);
    }
    nvgBeginPath(vg);
    nvgCircle(vg, Lx, Ly, rl + 1.2f);
    nvgFillColor(vg, nvgRGBA(60, 50, 40, 255));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, Lx, Ly, rl);
    nvgFillPaint(vg, nvgRadialGradient(vg, Lx - 0.3f * rl, Ly - 0.3f * rl, 0.3f, rl,
                                       on ? nvgRGBA(255, 230, 210, 255) : nvgRGBA(150, 60, 50, 255),
                                       on ? nvgRGBA(255, 62, 46, 255) : nvgRGBA(80, 26, 22, 255)));
    nvgFill(vg);

    // D is the same 0.84 of the digit height that SevenSeg uses as its cell width. The panel holds
    // three such cells plus 0.55 of one for the minus sign, with Gp as padding on each side.
    const float Fd = std::clamp(0.075f * t, 8.0f, 20.0f), Gp = std::max(0.3f * Fd, 2.5f), D = 0.84f * Fd;
    const float yL = Ly + std::max(0.5f * Fd + Gp + 0.7f * fsN, 1.4f * fsN);
    Label(vg, Lx, yL, "PEAK", 0.75f * fsN, nvgTransRGBAf(ink, 0.8f), 1.2f, 1, "Saira");
    // A reading that isn't finite shows as -20. Both ends print as "20.0", which fits three cells
    // because the dot takes none.
    const double clamped = std::isfinite(v) ? std::clamp(v, -20.0, 20.0) : -20.0;
    const float xr = F.x + 0.21f * F.w;
    const Rect panel{xr - (3.55f * D + 2 * Gp) / 2, Ly - 0.5f * Fd - Gp, 3.55f * D + 2 * Gp, Fd + 2 * Gp};
    Inset(vg, panel);
    const int c = v > 0 ? 2 : 3;
    const float S = std::max(0.12f * Fd, 1.5f);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, panel.x + Gp + 0.12f * 0.55f * D, Ly - 0.5f * S, 0.62f * 0.55f * D, S, 0.5f * S);
    // The minus is drawn here, as the readout gets the absolute value. It stays dim down to -0.05,
    // so a reading of -0.04 doesn't show as minus zero.
    nvgFillColor(vg, Led(c, clamped < -0.05 ? 255 : 22));
    nvgFill(vg);
    // The seed differs per face, so the two readouts don't share the same weak segments.
    SevenSeg(vg, panel.x + panel.w - Gp, panel.y + Gp, Fd, Fixed(std::fabs(clamped), 1), 3, c,
             90 + static_cast<unsigned>(i), model.now);
    Label(vg, xr, yL, "VU", 0.75f * fsN, nvgTransRGBAf(ink, 0.8f), 1.2f, 1, "Saira");

    const float a = VuAngle(VuPosition(v));
    // The shadow is drawn first, a little wider and shifted. The inner save and restore keep that
    // shift away from the needle itself.
    nvgSave(vg);
    nvgTranslate(vg, 2, 2.5f);
    nvgBeginPath(vg);
    Ray(vg, g, a, 0, g.radius + 0.06f * t);
    nvgStrokeColor(vg, nvgRGBA(60, 40, 10, 60));
    nvgStrokeWidth(vg, std::max(0.012f * t, 1.6f));
    nvgStroke(vg);
    nvgRestore(vg);
    nvgBeginPath(vg);
    // The needle starts at the pivot; the round cover in the next layer hides its root.
    Ray(vg, g, a, 0, g.radius + 0.06f * t);
    nvgStrokeColor(vg, nvgRGBA(16, 14, 12, 255));
    nvgStrokeWidth(vg, std::max(0.009f * t, 1.3f));
    nvgStroke(vg);
    nvgRestore(vg);

    // Pivot, lamp, shade, glass, wear and the name under the face: still over the needle, in
    // layers of a few translucent coats each (a layer rounds every coat to 8 bits). The last
    // face's last layer also carries the wear of the module's glass, drawn over everything.
    const bool last = i == faces - 1;
    // The name stands below the face and may be wider than it, so this layer needs more room than
    // F. For the last face it also has to take in the module's whole glass.
    Rect over{F.x - 30, F.y - 6, F.w + 60, F.h + 36};
    if (last) over = Union(over, WithSpill(M));
    // The layer ids 1, 3, 5 and 7 plus i are distinct only while i is 0 or 1; a third face would
    // collide with the next pair.
    Kept(vg, LayerId(2, 3 + i), StillKey({F}).add(lamp), {F.x - 2, F.y - 6, F.w + 4, F.h + 8}, [&] {
      nvgSave(vg);
      nvgIntersectScissor(vg, F.x, F.y, F.w, F.h);
      nvgBeginPath(vg);
      nvgCircle(vg, g.cx, g.cy, 0.3f * t);
      nvgFillPaint(vg, nvgLinearGradient(vg, 0, g.cy - 0.3f * t, 0, top + t, nvgRGBA(52, 46, 40, 255),
                                         nvgRGBA(14, 12, 10, 255)));
      nvgFill(vg);
      nvgBeginPath(vg);
      nvgMoveTo(vg, g.cx - 0.12f * t, g.cy - 0.3f * t + 1.5f);
      nvgLineTo(vg, g.cx + 0.12f * t, g.cy - 0.3f * t + 1.5f);
      nvgStrokeColor(vg, nvgRGBA(255, 240, 210, 40));
      nvgStrokeWidth(vg, 1);
      nvgStroke(vg);
      nvgRestore(vg);

      VuLamp(vg, F, lamp);
    });
    Kept(vg, LayerId(2, 5 + i), StillKey({F}), F, [&] {
      nvgBeginPath(vg);
      nvgRect(vg, F.x, F.y, F.w, F.h);
      CutShadeMiddle(vg, F.x, F.y + 2, F.w, F.h - 2, 8);
      nvgFillPaint(vg, nvgBoxGradient(vg, F.x, F.y + 2, F.w, F.h, 3, 8, nvgRGBA(0, 0, 0, 0), nvgRGBA(0, 0, 0, 110)));
      nvgFill(vg);
      FillRectPaint(vg, F,
                    nvgLinearGradient(vg, F.x, F.y, F.x + 0.45f * F.w, F.y + 0.7f * F.h, nvgRGBA(255, 255, 255, 34),
                                      nvgRGBA(255, 255, 255, 0)));
    });
    KeptGlassWear(vg, 2, F, 80 + static_cast<unsigned>(i));
    Kept(vg, LayerId(2, 7 + i), StillKey({F, G}).add(std::string_view(longName)).add(last), over, [&] {
      // Only the first face is cracked.
      if (i == 0) Crack(vg, F, 5);
      Label(vg, F.x + F.w / 2, F.y + F.h + 16, longName, 14, nvgRGBA(214, 205, 182, 215), 3.2f, 1, "Saira");
      if (last) GlassWear(vg, G, 11);
    });
    glassWorn = last;
  }
  if (!glassWorn) KeptGlassWear(vg, 2, G, 11);
}

}  // namespace spectrum_ui::vintage
