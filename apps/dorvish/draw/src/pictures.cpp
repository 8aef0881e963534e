/*
 * Draws two plot modules, the spectrogram and the stereo spectrum, from pixel buffers that the
 * model points to. Each module paints its surface, title and plot background, then the picture,
 * the axes and last the pointer cross with its read-out, so that later steps lie on top.
 * UploadPicture turns a buffer into a NanoVG texture and writes the handle, its context and the
 * cleared recreate flag back into the image object, so drawing changes that shared state. The axis
 * functions and the pointer read-outs use the same scales in opposite directions, and a change to
 * one needs the same change in the other.
 */
#include <algorithm>
#include <cmath>

#include "brand/tracked.h"
#include "dorvish/draw.h"
#include "dorvish/text.h"
#include "kv/canvas.h"

namespace spectrum_ui {

namespace {

// Indexes into model.params; they have to agree with the order in which that array is filled.
constexpr int kPTuningA4 = 10, kPSgramRange = 30, kPSgramTime = 31, kPSgramChannel = 32, kPSgramDirection = 45;
const char* const kChans[5] = {"MID", "SIDE", "LEFT", "RIGHT", "STEREO"};

// Sets the face and size first because the text is measured with the context's current font. Both
// stay set on return.
float Width(NVGcontext* vg, const std::string& text, float size, float tracking, const char* font) {
  nvgFontFace(vg, font);
  nvgFontSize(vg, size);
  return sk_ui::TrackedWidth(vg, text.c_str(), tracking);
}

// Drops the fraction of a kilohertz: 5000 gives 5K, but 1500 could not be told from a neighbour.
// Fit for round axis values, while ReadoutHz keeps two decimals for the pointer.
std::string HzText(double f) { return f < 1000 ? Fixed(f, 0) : Fixed(f / 1000, 0) + "K"; }

std::string ReadoutHz(double f) { return f >= 1000 ? Fixed(f / 1000, 2) + " kHz" : Fixed(f, 0) + " Hz"; }

// Counts semitones from A4, which is note 69: 880 Hz with a tuning of 440 gives 12 * 1 + 69 = 81,
// shown as A5 +0.
std::string NoteOf(double hz, const double* p) {
  const double a4 = std::clamp(p[kPTuningA4], 400.0, 480.0);
  return NoteText(12 * std::log2(hz / a4) + 69);
}

// The crosshair marker and a read-out box of texts beside the pointer.
void Marker(NVGcontext* vg, float mx, float my) {
  // The halo's gradient reaches zero alpha at 10.5, the radius of its circle, so no rim shows. The
  // solid dot is painted after it.
  const NVGcolor c = nvgRGBA(245, 247, 250, 255);
  nvgBeginPath(vg);
  nvgCircle(vg, mx, my, 10.5f);
  nvgFillPaint(vg, nvgRadialGradient(vg, mx, my, 1.75f, 10.5f, nvgTransRGBAf(c, 0.45f), nvgTransRGBAf(c, 0)));
  nvgFill(vg);
  nvgBeginPath(vg);
  nvgCircle(vg, mx, my, 3.5f);
  nvgFillColor(vg, c);
  nvgFill(vg);
}

struct BoxText {
  std::string text;
  const char* font;
  float size, tracking;
  NVGcolor colour;
};

// Measures all texts first, since the box width decides on which side of the pointer it goes, then
// draws box and texts. Needs at least one text, because texts.size() - 1 is unsigned.
void ReadoutBox(NVGcontext* vg, const Rect& R, float mx, float my, const std::vector<BoxText>& texts) {
  std::vector<float> widths;
  // 10 of padding at the left and 10 at the right; the gaps of 8 between texts are added after the
  // loop.
  float W = 20;
  for (const BoxText& t : texts) {
    widths.push_back(Width(vg, t.text, t.size, t.tracking, t.font));
    W += widths.back();
  }
  W += 8 * static_cast<float>(texts.size() - 1);
  // Flips to the left of the pointer when the right side has no room: with a plot from 0 to 400,
  // the pointer at 350 and W = 100, 460 is past the edge and the box starts at 240.
  float bx = mx + 10 + W > R.x + R.w ? mx - 10 - W : mx + 10;
  // Comes after the flip, so that a wide box keeps its start visible and loses its end instead.
  bx = std::max(bx, R.x + 2);
  // The box is 24 high, so 32 above leaves a gap of 8, the same as when it moves below the pointer
  // near the top edge.
  const float by = my - 32 < R.y ? my + 8 : my - 32;
  nvgBeginPath(vg);
  nvgRoundedRect(vg, bx, by, W, 24, 6);
  nvgFillColor(vg, nvgRGBA(16, 17, 20, 225));
  nvgFill(vg);
  nvgStrokeColor(vg, nvgRGBA(70, 73, 78, 255));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  float x = bx + 10;
  for (size_t i = 0; i < texts.size(); ++i) {
    Label(vg, x, by + 12.5f, texts[i].text.c_str(), texts[i].size, texts[i].colour, texts[i].tracking, 0,
          texts[i].font);
    x += widths[i] + 8;
  }
}

// Left and top edges count as inside, right and bottom do not, so a point on the border of two
// touching plots belongs to one of them.
bool PointerIn(const Model& m, const Rect& R) {
  return m.hoverPlot && R.x <= m.mouseX && m.mouseX < R.x + R.w && R.y <= m.mouseY && m.mouseY < R.y + R.h;
}

}  // namespace

// Returns true when texture holds the current pixels for vg. The columns from..to matter only when
// an existing texture is updated; a new one takes the whole buffer, and a negative to stands for
// w.
bool UploadPicture(NVGcontext* vg, int32_t& texture, void*& context, bool& recreate, int w, int h,
                   const uint8_t* pixels, int flags, int from, int to) {
  // The size is not compared here: an image whose w or h has changed must come with recreate set,
  // or the old texture would be updated with pixels of another layout.
  if (context == vg && !recreate && texture != 0) {
    kv::canvas::updateImageColumns(vg, texture, pixels, from, to < 0 ? w : to);
    return true;
  }
  if (context == vg && texture != 0) {
    nvgDeleteImage(vg, texture);
    texture = 0;
  }
  // A handle of another context is simply forgotten: it is not ours to delete here.
  const int handle = nvgCreateImageRGBA(vg, w, h, flags, pixels);
  // NanoVG returns 0 on failure. recreate and context are left as they were, so the next call
  // tries to create the texture again.
  if (handle == 0) return false;
  texture = handle;
  context = vg;
  recreate = false;
  return true;
}

// ---- spectrogram

void SpectrogramPicture(NVGcontext* vg, const Model& model, const Rect& R) {
  SpectrogramImage* img = model.spectrogram;
  if (!img || img->columns <= 0 || img->rows <= 0) return;
  // Four bytes a pixel. A buffer shorter than its stated size is not drawn, as the upload would
  // read past its end.
  if (img->pixels.size() < static_cast<size_t>(img->columns) * static_cast<size_t>(img->rows) * 4) return;
  // The ring gains a column or two a frame: only the columns coloured since the last upload go
  // up (all of them after a recolouring); a new image takes them all.
  int from = 0, to = img->columns;
  // Without one version per column the range stays at all columns.
  if (img->columnVersion.size() == static_cast<size_t>(img->columns)) {
    // Starts as an empty range that the loop widens to span the first to the last newer column.
    // When the ring has just wrapped, say columns 0 and 299 of 300 are new, that span is the whole
    // image.
    from = img->columns, to = 0;
    for (int c = 0; c < img->columns; ++c)
      if (img->columnVersion[static_cast<size_t>(c)] > img->uploadedVersion) from = std::min(from, c), to = c + 1;
  }
  if (!UploadPicture(vg, img->texture, img->textureContext, img->recreate, img->columns, img->rows,
                     img->pixels.data(), NVG_IMAGE_REPEATX, from, to))
    return;
  // Set only after a successful upload; otherwise the columns that failed to go up would count as
  // done.
  img->uploadedVersion = img->version;
  const bool waterfall = Choice(model.params[kPSgramDirection], 2) == 1;
  // The waterfall is drawn in local coordinates from 0,0 with time along x and frequency along y,
  // hence width and height trade places; the transform below turns it into the plot.
  const float ox = waterfall ? 0 : R.x, oy = waterfall ? 0 : R.y;
  const float ew = waterfall ? R.h : R.w, eh = waterfall ? R.w : R.h;
  nvgSave(vg);
  // Set before the transform, because NanoVG applies the current transform to a scissor when it is
  // given, and R is in plot coordinates.
  nvgIntersectScissor(vg, R.x, R.y, R.w, R.h);
  // Maps local x, y to R.x + R.w - y, R.y + R.h - x. The newest column, at the right end of local
  // x, lands at the top, and the lowest row of the image at the left.
  if (waterfall) nvgTransform(vg, 0, -1, -1, 0, R.x + R.w, R.y + R.h);
  const float cw = ew / static_cast<float>(img->columns);
  nvgBeginPath(vg);
  nvgRect(vg, ox, oy, ew, eh);
  // Shifting the pattern left by writeColumn columns puts the oldest column at the left edge and
  // the newest at the right. With 300 columns over 600 units and writeColumn 100 the shift is 200:
  // column 100 starts at ox, and column 99 wraps to ox + 598. The wrap relies on
  // NVG_IMAGE_REPEATX.
  nvgFillPaint(vg, nvgImagePattern(vg, ox - cw * static_cast<float>(img->writeColumn), oy, ew, eh, 0, img->texture, 1));
  nvgFill(vg);
  nvgRestore(vg);
}

void SpectrogramAxes(NVGcontext* vg, const Model& model, const Rect& R, NVGcolor text) {
  const double* p = model.params.data();
  const bool waterfall = Choice(p[kPSgramDirection], 2) == 1;
  static constexpr double kLabels[] = {50, 100, 200, 500, 1000, 2000, 5000, 10000};
  for (double f : kLabels) {
    // Three decades from 20 Hz to 20 kHz as 0..1, so 200 Hz lies at 1/3 and 2000 Hz at 2/3.
    // ReadSpectrogram holds the inverse.
    const float at = static_cast<float>(std::log(f / 20) / std::log(1000.0));
    if (waterfall)
      Label(vg, R.x + at * R.w, R.y + R.h + 13, HzText(f).c_str(), 11, text, 1, 1, "Rajdhani");
    else
      Label(vg, R.x - 8, R.y + R.h - at * R.h, HzText(f).c_str(), 11, text, 1, 2, "Rajdhani");
  }
  const int time = Choice(p[kPSgramTime], 4);
  const double S = kSgramSeconds[time];
  // Seconds between labels, one entry for each choice of kSgramSeconds; the two tables are indexed
  // together.
  static constexpr double kStep[4] = {1, 5, 5, 15};
  for (int k = 0;; ++k) {
    const double t = k * kStep[time];
    // The loop's only exit. The small tolerance keeps the last label when t equals S but for
    // rounding.
    if (t > S + 0.000001) break;
    const std::string label = t == 0 ? "NOW" : "-" + Fixed(t, 0) + "s";
    if (waterfall) {
      const float y = R.y + static_cast<float>(t / S) * R.h;
      // NOW is pushed 6 below the top edge so that it does not stick out; labels within 10 of the
      // bottom are left out.
      if (t == 0)
        Label(vg, R.x - 8, R.y + 6, label.c_str(), 11, text, 1, 2, "Saira");
      else if (y < R.y + R.h - 10)
        Label(vg, R.x - 8, y, label.c_str(), 11, text, 1, 2, "Saira");
    } else {
      const float x = R.x + R.w - static_cast<float>(t / S) * R.w;
      // NOW ends at the right edge instead of being centred on it, and labels within 16 of the
      // left edge are left out, as half of them would hang over.
      if (t == 0)
        Label(vg, x, R.y + R.h + 13, label.c_str(), 11, text, 1, 2, "Saira");
      else if (x > R.x + 16)
        Label(vg, x, R.y + R.h + 13, label.c_str(), 11, text, 1, 1, "Saira");
    }
  }
}

// Turns a pointer position into frequency, age and stored level, undoing the layout of
// SpectrogramPicture. Positions outside the plot count as its nearest edge. Without usable values,
// column and db keep the defaults of SpectrogramReading.
SpectrogramReading ReadSpectrogram(const Model& model, const Rect& R, float mx, float my) {
  const double* p = model.params.data();
  const bool waterfall = Choice(p[kPSgramDirection], 2) == 1;
  auto unit = [](double v) { return std::clamp(v, 0.0, 1.0); };
  const double ff = waterfall ? unit((mx - R.x) / R.w) : unit((R.y + R.h - my) / R.h);
  const double tf = waterfall ? unit((my - R.y) / R.h) : unit((R.x + R.w - mx) / R.w);
  SpectrogramReading r;
  r.hz = 20 * std::pow(1000.0, ff);
  r.age = tf * kSgramSeconds[Choice(p[kPSgramTime], 4)];
  const SpectrogramImage* img = model.spectrogram;
  if (img && img->columns > 0 && img->rows > 0 &&
      img->values.size() >= static_cast<size_t>(img->columns) * static_cast<size_t>(img->rows)) {
    // Row 0 is the top of the image and holds the highest frequency, hence 1 - ff.
    const int row = std::clamp(static_cast<int>(std::lround((img->rows - 1) * (1 - ff))), 0, img->rows - 1);
    const int k = std::clamp(static_cast<int>(std::lround((img->columns - 1) * tf)), 0, img->columns - 1);
    // k counts back from the newest column, writeColumn - 1. The remainder can be negative in C++,
    // so the count is added once more: with 300 columns, writeColumn 2 and k = 5, -4 becomes 296.
    const int column = ((img->writeColumn - 1 - k) % img->columns + img->columns) % img->columns;
    r.column = column;
    r.db = img->values[static_cast<size_t>(row) * static_cast<size_t>(img->columns) + static_cast<size_t>(column)];
  }
  return r;
}

// The order is frequency, note, level, age; SpectrogramCursor styles the texts by index. Ages
// under 0.05 would print as zero and read "now"; levels at -200 or below count as no reading.
std::vector<std::string> SpectrogramReadoutTexts(const Model& model, const SpectrogramReading& r) {
  return {ReadoutHz(r.hz), NoteOf(r.hz, model.params.data()), r.db > -200 ? Fixed(r.db, 1) + " dB" : "-- dB",
          r.age < 0.05 ? "now" : "-" + Fixed(r.age, 1) + " s"};
}

void SpectrogramCursor(NVGcontext* vg, const Model& model, const Rect& R) {
  if (!PointerIn(model, R)) return;
  const float mx = model.mouseX, my = model.mouseY;
  const auto texts = SpectrogramReadoutTexts(model, ReadSpectrogram(model, R, mx, my));
  nvgSave(vg);
  nvgIntersectScissor(vg, R.x, R.y, R.w, R.h);
  nvgBeginPath(vg);
  // Half a unit past a whole number, a line one unit wide fills one pixel row instead of blurring
  // over two.
  const float hy = std::round(my) + 0.5f, vx = std::round(mx) + 0.5f;
  nvgMoveTo(vg, R.x, hy);
  nvgLineTo(vg, R.x + R.w, hy);
  nvgMoveTo(vg, vx, R.y);
  nvgLineTo(vg, vx, R.y + R.h);
  nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 60));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  Marker(vg, mx, my);
  const NVGcolor light = nvgRGBA(214, 216, 220, 255);
  ReadoutBox(vg, R, mx, my,
             {{texts[0], "Rajdhani", 13, 0.6f, light},
              {texts[1], "Saira", 11, 0.8f, nvgRGBA(255, 183, 74, 255)},
              {texts[2], "Rajdhani", 11, 0.8f, light},
              {texts[3], "Rajdhani", 11, 0.8f, nvgRGBA(140, 143, 149, 255)}});
  nvgRestore(vg);
}

