/*
 * Draws two picture panels in much the same order: a still bezel and inset, the live picture under
 * scan lines, then axes and cursor, and last the wear of the glass, which so lies over the rest.
 * Parts that depend only on the layout go through Kept with a layer id and a key of their
 * rectangles, while pictures and cursors are drawn anew on each call.
 */
#include "dorvish/vintage_draw.h"

namespace spectrum_ui::vintage {

namespace {

// Dark lines every third row, as on an old tube.
void ScanLines(NVGcontext* vg, const Rect& R) {
  nvgBeginPath(vg);
  // The last line can overhang the bottom: with a height of 99.5 it runs from 99 to 100. Both
  // callers set a scissor to R first, which cuts it off.
  for (float y = R.y; y < R.y + R.h; y += 3) nvgRect(vg, R.x, y, R.w, 1);
  nvgFillColor(vg, nvgRGBA(0, 0, 0, 55));
  nvgFill(vg);
}

}  // namespace

void DrawSpectrogramModule(NVGcontext* vg, const Model& model, const Layout& l) {
  const Rect R = l.spectrogramPlot, &M = l.moduleRect[6];
  const Rect G = GlassOf(M);
  Kept(vg, LayerId(6, 0), StillKey({M, R}), {M.x - 2, M.y - 2, M.w + 4, M.h + 4}, [&] {
    Bezel(vg, M);
    Inset(vg, R);
  });
  SpectrogramPicture(vg, model, R);
  nvgSave(vg);
  nvgIntersectScissor(vg, R.x, R.y, R.w, R.h);
  ScanLines(vg, R);
  nvgRestore(vg);
  SpectrogramAxes(vg, model, R, nvgRGBA(214, 205, 182, 180));
  Label(vg, G.x + 14, G.y + 20, (std::string("SPECTRUM HISTORY  ") + SpectrogramChannelName(model)).c_str(), 10,
        nvgRGBA(150, 144, 128, 210), 2, 0, "Saira");
  SpectrogramCursor(vg, model, R);
  KeptGlassWear(vg, 6, G, 23);
}

void DrawStereoSpectrumModule(NVGcontext* vg, const Model& model, const Layout& l) {
  const Rect R = l.stereoPlot, &M = l.moduleRect[7];
  const Rect G = GlassOf(M);
  Kept(vg, LayerId(7, 0), StillKey({M, R}), {M.x - 2, M.y - 2, M.w + 4, M.h + 4}, [&] {
    Bezel(vg, M);
    Inset(vg, R);
  });
  nvgSave(vg);
  nvgIntersectScissor(vg, R.x, R.y, R.w, R.h);
  StereoCloudPicture(vg, model, R);
  ScanLines(vg, R);
  nvgRestore(vg);
  Kept(vg, LayerId(7, 1), StillKey({M, R}), WithSpill(M), [&] {
    StereoSpectrumAxes(vg, R, nvgRGBA(110, 255, 150, 28), nvgRGBA(110, 255, 150, 70), nvgRGBA(214, 205, 182, 180));
  });
  StereoCursor(vg, model, R);
  Kept(vg, LayerId(7, 255), StillKey({M}), WithSpill(M), [&] {
    Label(vg, G.x + 14, G.y + 20, "STEREO FIELD", 10, nvgRGBA(150, 144, 128, 210), 2, 0, "Saira");
    GlassWear(vg, G, 29);
  });
}

}  // namespace spectrum_ui::vintage
