// Draw-test rig: a canvas with the app's four faces, Models with default parameters, and
// generated signals played through the meter core and the display state at 60 frames a second
// (no worker thread, so every run draws the same frames).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dorvish/display.h"
#include "dorvish/draw.h"
#include "dorvish/history.h"
#include "dorvish/meter.h"

namespace drawtest {

// Creates a canvas and loads the faces; empty when a face file is missing.
NVGcontext* MakeCanvas(std::string& missing);

// A Model of 1100 x 640 with every parameter at its default and the given modules placed.
spectrum_ui::Model DefaultModel(const std::vector<int>& modules);

// "tone": 1 kHz sine at -18 dBFS peak on both channels; "noise": partly correlated pink noise
// near -20 dBFS RMS; "wide": noise with 200-400 Hz inverted in R; "5.1": one tone per channel of
// a 5.1 stream at its own level (the stereo modules see front L and R); "two tones": a 240 Hz
// sine in L and 720 Hz in R at 0.2 peak, from a table of 200 samples (JACK's simple client);
// "tones in blocks": the same, analysed as the app's worker does over JACK with 1024-frame
// periods (a Snapshot after each full period, so not on every frame, and the transform's window
// lands on another phase of the tones each time); "silence": zeros, an input that stopped;
// "silence in blocks": zeros analysed as "tones in blocks" are, a live JACK input with nothing
// connected.
enum class Signal { Tone, Noise, Wide, Surround51, TwoTones, TonesInBlocks, Silence, SilenceInBlocks };
// Frequency and peak level (dBFS) of each channel's tone in "5.1": L, R, C, LFE, Ls, Rs.
inline constexpr double kSurroundTones[6][2] = {{500, -12}, {700, -15}, {1000, -18}, {60, -24}, {1500, -21}, {2500, -27}};

// Plays a signal into a Model frame by frame, as the view's frame step does.
class Player {
 public:
  Player(Signal signal, spectrum_ui::Model& model);
  // Advances one step (framesPerStep frames of 1/60 s of audio) and refreshes the display state
  // of the Model.
  void Step();
  void Play(double seconds);
  // Plays another signal from the next frame on, the meters keeping what they measured.
  void Switch(Signal next) { signal = next; }
  spectrum::Snapshot snapshot;
  // The pictures, fed while their modules are placed, as the view's frame step does.
  spectrum_ui::SpectrogramImage spectrogram;
  spectrum_ui::StereoCloudImage stereoCloud;
  float screenScale = 1;
  // Whether every step throws away what its records keep to spare work at rest (ForgetKept)
  // before it runs, so that it works everything out anew.
  bool keepNothing = false;
  // Frames of 1/60 s a step covers: 4 for a window that rests, ticking at a quarter of its rate.
  int framesPerStep = 1;
  double StepSeconds() const { return framesPerStep / 60.0; }

 private:
  void Generate(float* lr, int frames);
  Signal signal;
  spectrum_ui::Model& model;
  spectrum::MeterCore core{48000};
  spectrum::SurroundMeter surround;
  spectrum::SpectrumDisplay display, spectrogramDisplay, stereoDisplay;
  std::vector<float> spectrogramRow;
  spectrum::LoudnessHistory history;
  std::mutex historyMutex;
  double historyClock = 0;
  uint64_t sample = 0;
  std::vector<float> period;  // "tones in blocks": what has come of the current period
  uint32_t seed = 12345;
  double pink[2][3] = {};
};

// The view's frame step after the player's: meters, goniometer and scope frames for the placed
// modules (the goniometer as module 4's look draws it), and the phase meter when placed; the
// glow keeps nothing when the player keeps nothing.
void ReadMeters(spectrum_ui::Model& m, const Player& player, spectrum_ui::MeterCarry& carry,
                spectrum_ui::GonioGlowImage& glow, spectrum::PhaseMeter& phase);

// Draws one frame of the Model at 1100 x 640; writes it to path when path is not empty. Each
// frame is then handed to the frame check, when a test binary installs one.
void Frame(NVGcontext* vg, const spectrum_ui::Model& model, const std::string& path = "");
using FrameCheck = void (*)(const spectrum_ui::Model& model);
void SetFrameCheck(FrameCheck check);
// The gallery folder, created on first use.
std::string GalleryPath(const std::string& name);

// Texts of the frame joined from the per-character calls of the tracked text routine.
struct Text {
  std::string text;
  float x = 0, y = 0;
  std::string face;
  float size = 0;
  NVGcolor colour;
};
std::vector<Text> JoinTexts(const std::vector<kv::canvas::DrawnText>& drawn);
const Text* FindText(const std::vector<Text>& texts, const std::string& text);

}  // namespace drawtest