std::string SpectrogramSubtitle(const Model& model) {
  return std::string(kChans[Choice(model.params[kPSgramChannel], 5)]) + "  |  " +
         Fixed(model.params[kPSgramRange], 0) + " DB";
}

// Points to a string literal, so the caller may keep it.
const char* SpectrogramChannelName(const Model& model) { return kChans[Choice(model.params[kPSgramChannel], 5)]; }

void DrawSpectrogramModule(NVGcontext* vg, const Model& model, const Layout& l) {
  const Rect P = l.moduleRect[6], R = l.spectrogramPlot;
  ModuleSurface(vg, P);
  Label(vg, P.x + 22, P.y + 23, "SPECTROGRAM", 13, nvgRGBA(140, 143, 149, 255), 2.4f, 0, "Saira");
  const std::string sub = SpectrogramSubtitle(model);
  // The subtitle starts at a fixed 200 and is dropped when it would come within 10 of the gear.
  if (l.moduleGear[6].x - 10 > P.x + 200 + Width(vg, sub, 11, 2, "Saira"))
    Label(vg, P.x + 200, P.y + 23, sub.c_str(), 11, nvgRGBA(88, 91, 97, 255), 2, 0, "Saira");
  RoundRect(vg, R, 3);
  nvgFillColor(vg, nvgRGBA(14, 15, 18, 255));
  nvgFill(vg);
  SpectrogramPicture(vg, model, R);
  SpectrogramAxes(vg, model, R, nvgRGBA(88, 91, 97, 255));
  SpectrogramCursor(vg, model, R);
}

