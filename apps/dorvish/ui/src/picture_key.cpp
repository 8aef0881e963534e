// The digest of everything the drawing reads, so the view can tell a frame that would repeat the
// one on screen.
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "dorvish/model.h"
#include "kv/digest.h"

namespace spectrum_ui {

namespace {

// Binds a record whole and folds every name it binds, in one step: a field added to the record
// fails the build here (the binding's count) until it is named, and no name is bound unfolded.
#define DORVISH_FOLD_WHOLE(Type, ...)   \
  Digest& add(const Type& record) {     \
    const auto& [__VA_ARGS__] = record; \
    return all(__VA_ARGS__);            \
  }

// The model's values and containers, folded through the suite's digest.
class Digest {
 public:
  Digest& bytes(const void* data, size_t n) {
    if (n < kLanes * 8 * 8) {
      key.add(data, n);
      return *this;
    }
    // A long run (a scope trace, the phase history) is folded in four lanes, word k into lane
    // k mod 4, each step invertible as the digest's own: any one changed word still changes its
    // lane and so the key, and the lanes' multiplies overlap instead of waiting on each other.
    const auto* p = static_cast<const unsigned char*>(data);
    uint64_t a = 0x9e3779b97f4a7c15ull, b = 0xbf58476d1ce4e5b9ull, c = 0x94d049bb133111ebull, d = 0x2545f4914f6cdd1dull;
    size_t i = 0;
    for (; i + kLanes * 8 <= n; i += kLanes * 8) {
      a = Fold(a, p + i);
      b = Fold(b, p + i + 8);
      c = Fold(c, p + i + 16);
      d = Fold(d, p + i + 24);
    }
    key.add(n);
    for (uint64_t lane : {a, b, c, d}) key.add(lane);
    key.add(p + i, n - i);
    return *this;
  }
  template <class... T>
  Digest& all(const T&... values) {
    (add(values), ...);
    return *this;
  }
  template <class T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T>
  Digest& add(T v) {
    return bytes(&v, sizeof v);
  }
  template <class T, size_t N>
  Digest& add(const T (&a)[N]) {
    for (const T& v : a) add(v);
    return *this;
  }
  template <class T, size_t N>
  Digest& add(const std::array<T, N>& a) {
    for (const T& v : a) add(v);
    return *this;
  }
  template <class T>
  Digest& add(const std::vector<T>& v) {
    add(v.size());
    if constexpr (std::is_arithmetic_v<T>) {
      bytes(v.data(), v.size() * sizeof(T));
    } else {
      for (const T& x : v) add(x);
    }
    return *this;
  }
  Digest& add(const std::vector<bool>& v) {
    add(v.size());
    uint64_t word = 0;
    for (size_t i = 0; i < v.size(); ++i) {
      word = (word << 1) | (v[i] ? 1 : 0);
      if (i % 64 == 63) bytes(&word, sizeof word), word = 0;
    }
    return add(word);
  }
  Digest& add(const std::string& s) { return add(s.size()).bytes(s.data(), s.size()); }
  Digest& add(const char* s) { return add(std::string(s ? s : "")); }
  template <class A, class B>
  Digest& add(const std::pair<A, B>& p) {
    return add(p.first).add(p.second);
  }
  // The frame time is left out: the drawing says when a frame moved with it (FrameUsedTime).
  Digest& add(const FrameTime&) { return *this; }

