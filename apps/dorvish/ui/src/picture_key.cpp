// The digest of everything the drawing reads, so the view can tell a frame that would repeat the
// one on screen.
#include <string>
#include <type_traits>
#include <vector>

#include "dorvish/model.h"
#include "kv/digest.h"

namespace spectrum_ui {

namespace {

// The model's values and containers, folded through the suite's digest.
class Digest {
 public:
  Digest& bytes(const void* data, size_t n) {
    key.add(data, n);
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
  // The records are bound whole: a field added to one fails the build here until it is folded.
  Digest& add(const Rgb& c) {
    const auto& [r, g, b] = c;
    return add(r).add(g).add(b);
  }
  Digest& add(const LayoutNode& n) {
    const auto& [module, vertical, weight, children] = n;
    return add(module).add(vertical).add(weight).add(children);
  }
  Digest& add(const ModuleLayout& l) {
    const auto& [root, maximised] = l;
    return add(root).add(maximised);
  }
  Digest& add(const ColourScheme& c) {
    const auto& [theme, colours, moduleColours, moduleTheme, skin, moduleSkin, vintageDetails, surfaceLight] = c;
    return add(theme).add(colours).add(moduleColours).add(moduleTheme).add(skin).add(moduleSkin).add(vintageDetails)
        .add(surfaceLight);
  }
  Digest& add(const Preset& p) {
    const auto& [name, layout, values] = p;
    return add(name).add(layout).add(values);
  }
  Digest& add(const SavedColours& s) {
    const auto& [name, group, colours] = s;
    return add(name).add(group).add(colours);
  }
  Digest& add(const DisplayFields& f) {
    const auto& [vuValue, vuPeak, vuNeedle, gonioGain, balance, balanceDb, balanceValid, scopeGain, surroundFormat,
                 surroundChannels, surroundPeak, surroundRms, surroundTruePeak, pairCorrelation, pairValid] = f;
    add(vuValue).add(vuPeak).add(vuNeedle).add(gonioGain).add(balance).add(balanceDb).add(balanceValid).add(scopeGain);
    add(surroundFormat).add(surroundChannels).add(surroundPeak).add(surroundRms).add(surroundTruePeak);
    return add(pairCorrelation).add(pairValid);
  }
  Digest& add(const spectrum::LoudnessHistory::Trace& t) {
    const auto& [momentary, shortTerm, age, seconds] = t;
    return add(momentary).add(shortTerm).add(age).add(seconds);
  }
  Digest& add(const LoudnessData& l) {
    const auto& [momentary, shortTerm, integrated, loudnessRange, maxTruePeak, maxMomentary, maxShortTerm, history] = l;
    add(momentary).add(shortTerm).add(integrated).add(loudnessRange).add(maxTruePeak).add(maxMomentary);
    return add(maxShortTerm).add(history);
  }
  Digest& add(const MeterData& t) {
    const auto& [peak, rms, samplePeak, truePeak, peakHold, crest, correlation, correlationValid, scopeL, scopeR,
                 gonioFrames] = t;
    add(peak).add(rms).add(samplePeak).add(truePeak).add(peakHold).add(crest).add(correlation);
    return add(correlationValid).add(scopeL).add(scopeR).add(gonioFrames);
  }
  Digest& add(const Model::Remote& r) {
    const auto& [shown, running, port, displays, address, error, hostName] = r;
    return add(shown).add(running).add(port).add(displays).add(address).add(error).add(hostName);
  }
  Digest& add(const Model::AudioIn& a) {
    const auto& [host, running, devices, device, channels, firstInput, streamRate, clockNames, currentClock,
                 channelNames, rates, arrivalRate, noSignal, error, notice, drivers, driver, driverPanel] = a;
    add(host).add(running).add(devices).add(device).add(channels).add(firstInput).add(streamRate).add(clockNames);
    add(currentClock).add(channelNames).add(rates).add(arrivalRate).add(noSignal).add(error).add(notice);
    return add(drivers).add(driver).add(driverPanel);
  }
  // The display state the Model points at: what the drawing reads of it, pictures by version.
  Digest& add(const spectrum::SpectrumDisplay* s) {
    add(reinterpret_cast<uintptr_t>(s));
    if (s) add(s->curves[0]).add(s->curves[1]).add(s->peakHold).add(s->average).add(s->reference);
    return *this;
  }
  Digest& add(const GonioGlowImage* g) {
    add(reinterpret_cast<uintptr_t>(g));
    if (g) add(g->size).add(g->version);
    return *this;
  }
  Digest& add(const SpectrogramImage* s) {
    add(reinterpret_cast<uintptr_t>(s));
    if (s) add(s->columns).add(s->rows).add(s->writeColumn).add(s->version);
    return *this;
  }
  Digest& add(const StereoCloudImage* s) {
    add(reinterpret_cast<uintptr_t>(s));
    if (s) add(s->width).add(s->height).add(s->version).add(s->reference);
    return *this;
  }
  // Filled by the drawing from the phase meter.
  Digest& add(const PhaseHistoryImage* p) { return add(reinterpret_cast<uintptr_t>(p)); }
  // Only PHASE CORRELATION draws the phase meter, whose history is large to read every frame.
  Digest& add(const spectrum::PhaseMeter* p) {
    add(reinterpret_cast<uintptr_t>(p));
    if (p && phaseShown) {
      add(p->correlation).add(p->level).add(p->lowest).add(p->maxLevel).add(p->correlationHistory);
      add(p->levelHistory).add(p->historyRow).add(p->historyRows).add(p->primed);
    }
    return *this;
  }
  uint64_t value() const { return key.value(); }

  bool phaseShown = false;

 private:
  kv::Digest key;
};

// The Model with the list alone and the frame time: a field declared in Model beside the list
// would be left out of the key, and would (but for padding) make Model larger than this.
struct ModelShape : DisplayFields {
  using Remote = Model::Remote;
  using AudioIn = Model::AudioIn;
#define DORVISH_MODEL_DECLARE(name, ...) __VA_ARGS__;
  DORVISH_MODEL_FIELDS(DORVISH_MODEL_DECLARE)
#undef DORVISH_MODEL_DECLARE
  FrameTime now;
};
static_assert(sizeof(Model) == sizeof(ModelShape), "declare Model's fields in DORVISH_MODEL_FIELDS");

}  // namespace

uint64_t PictureKey(const Model& m) {
  Digest d;
  d.phaseShown = ModuleLayout::Find(m.layout.root, 9) != nullptr;
  d.add(static_cast<const DisplayFields&>(m));
  // Every field of the list; `now` is left out (see the declaration).
#define DORVISH_MODEL_FOLD(name, ...) d.add(m.name);
  DORVISH_MODEL_FIELDS(DORVISH_MODEL_FOLD)
#undef DORVISH_MODEL_FOLD
  return d.value();
}

}  // namespace spectrum_ui