// ---- stereo spectrum

namespace {

struct Anchor {
  double hz, at;
};
// A logarithmic axis in three parts: 20 to 100 Hz takes 40% of the height, 100 to 1000 Hz 35% and
// the top decade 25%. The segment tests in StereoPosition and StereoFrequency, and the grid lines,
// repeat these numbers.
constexpr Anchor kStereoAxis[4] = {{20, 0}, {100, 0.4}, {1000, 0.75}, {10000, 1.0}};
// Offsets from the centre, in half widths, at which StereoDifference gives 12 and 6 dB to either
// side; they depend on its exponent.
constexpr float kStereoGrid[4] = {-0.7578911f, -0.5515838f, 0.5515838f, 0.7578911f};

float Snap1(float v) { return std::round(v) + 0.5f; }

}  // namespace

// 200 Hz falls in the middle part: 0.4 + 0.35 * log(2) / log(10) = 0.505. Frequencies outside 20
// to 10000 Hz extend the end parts, giving results below 0 or above 1. The lower bound on f keeps
// the logarithm finite for zero.
double StereoPosition(double hz) {
  const double f = std::max(hz, 0.000000001);
  const int s = f <= 100 ? 0 : f <= 1000 ? 1 : 2;
  const Anchor a = kStereoAxis[s], b = kStereoAxis[s + 1];
  return a.at + (b.at - a.at) * std::log(f / a.hz) / std::log(b.hz / a.hz);
}

