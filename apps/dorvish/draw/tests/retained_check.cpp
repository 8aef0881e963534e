// Every frame the drawing tests draw is drawn again as the app draws it: into canvases that keep
// retained frames (painted only where a frame differs from the one before), one frame after the
// other and, in a second pair, skipping every other frame as the view skips a frame that would
// repeat the last. Each is compared pixel for pixel with the same frames painted whole.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "dorvish/meters.h"
#include "gallery.h"

namespace drawtest {
namespace {

// A canvas with copies of the pictures the Model points at: a picture's image belongs to the
// canvas that made it.
struct Window {
  NVGcontext* vg = nullptr;
  bool whole = false;  // paints every frame whole
  spectrum_ui::SpectrogramImage spectrogram;
  spectrum_ui::StereoCloudImage stereoCloud;
  spectrum_ui::GonioGlowImage gonio;
  spectrum_ui::PhaseHistoryImage phase;

  explicit Window(bool paintWhole) : whole(paintWhole) {
    std::string missing;
    vg = MakeCanvas(missing);
    if (vg) kv::canvas::setRetainedFrames(vg, true);
  }
  ~Window() {
    if (vg) nvgDeleteCanvas(vg);
  }

  // The picture as `from` holds it, with this canvas's image, made again for a new size.
  template <class T>
  static void Mirror(const T* from, T& to, bool sameSize) {
    const int32_t texture = to.texture;
    void* context = to.textureContext;
    to = *from;
    to.texture = texture;
    to.textureContext = context;
    if constexpr (requires { to.recreate; }) to.recreate = from->recreate || !sameSize;
  }

  void Draw(spectrum_ui::Model m) {
    if (m.spectrogram) {
      Mirror(m.spectrogram, spectrogram,
             spectrogram.columns == m.spectrogram->columns && spectrogram.rows == m.spectrogram->rows);
      m.spectrogram = &spectrogram;
    }
    if (m.stereoCloud) {
      Mirror(m.stereoCloud, stereoCloud,
             stereoCloud.width == m.stereoCloud->width && stereoCloud.height == m.stereoCloud->height);
      m.stereoCloud = &stereoCloud;
    }
    if (m.gonioImage) {
      Mirror(m.gonioImage, gonio, gonio.size == m.gonioImage->size);
      m.gonioImage = &gonio;
    }
    if (m.phaseImage) {
      Mirror(m.phaseImage, phase, true);
      m.phaseImage = &phase;
    }
    if (whole) kv::canvas::invalidateFrame(vg);
    nvgBeginFrame(vg, m.width, m.height, 1);
    spectrum_ui::Draw(vg, m);
    nvgEndFrame(vg);
  }

  std::vector<uint32_t> Pixels() const {
    const int w = kv::canvas::pixelWidth(vg), h = kv::canvas::pixelHeight(vg);
    std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const kv::canvas::Rgba p = kv::canvas::pixel(vg, x, y);
        out[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
            uint32_t(p.r) << 24 | uint32_t(p.g) << 16 | uint32_t(p.b) << 8 | p.a;
      }
    return out;
  }
};

struct Pair {
  Window kept{false}, whole{true};
  void Check(const spectrum_ui::Model& m, const char* what) {
    if (!kept.vg || !whole.vg) return;  // the faces are missing: the test itself skips
    kept.Draw(m);
    whole.Draw(m);
    const std::vector<uint32_t> a = kept.Pixels(), b = whole.Pixels();
    ASSERT_EQ(a.size(), b.size());
    const int w = kv::canvas::pixelWidth(kept.vg);
    int count = 0, x0 = w, y0 = 1 << 30, x1 = -1, y1 = -1;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) {
        ++count;
        const int x = static_cast<int>(i % static_cast<size_t>(w)), y = static_cast<int>(i / static_cast<size_t>(w));
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    EXPECT_EQ(count, 0) << what << ": a retained frame differs from the same frame painted whole within (" << x0
                        << "," << y0 << ")-(" << x1 << "," << y1 << ")";
  }
};

void CheckFrame(const spectrum_ui::Model& m) {
  static Pair everyFrame, everyOther;
  static bool skip = false;
  // What the test's own frame said of itself stays for the test to read.
  const bool usedTime = spectrum_ui::FrameUsedTime();
  everyFrame.Check(m, "frame after frame");
  if (!skip) everyOther.Check(m, "after a skipped frame");
  skip = !skip;
  spectrum_ui::FrameUsedTime() = usedTime;
}

const bool installed = (SetFrameCheck(CheckFrame), true);

}  // namespace
}  // namespace drawtest