  DORVISH_FOLD_WHOLE(Rgb, r, g, b)
  DORVISH_FOLD_WHOLE(LayoutNode, module, vertical, weight, children)
  DORVISH_FOLD_WHOLE(ModuleLayout, root, maximised)
  DORVISH_FOLD_WHOLE(ColourScheme, theme, colours, moduleColours, moduleTheme, skin, moduleSkin, vintageDetails,
                     surfaceLight)
  DORVISH_FOLD_WHOLE(Preset, name, layout, values)
  DORVISH_FOLD_WHOLE(SavedColours, name, group, colours)
  DORVISH_FOLD_WHOLE(DisplayFields, vuValue, vuPeak, vuNeedle, gonioGain, balance, balanceDb, balanceValid, scopeGain,
                     surroundFormat, surroundChannels, surroundPeak, surroundRms, surroundTruePeak, pairCorrelation,
                     pairValid)
  DORVISH_FOLD_WHOLE(spectrum::LoudnessHistory::Trace, momentary, shortTerm, age, seconds)
  DORVISH_FOLD_WHOLE(LoudnessData, momentary, shortTerm, integrated, loudnessRange, maxTruePeak, maxMomentary,
                     maxShortTerm, history)
  DORVISH_FOLD_WHOLE(MeterData, peak, rms, samplePeak, truePeak, peakHold, crest, correlation, correlationValid,
                     scopeL, scopeR, gonioFrames)
  DORVISH_FOLD_WHOLE(ModelFields::Remote, shown, running, port, displays, address, error, hostName)
  DORVISH_FOLD_WHOLE(ModelFields::AudioIn, host, running, devices, device, channels, firstInput, streamRate,
                     clockNames, currentClock, channelNames, rates, arrivalRate, noSignal, error, notice, drivers,
                     driver, driverPanel)
  DORVISH_FOLD_WHOLE(ModelFields, width, height, settingsOpen, settingsModule, params, sampleRate, dropped,
                     analysisValid, hoverPlot, mouseX, mouseY, hoverKind, hoverIndex, hoverSub, versionLabel, version,
                     buildDate, wrapper, platform, aboutOpen, settingsTab, colourPage, colours, pickerSlot, pickerHue,
                     pickerSaturation, pickerValue, loudness, meters, spectrum, gonioImage, phase, spectrogram,
                     stereoCloud, phaseImage, layout, hoverModule, hoverHandle, dragModule, dragX, dragY, addMenuOpen,
                     presetMenuOpen, presets, presetName, colourEditor, savedColours, remote, qrModules, qrSize, audio,
                     now)

  // The display state the Model points at: what the drawing reads of it, pictures by version.
  Digest& add(const spectrum::SpectrumDisplay* s) {
    add(reinterpret_cast<uintptr_t>(s));
    return s ? all(s->curves[0], s->curves[1], s->peakHold, s->average, s->reference) : *this;
  }
  Digest& add(const GonioGlowImage* g) {
    add(reinterpret_cast<uintptr_t>(g));
    return g ? all(g->size, g->version) : *this;
  }
  Digest& add(const SpectrogramImage* s) {
    add(reinterpret_cast<uintptr_t>(s));
    return s ? all(s->columns, s->rows, s->writeColumn, s->version) : *this;
  }
  Digest& add(const StereoCloudImage* s) {
    add(reinterpret_cast<uintptr_t>(s));
    return s ? all(s->width, s->height, s->version) : *this;
  }
  // Filled by the drawing from the phase meter.
  Digest& add(const PhaseHistoryImage* p) { return add(reinterpret_cast<uintptr_t>(p)); }
  // Only PHASE CORRELATION draws the phase meter, whose history is large to read every frame.
  Digest& add(const spectrum::PhaseMeter* p) {
    add(reinterpret_cast<uintptr_t>(p));
    if (!p || !phaseShown) return *this;
    return all(p->cross, p->powerL, p->powerR, p->correlation, p->level, p->lowest, p->maxLevel,
               p->correlationHistory, p->levelHistory, p->historyRow, p->historyRows, p->primed);
  }
  uint64_t value() const { return key.value(); }

  bool phaseShown = false;

 private:
  static constexpr size_t kLanes = 4;
  // One lane's step: the suite digest's fold of the word at p.
  static uint64_t Fold(uint64_t h, const unsigned char* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * 0xff51afd7ed558ccdull;
    return h ^ (h >> 29);
  }
  kv::Digest key;
};

#undef DORVISH_FOLD_WHOLE

// Model declares no field of its own, which the bindings above would not see: its fields lie in
// its two bases. A member after ModelFields lands past its end (it keeps no tail padding), so a
// field declared in Model would make it larger than its bases alone, whatever padding lies within.
struct AfterModelFields : ModelFields {
  char probe;
};
static_assert(sizeof(AfterModelFields) > sizeof(ModelFields), "end ModelFields with a member that fills its tail");
struct ModelBases : DisplayFields, ModelFields {};
static_assert(sizeof(Model) == sizeof(ModelBases), "declare the Model's fields in ModelFields, not in Model");

}  // namespace

uint64_t PictureKey(const Model& m) {
  Digest d;
  d.phaseShown = ModuleLayout::Find(m.layout.root, 9) != nullptr;
  return d.all(static_cast<const DisplayFields&>(m), static_cast<const ModelFields&>(m)).value();
}

}  // namespace spectrum_ui