// Inverse of StereoPosition: 0.575 is halfway through the middle part and gives 100 * sqrt(10),
// about 316 Hz.
double StereoFrequency(double pos) {
  const int s = pos <= 0.4 ? 0 : pos > 0.75 ? 2 : 1;
  const Anchor a = kStereoAxis[s], b = kStereoAxis[s + 1];
  return a.hz * std::pow(b.hz / a.hz, (pos - a.at) / (b.at - a.at));
}

// Takes the offset from the centre, -1 to 1, to a right-over-left difference in dB. The power is
// applied to the magnitude and the sign put back. Stopping v at 0.9999 keeps the ratio finite, so
// the result stays within about 86 dB either way.
double StereoDifference(double g) {
  g = std::clamp(g, -1.0, 1.0);
  const double v = std::clamp(std::copysign(std::pow(std::fabs(g), 1.8518518518518516), g), -0.9999, 0.9999);
  return 20 * std::log10((1 + v) / (1 - v));
}

// -6 gives "L +6.0 dB": the letter carries the sign. Under 0.5 counts as centred, over 40 as one
// side alone.
std::string BalanceText(double d) {
  if (std::fabs(d) < 0.5) return "C";
  const char side = d < 0 ? 'L' : 'R';
  if (std::fabs(d) > 40) return std::string(1, side) + " only";
  return std::string(1, side) + " +" + Fixed(std::fabs(d), 1) + " dB";
}

