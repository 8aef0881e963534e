// The header tabs and menus, the settings pages, the colour editor and the About card, read
// through their rules and the canvas's recorded texts; hover and open states are set in the
// Model as the view's hit test would set them.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "brand/tracked.h"
#include "dorvish/pages.h"
#include "canvas_fixture.h"
#include "gallery.h"
#include "qrcodegen/qrcodegen.hpp"

using namespace spectrum_ui;

namespace {

class Pages : public drawtest::CanvasTest {};

// Alpha is left out. The tolerance of 0.003 is less than one 8-bit step (1/255 is about 0.0039),
// so colours that differ by a single step in red, green or blue do not match.
bool SameColour(NVGcolor a, NVGcolor b) {
  return std::fabs(a.r - b.r) < 0.003f && std::fabs(a.g - b.g) < 0.003f && std::fabs(a.b - b.b) < 0.003f;
}

// The shared start for the audio tests: an eight-channel device that is running without a notice
// or an error. Each test changes the one field it is about. The rates include 48000, which is also
// the stream rate, so a test can tell the selected rate from the others.
Model AudioModel() {
  Model m = drawtest::DefaultModel({0});
  m.settingsOpen = true;
  m.settingsModule = -1;
  m.settingsTab = 7;
  auto& a = m.audio;
  a.host = true;
  a.running = true;
  a.devices = {"Studio Interface 8", "Built-in Audio"};
  a.device = "Studio Interface 8";
  a.channels = 8;
  a.firstInput = 3;
  a.channelNames = {"Mic 1", "Mic 2", "Line 3", "Line 4", "Line 5", "Line 6", "ADAT 7", "ADAT 8"};
  a.streamRate = 48000;
  a.rates = {44100, 48000, 88200, 96000};
  a.clockNames = {"Internal", "Word Clock", "ADAT"};
  a.currentClock = 0;
  return m;
}

TEST(Header, LabelsIconsAndErrorTextsFollowTheirRules) {
  // k counts pairs from 0 and stands for channels 2k+1 and 2k+2. With 3 channels, pair 1 would be
  // 3/4, but channel 4 does not exist and the label falls back to "3". A mono device gives "1" in
  // the same way.
  struct Pair {
    int k, channels;
    const char* label;
  } pairs[] = {{0, 3, "1/2"}, {1, 3, "3"}, {3, 8, "7/8"}, {0, 1, "1"}};
  for (const Pair& p : pairs) EXPECT_EQ(PairLabel(p.k, p.channels), p.label);
  EXPECT_EQ(RateLabel(44100), "44.1");
  EXPECT_EQ(RateLabel(48000), "48");
  EXPECT_EQ(RateLabel(88200), "88.2");
  // A leading name that starts with RtApi is dropped up to the colon and space; the double colon
  // inside it does not end it. "RtApi: " stays as it is because cutting would leave an empty
  // message, and a prefix of another kind, as in "Device lost: ", belongs to the message.
  struct Error {
    const char* in;
    const char* out;
  } errors[] = {{"RtApiAlsa::probeDeviceOpen: device busy", "device busy"},
                {"RtApiPulse: x", "x"},
                {"RtApi: ", "RtApi: "},
                {"Device lost: unplugged", "Device lost: unplugged"}};
  for (const Error& e : errors) EXPECT_EQ(AudioErrorText(e.in), e.out) << e.in;
  // A quiet zone of four modules on each side adds 8 to the 25 of the code. 198 / 33 is exactly 6,
  // so the next line can check that plate and code fill the side with no rest.
  EXPECT_EQ(QrModuleSide(198, 25), 6);
  EXPECT_EQ((25 + 8) * QrModuleSide(198, 25), 198);
  // Seven modules are one more than the icon row holds. The row keeps the last six in tree order,
  // so order[0] is left out and order[1] comes first.
  ModuleLayout seven;
  for (int k : {0, 1, 2, 3, 4, 5, 6}) seven.Add(k);
  std::vector<int> order;
  ModuleLayout::Collect(seven.root, order);
  const std::vector<int> icons = PresetIcons(seven.root);
  ASSERT_EQ(icons.size(), 6u);
  EXPECT_EQ(icons.back(), order.back()) << "the last module in tree order is rightmost";
  EXPECT_EQ(icons.front(), order[1]);
  EXPECT_STREQ(LookName(9), "CLASSIC");
  EXPECT_STREQ(ColourRowLabel(22), "Out of phase");
}

TEST_F(Pages, TheDeviceNameIsCutOnWholeCharacters) {
  // The first two checks hold in whatever font is set: a width of 1 is too small for any text and
  // 1000 is ample for six letters. From the third on the result depends on glyph widths, so face
  // and size are set before measuring.
  nvgBeginFrame(vg, 100, 100, 1);
  EXPECT_EQ(FitDeviceName(vg, "USB", 1), "USB") << "three bytes are never cut";
  EXPECT_EQ(FitDeviceName(vg, "Studio", 1000), "Studio");
  nvgFontFace(vg, "Saira");
  nvgFontSize(vg, 12);
  // ASCII: the first cut drops four characters and adds the ellipsis.
  const std::string ascii = "Studio Interface";
  // The width limit is taken from the expected result itself, with half a pixel to spare for
  // rounding. The spacing of 0.6 has to agree with what FitDeviceName measures with, or the limit
  // would not fall between the first cut and the full name.
  const float first = sk_ui::TrackedWidth(vg, "Studio Inter\xE2\x80\xA6", 0.6f);
  EXPECT_EQ(FitDeviceName(vg, ascii, first + 0.5f), "Studio Inter\xE2\x80\xA6");
  // Two-byte letters: a cut inside one moves back to its start.
  const std::string name = "Ger\xC3\xA4t \xC3\xBC\xC3\xBC\xC3\xBC";
  for (float width : {10.f, 30.f, 50.f, 70.f}) {
    const std::string cut = FitDeviceName(vg, name, width);
    // Walks the result as UTF-8, one character per turn. It checks that the text is well formed
    // and not which length was chosen, so it does not depend on the exact glyph widths.
    size_t i = 0;
    while (i < cut.size()) {
      const unsigned char c = static_cast<unsigned char>(cut[i]);
      // The lead byte gives the length: below 0x80 one byte, below 0xE0 two, otherwise three.
      // Three is enough because the ellipsis is the longest character that can occur here.
      const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
      // This has to stop the test before the next line reads the continuation bytes, which would
      // otherwise run past the end of a text cut in the middle of a character.
      ASSERT_LE(i + len, cut.size()) << width;
      for (size_t k = 1; k < len; ++k) ASSERT_EQ(static_cast<unsigned char>(cut[i + k]) & 0xC0, 0x80) << width;
      i += len;
    }
  }
  nvgEndFrame(vg);
}

TEST_F(Pages, TheAddMenuMarksPlacedModulesAndCrossesTheHoveredOne) {
  // Modules 0 and 3 are placed. Row 3 is also hovered and row 0 is not, so one frame shows both
  // marks.
  Model m = drawtest::DefaultModel({0, 3});
  m.addMenuOpen = true;
  m.hoverKind = HitAddItem;
  m.hoverIndex = 3;
  const auto texts = Texts(m, "menu-add.png");
  for (int k = 0; k < 10; ++k) ASSERT_NE(drawtest::FindText(texts, ModuleInfoOf(k).name), nullptr) << k;
  ASSERT_NE(drawtest::FindText(texts, "Drag a module by its top edge to move it"), nullptr);
  const Layout l = ComputeLayout(m);
  // The hovered placed row shows the red cross where the check mark would be.
  const Rect& r3 = l.addRows[3];
  // Pixel reads the frame that Texts has just drawn, so the probe must come before the next frame.
  // The point is the middle of the cross, where its two strokes meet.
  const auto cross = Pixel(r3.x + r3.w - 20, r3.y + r3.h / 2);
  EXPECT_GT(cross.r, 150);
  EXPECT_LT(cross.g, 140);
  const Rect& r0 = l.addRows[0];
  // The probe is off the row's centre because a check mark has no stroke there; it aims at the
  // mark's lower part. Green and blue are summed since an antialiased stroke may not reach full
  // cyan.
  const auto check = Pixel(r0.x + r0.w - 21.5f, r0.y + r0.h / 2 + 2.5f);
  EXPECT_GT(check.g + check.b, 200) << "a cyan check on the placed SPECTRUM";
}

TEST_F(Pages, ThePresetMenuMarksTheCurrentPresetIgnoringCase) {
  Model m = drawtest::DefaultModel({0});
  m.presetMenuOpen = true;
  // Lower case on purpose: the menu entry is "MIXING", so a comparison that minds case would leave
  // it unmarked.
  m.presetName = "mixing";
  Preset mine;
  mine.name = "My Seven";
  for (int k : {0, 1, 2, 3, 4, 5, 6}) mine.layout.Add(k);
  m.presets = {mine};
  const auto texts = Texts(m, "menu-preset.png");
  const drawtest::Text* mixing = drawtest::FindText(texts, "MIXING");
  ASSERT_NE(mixing, nullptr);
  EXPECT_TRUE(SameColour(mixing->colour, kCyan));
  // The counter-check: an entry that is not current has another colour, so cyan is a mark and not
  // simply the colour of the whole list.
  const drawtest::Text* tracking = drawtest::FindText(texts, "TRACKING");
  ASSERT_NE(tracking, nullptr);
  EXPECT_FALSE(SameColour(tracking->colour, kCyan));
  ASSERT_NE(drawtest::FindText(texts, "MY SEVEN"), nullptr);
  ASSERT_NE(drawtest::FindText(texts, "SAVE CURRENT AS ..."), nullptr);
  EXPECT_EQ(drawtest::FindText(texts, "None saved yet"), nullptr);
  ASSERT_NE(drawtest::FindText(texts, "MIXING"), nullptr) << "the tab shows the current name upper-cased";
}

TEST_F(Pages, UpperCasingChangesAsciiLettersOnlyInAnyLocale) {
  // setlocale returns a pointer to storage that a later call may overwrite, so the name is copied
  // before the locale changes.
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  // German is tried when Turkish is not installed. A failed setlocale changes nothing, so the skip
  // has no locale to restore.
  if (!std::setlocale(LC_ALL, "tr_TR.UTF-8") && !std::setlocale(LC_ALL, "de_DE.UTF-8"))
    GTEST_SKIP() << "neither tr_TR.UTF-8 nor de_DE.UTF-8 is installed";
  Model m = drawtest::DefaultModel({0});
  m.presetName = "mix \xC3\xA4 i";
  const auto texts = Texts(m);
  // Restored before the assertion, because a failing ASSERT returns at once and would leave the
  // changed locale to the tests that follow.
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_NE(drawtest::FindText(texts, "MIX \xC3\xA4 I"), nullptr);
}

TEST_F(Pages, TheAudioTabShowsPairsRatesAndTheArrivingRate) {
  Model m = AudioModel();
  // 100 Hz above the nominal 48000, where 2 % is 960 Hz, so the 48 button counts as the arriving
  // rate. 44100 is 4000 Hz away and stays in its usual colour.
  m.audio.arrivalRate = 48100;
  m.hoverKind = HitInputChannels;
  m.hoverIndex = 2;
  const auto texts = Texts(m, "audio-input.png");
  // The same rate appears in two forms: "48" on its button and "48.0 kHz" as the stream's read-out
  // with one decimal. FindText is asked for each separately.
  for (const char* t : {"1/2", "3/4", "5/6", "7/8", "44.1", "48", "88.2", "96", "48.0 kHz", "CLOCK SOURCE",
                        "Word Clock", "Line 5  /  Line 6"})
    EXPECT_NE(drawtest::FindText(texts, t), nullptr) << t;
  const drawtest::Text* arriving = drawtest::FindText(texts, "48");
  ASSERT_NE(arriving, nullptr);
  EXPECT_TRUE(SameColour(arriving->colour, kAmber)) << "48,100 Hz lies within 2 % of 48 kHz";
  EXPECT_FALSE(SameColour(drawtest::FindText(texts, "44.1")->colour, kAmber));
  ASSERT_NE(drawtest::FindText(texts, "Samples arrive at about 48.1 kHz: the source runs at another rate."), nullptr);
}

TEST_F(Pages, TheAudioTabSaysWhenAChosenRateCouldNotBeOpened) {
  Model m = AudioModel();
  // The stream is still running and no error is set, so the notice has to appear by itself, word
  // for word and in amber.
  m.audio.notice = "96 kHz could not be opened: the stream runs at 48 kHz again.";
  const auto texts = Texts(m);
  const drawtest::Text* notice = drawtest::FindText(texts, m.audio.notice.c_str());
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(SameColour(notice->colour, kAmber));
}

TEST_F(Pages, AThreeChannelDeviceShowsTwoPairButtons) {
  Model m = AudioModel();
  // Three channels make one full pair and one single: "1/2" and "3". A "3/4" button would offer an
  // input the device does not have.
  m.audio.channels = 3;
  m.audio.channelNames = {"A", "B", ""};
  m.audio.firstInput = 1;
  const auto texts = Texts(m);
  EXPECT_NE(drawtest::FindText(texts, "1/2"), nullptr);
  EXPECT_NE(drawtest::FindText(texts, "3"), nullptr);
  EXPECT_EQ(drawtest::FindText(texts, "3/4"), nullptr);
  EXPECT_NE(drawtest::FindText(texts, "A  /  B"), nullptr);
}

TEST_F(Pages, AStoppedDeviceShowsTheErrorWithoutItsClassName) {
  Model m = AudioModel();
  m.audio.running = false;
  m.audio.error = "RtApiAlsa::probeDeviceOpen: error opening PCM device (hw:2,0), Device or resource busy.";
  const auto texts = Texts(m, "audio-error.png");
  ASSERT_NE(drawtest::FindText(texts, "NOT RUNNING"), nullptr);
  ASSERT_NE(drawtest::FindText(texts, "Audio is not running: pick an input device."), nullptr);
  // Searches for parts of the message, so the check holds even if the page breaks or shortens the
  // long text. One flag proves that the message itself arrived, the other that the prefix is gone.
  bool shown = false, prefixed = false;
  for (const auto& t : texts) {
    if (t.text.find("error opening PCM device") != std::string::npos) shown = true;
    if (t.text.find("RtApiAlsa") != std::string::npos) prefixed = true;
  }
  EXPECT_TRUE(shown);
  EXPECT_FALSE(prefixed);
}

TEST_F(Pages, TheAudioHintIsCutOnACharacterBoundary) {
  Model m = AudioModel();
  m.audio.noSignal = true;
  std::string longName;
  // 60 two-byte letters are 120 bytes. With the 15 bytes of "No signal from " the hint would have
  // at least 135, well over the 95 allowed, so it has to be cut somewhere within these letters.
  for (int i = 0; i < 60; ++i) longName += "\xC3\xA4";
  m.audio.clockNames = {"Internal", longName};
  m.audio.currentClock = 1;
  const auto texts = Texts(m);
  // Without this flag the test would pass when no hint is drawn, since the checks in the loop
  // would not run.
  bool found = false;
  for (const auto& t : texts)
    if (t.text.rfind("No signal from ", 0) == 0) {
      found = true;
      EXPECT_LE(t.text.size(), 95u);
      // 0xC3 is the first byte of each of these letters. A text that ends with it has lost the
      // second byte.
      EXPECT_NE(static_cast<unsigned char>(t.text.back()), 0xC3) << "no half character at the end";
    }
  EXPECT_TRUE(found);
}

TEST_F(Pages, TheRemoteTabDrawsTheQrPlateAndTheAddress) {
  Model m = drawtest::DefaultModel({0});
  m.settingsOpen = true;
  m.settingsTab = 6;
  m.remote.shown = true;
  m.remote.running = true;
  m.remote.port = 8470;
  m.remote.address = "192.168.1.20";
  m.remote.hostName = "studio.local";
  m.remote.displays = 2;
  // The code the view makes for this address: 25 modules a side at level MEDIUM.
  const qrcodegen::QrCode qr = qrcodegen::QrCode::encodeText(m.remote.Url().c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
  ASSERT_EQ(qr.getSize(), 25);
  // The modules are stored row by row. getModule takes x before y, so the inner index j goes
  // first.
  m.qrSize = qr.getSize();
  for (int i = 0; i < m.qrSize; ++i)
    for (int j = 0; j < m.qrSize; ++j) m.qrModules.push_back(qr.getModule(j, i));
  const auto texts = Texts(m, "remote.png");
  ASSERT_NE(drawtest::FindText(texts, "http://192.168.1.20:8470"), nullptr);
  ASSERT_NE(drawtest::FindText(texts, "or http://studio.local:8470"), nullptr);
  ASSERT_NE(drawtest::FindText(texts, "2 displays connected"), nullptr);
  const Layout l = ComputeLayout(m);
  const Rect& q = l.qrArea;
  const float c = static_cast<float>(QrModuleSide(std::min(q.w, q.h), 25));
  // The quiet zone is four modules wide: 2 modules in is the middle of the border, and 4.5 is the
  // centre of the code's first module. With a module side of 6 these are 12 and 27 pixels from the
  // corner.
  const auto plate = Pixel(q.x + 2 * c, q.y + 2 * c), dark = Pixel(q.x + 4.5f * c, q.y + 4.5f * c);
  EXPECT_GT(plate.r, 230) << "the quiet zone is the light plate";
  EXPECT_LT(dark.r, 30) << "the finder's corner module is dark";
  m.remote.displays = 1;
  EXPECT_NE(drawtest::FindText(Texts(m), "1 display connected"), nullptr);
  // The remaining fields keep their values, so port, address and code are still in the Model; the
  // page must show the off state in spite of them.
  m.remote.shown = false;
  m.remote.running = false;
  const auto off = Texts(m);
  EXPECT_NE(drawtest::FindText(off, "OFF"), nullptr);
  EXPECT_NE(drawtest::FindText(off, "TURN ON TO SHOW THE CODE"), nullptr);
}

TEST_F(Pages, ModulePagesShowTheirWidgetsAndColours) {
  Model m = drawtest::DefaultModel({0, 3});
  m.settingsOpen = true;
  m.settingsModule = 3;
  auto texts = Texts(m, "settings-level.png");
  EXPECT_NE(drawtest::FindText(texts, "LEVEL / SURROUND"), nullptr);
  EXPECT_NE(drawtest::FindText(texts, "DEFAULTS"), nullptr);
  m.settingsModule = 0;
  texts = Texts(m, "settings-spectrum.png");
  EXPECT_NE(drawtest::FindText(texts, "ANALYSIS"), nullptr);
  EXPECT_NE(drawtest::FindText(texts, "DISPLAY"), nullptr);
  m.colourEditor = true;
  m.colourPage = 0;
  // The picker's position and the stored colour disagree on purpose. Hue 0.5, saturation 0.8 and
  // value 0.9 would be a cyan near #2EE6E6, so the expected "#FF0000" shows that the field reads
  // the module's stored colour.
  m.pickerSlot = 1;
  m.pickerHue = 0.5f;
  m.pickerSaturation = 0.8f;
  m.pickerValue = 0.9f;
  m.colours.moduleColours[0][1] = Rgb{255, 0, 0};
  texts = Texts(m, "colours-spectrum.png");
  for (const char* t : {"LOOK", "COLOURS", "CUSTOM  R / SIDE", "MY COLOURS", "+ OWN COLOURS", "RESET TO THEME", "#FF0000"})
    EXPECT_NE(drawtest::FindText(texts, t), nullptr) << t;
  // The vintage look for this one module replaces the colour list with its detail switches, so "MY
  // COLOURS" has to vanish while the editor stays open.
  m.colours.moduleSkin[0] = 1;
  texts = Texts(m, "colours-vintage.png");
  for (const char* t : {"VINTAGE DETAILS", "NORMAL DETAILS", "Lamp flicker"})
    EXPECT_NE(drawtest::FindText(texts, t), nullptr) << t;
  EXPECT_EQ(drawtest::FindText(texts, "MY COLOURS"), nullptr);
  m.colours.moduleSkin[0] = -1;
  // Module 4 has no colours of its own to edit. The page says so, and with nothing to reset the
  // reset button is absent too.
  m.settingsModule = 4;
  m.colourEditor = true;
  texts = Texts(m);
  EXPECT_NE(drawtest::FindText(texts, "This module takes its colours from the look above."), nullptr);
  EXPECT_EQ(drawtest::FindText(texts, "RESET TO THEME"), nullptr);
}

TEST_F(Pages, TheAboutCardNamesVersionBuildAndPlatform) {
  Model m = drawtest::DefaultModel({0});
  m.settingsOpen = true;
  m.aboutOpen = true;
  m.wrapper = "Standalone";
  m.hoverKind = HitAboutMail;
  const auto texts = Texts(m, "about.png");
  for (const char* t : {"KELVANE", "Dorvish", "AUDIO ANALYZER", "Version 1.11", "Build Dec 17 2026",
                        "kelvane.audio", "support@kelvane.audio", "\xC2\xA9 2026 Kelvane Audio. All rights reserved.",
                        "CLICK ANYWHERE TO CLOSE"})
    EXPECT_NE(drawtest::FindText(texts, t), nullptr) << t;
  // The platform is searched for as part of a text because it may share its line with other words.
  // The same pass checks each text on the card for placeholders.
  bool linux = false;
  for (const auto& t : texts) {
    if (t.text.find("Linux") != std::string::npos) linux = true;
    // Placeholders never reach the user.
    for (const char* placeholder : {"example", "Notice line", "Copyright holder"})
      EXPECT_EQ(t.text.find(placeholder), std::string::npos) << t.text;
  }
  EXPECT_TRUE(linux);
  // With no build date the whole line goes; a bare "Build " must not remain.
  m.buildDate.clear();
  for (const auto& t : Texts(m)) EXPECT_EQ(t.text.rfind("Build ", 0), std::string::npos);
}

TEST_F(Pages, TheHeaderTabsShowPresetInputAndAdd) {
  Model m = drawtest::DefaultModel({0, 1});
  m.audio.host = true;
  m.audio.running = true;
  m.audio.device = "Studio Interface 8";
  m.audio.streamRate = 44100;
  const auto texts = Texts(m);
  EXPECT_NE(drawtest::FindText(texts, "MODULE"), nullptr);
  EXPECT_NE(drawtest::FindText(texts, "PRESETS"), nullptr);
  EXPECT_NE(drawtest::FindText(texts, "44.1 kHz"), nullptr);
  EXPECT_NE(drawtest::FindText(texts, "CURVE"), nullptr);
  // The device name and the stream rate stay set, so the rate disappears because of the running
  // flag alone.
  m.audio.running = false;
  EXPECT_EQ(drawtest::FindText(Texts(m), "44.1 kHz"), nullptr) << "no rate while stopped";
}

}  // namespace
