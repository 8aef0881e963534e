/*
 * Builds the canvas, models and signals the drawing tests run on, and turns a drawn frame into
 * texts that can be searched. Each Player step makes samples, feeds the meter core, refreshes its
 * snapshot when one is due and updates the Model, which then points at displays owned by the
 * Player. ReadMeters reads that snapshot, so it belongs after a step, and Frame draws what the
 * Model holds by then. Time is counted in samples and steps and the noise starts from a fixed
 * seed, so no clock affects the input.
 */
#include "gallery.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "dorvish/params.h"

namespace drawtest {

// On success the caller owns the canvas and missing is left untouched. At the first face that
// fails to load, its path goes into missing and the canvas is freed here, so a null result leaves
// nothing to clean up.
NVGcontext* MakeCanvas(std::string& missing) {
  NVGcontext* vg = nvgCreateCanvas(NVG_ANTIALIAS);
  const std::string dir = std::string(KV_SOURCE_DIR) + "/third_party/fonts/";
  const char* faces[4][2] = {{"Michroma", "Michroma-Regular.ttf"},
                             {"Saira", "Saira-Medium.ttf"},
                             {"Rajdhani", "Rajdhani-SemiBold.ttf"},
                             {"PermanentMarker", "PermanentMarker-Regular.ttf"}};
  for (const auto& f : faces)
    if (nvgCreateFont(vg, f[0], (dir + f[1]).c_str()) < 0) {
      missing = dir + f[1];
      nvgDeleteCanvas(vg);
      return nullptr;
    }
  return vg;
}

spectrum_ui::Model DefaultModel(const std::vector<int>& modules) {
  spectrum_ui::Model m;
  for (int i = 0; i < spectrum_ui::kParamCount; ++i) m.params[i] = spectrum::ParamDefOf(i).defaultValue;
  spectrum_ui::ModuleLayout layout;
  for (int k : modules) layout.Add(k);
  m.layout = layout;
  m.layout.maximised = -1;
  // A fixed text, so that nothing drawn from it changes from one build to the next.
  m.buildDate = "Dec 17 2026";
  return m;
}

Player::Player(Signal s, spectrum_ui::Model& m) : signal(s), model(m) {
  // The setting is rounded and held to 0 to 3, which gives 4096, 8192, 16384 or 32768 points; a
  // setting of 2 gives 16384. It is read just here, so a later change of the parameter doesn't
  // reach the core.
  core.fftSize = 4096ull << std::clamp(static_cast<int>(std::lround(model.params[4])), 0, 3);
  core.prepareFft();
  if (signal == Signal::Surround51) surround.reset(1, 48000);
}

// Writes interleaved pairs, so lr must hold 2 * frames floats. The sample count runs on between
// calls, which keeps the tones continuous from step to step.
void Player::Generate(float* lr, int frames) {
  auto white = [&] {
    // The generator relies on unsigned wrap-around. The upper 24 bits fit a float exactly and are
    // scaled to the range from -1 up to, but not including, 1.
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 2 - 1;
  };
  // Three-pole pink approximation; each channel its own state.
  auto pinkOf = [&](int c, float w) {
    double* b = pink[c];
    b[0] = 0.99765 * b[0] + w * 0.0990460;
    b[1] = 0.96300 * b[1] + w * 0.2965164;
    b[2] = 0.57000 * b[2] + w * 1.0526913;
    return static_cast<float>(b[0] + b[1] + b[2] + w * 0.1848);
  };
  const double kTwoPi = 6.283185307179586;
  for (int i = 0; i < frames; ++i, ++sample) {
    const double t = static_cast<double>(sample) / 48000;
    float l = 0, r = 0;
    switch (signal) {
      case Signal::Tone:
        l = r = static_cast<float>(std::pow(10.0, -18 / 20.0) * std::sin(kTwoPi * 1000 * t));
        break;
      case Signal::Noise: {
        const float common = pinkOf(0, white()), own = pinkOf(1, white());
        // About -20 dBFS RMS; correlation near 0.7.
        l = 0.05f * (0.8f * common + 0.6f * own);
        r = 0.05f * (0.8f * common - 0.6f * own);
        break;
      }
      case Signal::Surround51:  // generated in Step, six channels at once
      case Signal::Silence:
      case Signal::SilenceInBlocks:
        break;
      case Signal::TwoTones:
      case Signal::TonesInBlocks:
        // The phase repeats every 200 samples, and 48000 / 200 is 240 Hz. Tripling the count gives
        // 720 Hz. Reducing the integer count first makes each period repeat exactly.
        l = static_cast<float>(0.2 * std::sin(kTwoPi * static_cast<double>(sample % 200) / 200));
        r = static_cast<float>(0.2 * std::sin(kTwoPi * static_cast<double>((3 * sample) % 200) / 200));
        break;
      case Signal::Wide: {
        const float a = white() * 0.1f, b = white() * 0.1f;
        // R carries 200-400 Hz with inverted polarity: two tones stand in for the band.
        const float band = static_cast<float>(0.2 * std::sin(kTwoPi * 250 * t) + 0.2 * std::sin(kTwoPi * 330 * t));
        // The two noises are independent, while the band enters with opposite signs and so cancels
        // in the sum of left and right.
        l = a + band;
        r = b - band;
        break;
      }
    }
    lr[2 * i] = l;
    lr[2 * i + 1] = r;
  }
}

void Player::Step() {
  const int frames = 800 * framesPerStep;  // 1/60 s at 48 kHz a frame
  std::vector<float> samples(2 * static_cast<size_t>(frames));
  float* buf = samples.data();
  if (signal == Signal::Surround51) {
    std::vector<float> six(6 * static_cast<size_t>(frames));
    const double kTwoPi = 6.283185307179586;
    for (int i = 0; i < frames; ++i, ++sample) {
      const double t = static_cast<double>(sample) / 48000;
      for (int c = 0; c < 6; ++c)
        six[6 * i + c] = static_cast<float>(std::pow(10.0, kSurroundTones[c][1] / 20) *
                                            std::sin(kTwoPi * kSurroundTones[c][0] * t));
      buf[2 * i] = six[6 * i];
      buf[2 * i + 1] = six[6 * i + 1];
    }
    core.process(buf, frames);
    surround.process(six.data(), frames);
  } else if (signal == Signal::TonesInBlocks || signal == Signal::SilenceInBlocks) {
    constexpr size_t kPeriod = 1024, kChunk = 256;  // the worker feeds the core 256 frames at a time
    Generate(buf, frames);
    // Steps and periods don't line up, so the remainder is carried over. With 800 frames a step,
    // the first step completes no period, the second reaches 1600 and leaves 576, the third leaves
    // 352, the fourth 128, and the fifth again completes none. On such steps the previous snapshot
    // stays in use.
    period.insert(period.end(), buf, buf + 2 * frames);
    while (period.size() >= 2 * kPeriod) {
      for (size_t at = 0; at < kPeriod; at += kChunk) core.process(period.data() + 2 * at, kChunk);
      core.snapshot(snapshot);
      period.erase(period.begin(), period.begin() + 2 * kPeriod);
    }
  } else {
    Generate(buf, frames);
    core.process(buf, frames);
  }
  if (signal != Signal::TonesInBlocks && signal != Signal::SilenceInBlocks) core.snapshot(snapshot);
  if (signal == Signal::Surround51) {
    // The stereo core heard just the first two channels, so its loudness readings are replaced by
    // those of all six. This has to follow the core's snapshot above.
    snapshot.surround = surround.snapshot();
    snapshot.momentary = snapshot.surround.momentary;
    snapshot.shortTerm = snapshot.surround.shortTerm;
    snapshot.integrated = snapshot.surround.integrated;
    snapshot.loudnessRange = snapshot.surround.loudnessRange;
  }
  const double dt = StepSeconds();
  model.now += dt;
  model.sampleRate = snapshot.sampleRate;
  model.analysisValid = snapshot.valid;
  historyClock += dt;
  // The history takes a point every 0.1 s whatever the step length. At four frames a step, two
  // steps make 0.133 s, so one point is added and 0.033 s is carried on. The lock ends with each
  // pass, before ReadLoudness is handed the same mutex.
  while (historyClock >= 0.1) {
    historyClock -= 0.1;
    std::lock_guard<std::mutex> lock(historyMutex);
    history.add(snapshot.momentary, snapshot.shortTerm);
  }
  const spectrum_ui::Layout l = spectrum_ui::ComputeLayout(model);
  const double* params = model.params.data();
  // Has to come before the updates below, which would otherwise reuse what was kept from the last
  // step.
  if (keepNothing) {
    for (spectrum::SpectrumDisplay* d : {&display, &spectrogramDisplay, &stereoDisplay}) d->ForgetKept();
    spectrogram.ForgetKept();
    stereoCloud.ForgetKept();
  }
  spectrum_ui::ReadLoudness(model.loudness, snapshot, params, l.loudnessGraph.w, historyMutex, history);
  spectrum_ui::ReadVu(model, snapshot, dt, params);
  display.update(snapshot, spectrum_ui::SpectrumSettings(params), spectrum_ui::SpectrumColumns(l.spectrumPlot.w), dt);
  model.spectrum = &display;
  auto placed = [&](int m) { return spectrum_ui::ModuleLayout::Find(model.layout.root, m) != nullptr; };
  auto picture = [&](int module, const spectrum_ui::Rect& plot) {
    spectrum_ui::PictureView view;
    view.plot = plot;
    view.scale = screenScale;
    view.vintage = model.colours.Skin(module) == 1;
    view.colours.slots = model.colours.moduleColours[module].data();
    return view;
  };
  if (placed(6))
    spectrum_ui::UpdateSpectrogram(spectrogram, spectrogramDisplay, spectrogramRow, snapshot, dt, params,
                                   picture(6, l.spectrogramPlot));
  if (placed(7))
    spectrum_ui::UpdateStereoCloud(stereoCloud, stereoDisplay, snapshot, dt, params, picture(7, l.stereoPlot));
  // Set even when the modules aren't placed, though the pictures are updated just while they are.
  model.spectrogram = &spectrogram;
  model.stereoCloud = &stereoCloud;
}

// Rounds to whole steps: 5 seconds make 300 steps at one frame each, or 75 at four.
void Player::Play(double seconds) {
  for (int i = 0; i < static_cast<int>(std::lround(seconds * 60 / framesPerStep)); ++i) Step();
}

namespace {
FrameCheck gFrameCheck = nullptr;
}

void SetFrameCheck(FrameCheck check) { gFrameCheck = check; }

void Frame(NVGcontext* vg, const spectrum_ui::Model& model, const std::string& path) {
  nvgBeginFrame(vg, model.width, model.height, 1);
  spectrum_ui::Draw(vg, model);
  // NanoVG renders its queued drawing when the frame ends, so the picture can be written only
  // after this.
  nvgEndFrame(vg);
  if (!path.empty()) {
    std::string error;
    kv::canvas::writePng(vg, path, error);
  }
  if (gFrameCheck) gFrameCheck(model);
}

std::string GalleryPath(const std::string& name) {
  const std::string dir = std::string(KV_BINARY_DIR) + "/test-artifacts/kv-dorvish/gallery";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir + "/" + name;
}

// A call joins the text before it when face, size, colour and y match exactly and it starts less
// than 6 pixels from where the last call ended. After a character at x 18 with width 8, one at
// 27.5 joins and one at 40 starts a new text. The joined text keeps the position of its first
// character.
std::vector<Text> JoinTexts(const std::vector<kv::canvas::DrawnText>& drawn) {
  std::vector<Text> out;
  float end = 0;
  for (const auto& d : drawn) {
    const bool same = !out.empty() && out.back().y == d.y && out.back().face == d.face &&
                      out.back().size == d.size && std::fabs(d.x - end) < 6 &&
                      out.back().colour.r == d.colour.r && out.back().colour.g == d.colour.g &&
                      out.back().colour.b == d.colour.b && out.back().colour.a == d.colour.a;
    if (same) {
      out.back().text += d.text;
    } else {
      out.push_back({d.text, d.x, d.y, d.face, d.size, d.colour});
    }
    end = d.x + d.width;
  }
  return out;
}

// Matches the whole text and returns the first hit. The pointer leads into the vector passed in,
// so it is valid just as long as that vector lives unchanged.
const Text* FindText(const std::vector<Text>& texts, const std::string& text) {
  for (const Text& t : texts)
    if (t.text == text) return &t;
  return nullptr;
}

void ReadMeters(spectrum_ui::Model& m, const Player& player, spectrum_ui::MeterCarry& carry,
                spectrum_ui::GonioGlowImage& glow, spectrum::PhaseMeter& phase) {
  using spectrum_ui::ModuleLayout;
  const spectrum_ui::Layout l = spectrum_ui::ComputeLayout(m);
  spectrum_ui::MeterView view;
  view.scopeShown = ModuleLayout::Find(m.layout.root, 5) != nullptr;
  view.gonioShown = ModuleLayout::Find(m.layout.root, 4) != nullptr;
  view.gonioRect = l.moduleRect[4];
  view.gonioVintage = m.colours.Skin(4) == 1;
  if (player.keepNothing) glow.ForgetKept();
  spectrum_ui::ReadMeterData(m.meters, m, carry, glow, player.snapshot, player.StepSeconds(), m.params.data(), view);
  // Runs after ReadMeterData because both work on the same carry.
  if (ModuleLayout::Find(m.layout.root, 9)) spectrum_ui::UpdatePhase(phase, carry, player.snapshot, m.params.data());
}

}  // namespace drawtest