void StereoCloudPicture(NVGcontext* vg, const Model& model, const Rect& R) {
  StereoCloudImage* img = model.stereoCloud;
  if (!img || img->width <= 0 || img->height <= 0) return;
  if (img->pixels.size() < static_cast<size_t>(img->width) * static_cast<size_t>(img->height) * 4) return;
  // Unlike the spectrogram this is no ring, so neither a column range nor the repeat flag is
  // passed.
  if (!UploadPicture(vg, img->texture, img->textureContext, img->recreate, img->width, img->height,
                     img->pixels.data(), 0))
    return;
  nvgBeginPath(vg);
  nvgRect(vg, R.x, R.y, R.w, R.h);
  nvgFillPaint(vg, nvgImagePattern(vg, R.x, R.y, R.w, R.h, 0, img->texture, 1));
  nvgFill(vg);
}

void StereoSpectrumAxes(NVGcontext* vg, const Rect& R, NVGcolor grid, NVGcolor centre, NVGcolor text) {
  nvgBeginPath(vg);
  for (float at : {0.4f, 0.75f}) {
    const float y = Snap1(R.y + R.h - at * R.h);
    nvgMoveTo(vg, R.x, y);
    nvgLineTo(vg, R.x + R.w, y);
  }
  for (float k : kStereoGrid) {
    const float x = Snap1(R.x + R.w / 2 + k * R.w / 2);
    nvgMoveTo(vg, x, R.y);
    nvgLineTo(vg, x, R.y + R.h);
  }
  nvgStrokeColor(vg, grid);
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  // A new path, or the grid lines would be stroked again in the centre colour.
  nvgBeginPath(vg);
  const float cx = Snap1(R.x + R.w / 2);
  nvgMoveTo(vg, cx, R.y);
  nvgLineTo(vg, cx, R.y + R.h);
  nvgStrokeColor(vg, centre);
  nvgStroke(vg);
  // All nine labels need a plot at least 176 high; below that only 100, 1000 and 8000 Hz are
  // written.
  const bool all = R.h * 0.125f >= 22;
  for (double f : {30.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0}) {
    if (!all && f != 100 && f != 1000 && f != 8000) continue;
    const float y = R.y + R.h - static_cast<float>(StereoPosition(f)) * R.h;
    Label(vg, R.x - 8, y, HzText(f).c_str(), 11, text, 1, 2, "Rajdhani");
  }
  const float yl = R.y + R.h + 14;
  Label(vg, R.x, yl, "L", 11, text, 1, 0, "Rajdhani");
  Label(vg, R.x + R.w / 2, yl, "C", 11, text, 1, 1, "Rajdhani");
  Label(vg, R.x + R.w, yl, "R", 11, text, 1, 2, "Rajdhani");
  if (R.w >= 150) {
    static const char* const kNames[4] = {"12", "6", "6", "12"};
    for (int i = 0; i < 4; ++i)
      Label(vg, R.x + R.w / 2 + kStereoGrid[i] * R.w / 2, yl, kNames[i], 9.5f, nvgTransRGBAf(text, 0.7f), 0.5f, 1,
            "Rajdhani");
  }
}

