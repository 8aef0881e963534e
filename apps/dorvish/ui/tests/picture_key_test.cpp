// The picture key: every field the drawing reads moves it, and the frame time alone does not.
#include <gtest/gtest.h>

#include <functional>

#include "dorvish/model.h"

using namespace spectrum_ui;

namespace {

// The change is a std::function because some cases capture the picture objects by reference, which
// a plain function pointer cannot do.
struct Case {
  const char* field;
  std::function<void(Model&)> change;
};

TEST(PictureKey, EveryFieldTheDrawingReadsChangesIt) {
  // The pictures live outside the Model, which holds bare pointers to them, so they are declared
  // first and outlive each model. They get a size up front so that the changes below, such as
  // curve point 3 or cloud cell 5, hit existing elements.
  spectrum::SpectrumDisplay spectrum;
  spectrum.curves[0].assign(8, -200);
  spectrum.curves[1].assign(8, -200);
  spectrum.peakHold.assign(8, -200);
  spectrum::PhaseMeter phase;
  GonioGlowImage gonio;
  SpectrogramImage spectrogram;
  spectrogram.Resize(4, 4);
  StereoCloudImage cloud;
  cloud.SetGlow(true, RgbOf(0x3EE8F2), RgbOf(0xFFB74A));
  cloud.Resize(4, 4);
  // Makes a fresh Model each time, but around the same picture objects. A change to a picture
  // therefore stays for all later cases, while a change to the Model is gone with it.
  auto base = [&] {
    Model m;
    m.spectrum = &spectrum;
    m.phase = &phase;
    m.gonioImage = &gonio;
    m.spectrogram = &spectrogram;
    m.stereoCloud = &cloud;
    return m;
  };
  // A field joins this table when the drawing starts to read it; if the key missed it, a changed
  // picture would look unchanged. Each new value has to differ from what base() gives, or the case
  // could not fail for the right reason. Cases on pixels and curves leave the Model alone and
  // prove that the key looks through the pointers at their contents.
  const Case cases[] = {
      {"width", [](Model& m) { m.width = 1200; }},
      {"a parameter", [](Model& m) { m.params[47] = 12; }},
      {"the sample rate", [](Model& m) { m.sampleRate = 44100; }},
      {"the dropped count", [](Model& m) { m.dropped = 3; }},
      {"the hover hit", [](Model& m) { m.hoverKind = HitGear; }},
      {"the pointer", [](Model& m) { m.mouseX = 3; }},
      {"the settings page", [](Model& m) { m.settingsOpen = true; }},
      {"a module colour", [](Model& m) { m.colours.moduleColours[3][7] = Rgb{1, 2, 3}; }},
      {"a module look", [](Model& m) { m.colours.moduleSkin[2] = 1; }},
      {"the surface light", [](Model& m) { m.colours.surfaceLight = false; }},
      {"the picker", [](Model& m) { m.pickerHue = 0.5f; }},
      {"the layout", [](Model& m) { m.layout.Add(4); }},
      {"a dragged module", [](Model& m) { m.dragModule = 2; }},
      {"the add menu", [](Model& m) { m.addMenuOpen = true; }},
      {"a user preset", [](Model& m) { m.presets.push_back(Preset{"Mine", {}, {}}); }},
      {"a saved colour set", [](Model& m) { m.savedColours.push_back(SavedColours{"Set", 1, {}}); }},
      {"the remote address", [](Model& m) { m.remote.address = "10.0.0.2"; }},
      {"the QR code", [](Model& m) { m.qrModules = {true, false, true, true}; }},
      {"the input device", [](Model& m) { m.audio.device = "USB"; }},
      {"the no-signal state", [](Model& m) { m.audio.noSignal = true; }},
      {"the rate notice", [](Model& m) { m.audio.notice = "96 KHZ COULD NOT BE SET"; }},
      {"a VU value", [](Model& m) { m.vuValue[1] = -3; }},
      {"a surround level", [](Model& m) { m.surroundRms[5] = -20; }},
      {"the momentary loudness", [](Model& m) { m.loudness.momentary = -14; }},
      {"the loudness history", [](Model& m) { m.loudness.history.momentary.push_back(-20); }},
      {"the scope trace", [](Model& m) { m.meters.scopeL.push_back(0.5f); }},
      {"a goniometer frame", [](Model& m) { m.meters.gonioFrames.push_back({0.1f, 0.2f}); }},
      {"the spectrum curve", [&](Model&) { spectrum.curves[0][3] = -50; }},
      {"the spectrum's peak hold", [&](Model&) { spectrum.peakHold[5] = -40; }},
      {"the phase history, PHASE CORRELATION placed", [&](Model& m) {
         m.layout.Add(9);
         // Placing module 9 already moves the key through the layout, which would satisfy the
         // outer check by itself. Taking a second key here isolates the effect of historyRow.
         const uint64_t placed = PictureKey(m);
         phase.historyRow = 7;
         EXPECT_NE(PictureKey(m), placed) << "the phase history";
       }},
      {"the spectrogram's pixels", [&](Model&) { spectrogram.Colour(1, 2); }},
      {"the spectrogram's scroll", [&](Model&) { spectrogram.writeColumn = 3; }},
      {"the stereo cloud's pixels", [&](Model&) { cloud.energy[5] = 1, cloud.Recolour(); }},
      {"the goniometer glow", [&](Model&) { gonio.Resize(64); }},
      {"a picture pointer", [](Model& m) { m.spectrogram = nullptr; }},
  };
  for (const Case& c : cases) {
    Model m = base();
    // Taken anew in each round, because earlier cases have left their marks on the shared
    // pictures.
    const uint64_t before = PictureKey(m);
    EXPECT_EQ(PictureKey(m), before) << "the key is a function of what it reads";
    c.change(m);
    EXPECT_NE(PictureKey(m), before) << c.field;
  }
  Model m = base();
  const uint64_t before = PictureKey(m);
  // If the time went into the key, two otherwise equal frames would never compare as equal.
  m.now += 1;
  EXPECT_EQ(PictureKey(m), before) << "the frame time is the drawing's to report";
}

}  // namespace
