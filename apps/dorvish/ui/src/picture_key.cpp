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
  Digest& add(const Rgb& c) { return add(c.r).add(c.g).add(c.b); }
  template <class A, class B>
  Digest& add(const std::pair<A, B>& p) {
    return add(p.first).add(p.second);
  }
  Digest& add(const LayoutNode& n) {
    add(n.module).add(n.vertical).add(n.weight);
    return add(n.children);
  }
  Digest& add(const ModuleLayout& l) { return add(l.root).add(l.maximised); }
  Digest& add(const ColourScheme& c) {
    return add(c.theme).add(c.colours).add(c.moduleColours).add(c.moduleTheme).add(c.skin).add(c.moduleSkin)
        .add(c.vintageDetails)
        .add(c.surfaceLight);
  }
  Digest& add(const Preset& p) { return add(p.name).add(p.layout).add(p.values); }
  Digest& add(const SavedColours& s) { return add(s.name).add(s.group).add(s.colours); }
  uint64_t value() const { return key.value(); }

 private:
  kv::Digest key;
};

}  // namespace

uint64_t PictureKey(const Model& m) {
  Digest d;
  // The display fields.
  d.add(m.vuValue).add(m.vuPeak).add(m.vuNeedle).add(m.gonioGain).add(m.balance).add(m.balanceDb);
  d.add(m.balanceValid).add(m.scopeGain).add(m.surroundFormat).add(m.surroundChannels).add(m.surroundPeak);
  d.add(m.surroundRms).add(m.surroundTruePeak).add(m.pairCorrelation).add(m.pairValid);
  // The Model's own fields, in order; `now` is left out (see the declaration).
  d.add(m.width).add(m.height).add(m.settingsOpen).add(m.settingsModule).add(m.params).add(m.sampleRate);
  d.add(m.dropped).add(m.analysisValid).add(m.hoverPlot).add(m.mouseX).add(m.mouseY).add(m.hoverKind);
  d.add(m.hoverIndex).add(m.hoverSub).add(m.versionLabel).add(m.version).add(m.buildDate).add(m.wrapper);
  d.add(m.platform).add(m.aboutOpen).add(m.settingsTab).add(m.colourPage).add(m.colours).add(m.pickerSlot);
  d.add(m.pickerHue).add(m.pickerSaturation).add(m.pickerValue);
  const LoudnessData& l = m.loudness;
  d.add(l.momentary).add(l.shortTerm).add(l.integrated).add(l.loudnessRange).add(l.maxTruePeak);
  d.add(l.maxMomentary).add(l.maxShortTerm).add(l.history.momentary).add(l.history.shortTerm).add(l.history.age);
  d.add(l.history.seconds);
  const MeterData& t = m.meters;
  d.add(t.peak).add(t.rms).add(t.samplePeak).add(t.truePeak).add(t.peakHold).add(t.crest).add(t.correlation);
  d.add(t.correlationValid).add(t.scopeL).add(t.scopeR).add(t.gonioFrames);
  // The display state the Model points at: what the drawing reads of it, pictures by version.
  d.add(reinterpret_cast<uintptr_t>(m.spectrum));
  if (const spectrum::SpectrumDisplay* s = m.spectrum)
    d.add(s->curves[0]).add(s->curves[1]).add(s->peakHold).add(s->average).add(s->reference);
  d.add(reinterpret_cast<uintptr_t>(m.gonioImage));
  if (const GonioGlowImage* g = m.gonioImage) d.add(g->size).add(g->version);
  d.add(reinterpret_cast<uintptr_t>(m.phase));
  // Only PHASE CORRELATION draws the phase meter, whose history is large to read every frame.
  if (const spectrum::PhaseMeter* p = ModuleLayout::Find(m.layout.root, 9) ? m.phase : nullptr) {
    d.add(p->correlation).add(p->level).add(p->lowest).add(p->maxLevel).add(p->correlationHistory);
    d.add(p->levelHistory).add(p->historyRow).add(p->historyRows).add(p->primed);
  }
  d.add(reinterpret_cast<uintptr_t>(m.spectrogram));
  if (const SpectrogramImage* s = m.spectrogram) d.add(s->columns).add(s->rows).add(s->writeColumn).add(s->version);
  d.add(reinterpret_cast<uintptr_t>(m.stereoCloud));
  if (const StereoCloudImage* s = m.stereoCloud) d.add(s->width).add(s->height).add(s->version).add(s->reference);
  d.add(reinterpret_cast<uintptr_t>(m.phaseImage));  // filled by the drawing from the phase meter
  d.add(m.layout).add(m.hoverModule).add(m.hoverHandle).add(m.dragModule).add(m.dragX).add(m.dragY);
  d.add(m.addMenuOpen).add(m.presetMenuOpen).add(m.presets).add(m.presetName).add(m.colourEditor);
  d.add(m.savedColours);
  const Model::Remote& r = m.remote;
  d.add(r.shown).add(r.running).add(r.port).add(r.displays).add(r.address).add(r.error).add(r.hostName);
  d.add(m.qrModules).add(m.qrSize);
  const Model::AudioIn& a = m.audio;
  d.add(a.host).add(a.running).add(a.devices).add(a.device).add(a.channels).add(a.firstInput).add(a.streamRate);
  d.add(a.clockNames).add(a.currentClock).add(a.channelNames).add(a.rates).add(a.arrivalRate).add(a.noSignal);
  d.add(a.error).add(a.drivers).add(a.driver).add(a.driverPanel);
  return d.value();
}

}  // namespace spectrum_ui