std::vector<std::string> StereoReadoutTexts(const Model& model, const Rect& R, float mx, float my) {
  const double pos = std::clamp((R.y + R.h - my) / static_cast<double>(R.h), 0.0, 1.0);
  const double hz = StereoFrequency(pos);
  // May pass -1 or 1 when the pointer is outside the plot; StereoDifference clamps it.
  const double g = (mx - (R.x + R.w / 2)) / (R.w / 2.0);
  return {ReadoutHz(hz), NoteOf(hz, model.params.data()), BalanceText(StereoDifference(g))};
}

void StereoCursor(NVGcontext* vg, const Model& model, const Rect& R) {
  if (!PointerIn(model, R)) return;
  const float mx = model.mouseX, my = model.mouseY;
  const auto texts = StereoReadoutTexts(model, R, mx, my);
  nvgSave(vg);
  nvgIntersectScissor(vg, R.x, R.y, R.w, R.h);
  nvgBeginPath(vg);
  nvgMoveTo(vg, R.x, std::round(my) + 0.5f);
  nvgLineTo(vg, R.x + R.w, std::round(my) + 0.5f);
  nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 70));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  Marker(vg, mx, my);
  ReadoutBox(vg, R, mx, my,
             {{texts[0], "Rajdhani", 13, 0.6f, nvgRGBA(214, 216, 220, 255)},
              {texts[1], "Saira", 11, 0.8f, nvgRGBA(255, 183, 74, 255)},
              {texts[2], "Rajdhani", 11, 0.8f, nvgRGBA(140, 143, 149, 255)}});
  nvgRestore(vg);
}

void DrawStereoSpectrumModule(NVGcontext* vg, const Model& model, const Layout& l) {
  const Rect P = l.moduleRect[7], R = l.stereoPlot;
  const Rgb grid = model.colours.moduleColours[7][4];
  ModuleSurface(vg, P);
  Label(vg, P.x + 22, P.y + 23, "STEREO SPECTRUM", 13, nvgRGBA(140, 143, 149, 255), 2.4f, 0, "Saira");
  RoundRect(vg, R, 3);
  nvgFillColor(vg, nvgRGBA(14, 15, 18, 255));
  nvgFill(vg);
  nvgSave(vg);
  nvgIntersectScissor(vg, R.x, R.y, R.w, R.h);
  StereoCloudPicture(vg, model, R);
  // Ends the clip before the axes, whose labels lie outside R.
  nvgRestore(vg);
  StereoSpectrumAxes(vg, R, Colour(grid, 30), Colour(grid, 70), nvgRGBA(88, 91, 97, 255));
  StereoCursor(vg, model, R);
}

}  // namespace spectrum_ui
