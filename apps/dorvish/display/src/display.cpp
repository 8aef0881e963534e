#include "dorvish/display.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace spectrum {

const double smoothingOctaves[5] = {0, 1.0 / 12, 1.0 / 6, 1.0 / 3, 1.0 / 24};
const double speedSeconds[4] = {0.55, 0.22, 0.07, 1.4};
const double kPhaseAverageSeconds[3] = {1.0, 0.3, 0.1};
const int32_t kPhaseBandWidth[3] = {4, 2, 1};
const double kPhaseHoldSeconds[4] = {0, 1, 3, 10};
const double kPhaseHistorySeconds[4] = {0, 5, 10, 30};

namespace {

template <typename T, size_t N>
const T& At(const T (&table)[N], int index) {
  return table[std::clamp(index, 0, static_cast<int>(N) - 1)];
}

double PowerOf(double db) { return std::pow(10.0, db / 10.0); }

// Prefix sums of the bins' linear power (bins + 1 values), each sum correct up to bin `need`:
// the columns read none above their top edge (a fifth of the bins lie above 20 kHz at 48 kHz).
// The spectrogram and the stereo spectrum smooth the same left and right spectra every frame,
// and between the worker's snapshots the view sees the same spectra again, so the last few are
// kept per thread, found again by their contents and summed on as far as a reader needs.
const std::vector<double>& BinPowerSums(const std::vector<float>& s, size_t need) {
  struct Kept {
    std::vector<float> spectrum;
    std::vector<double> sums;
    size_t done = 0;  // sums[0..done] hold the sums of the first `done` bins
  };
  thread_local Kept kept[4];
  thread_local unsigned next = 0;
  need = std::min(need, s.size());
  Kept* slot = nullptr;
  for (Kept& k : kept) {
    if (k.spectrum.size() == s.size() && !s.empty() &&
        std::memcmp(k.spectrum.data(), s.data(), s.size() * sizeof(float)) == 0) {
      slot = &k;
      break;
    }
  }
  if (!slot) {
    slot = &kept[next++ % 4];
    slot->spectrum = s;
    slot->sums.resize(s.size() + 1);
    slot->sums[0] = 0;
    slot->done = 0;
  }
  std::vector<double>& sums = slot->sums;
  for (size_t k = slot->done; k < need; ++k) sums[k + 1] = sums[k] + PowerOf(s[k]);
  slot->done = std::max(slot->done, need);
  return sums;
}

}  // namespace

double SpectrumDisplay::Frequency(const DisplaySettings& st, double x) {
  double at[4], hz[4];
  int count = 0;
  at[count] = 0;
  hz[count++] = st.lowHz;
  if (st.anchor1At > 0 && st.anchor1At < 1 && st.anchor1Hz > st.lowHz && st.anchor1Hz < st.highHz) {
    at[count] = st.anchor1At;
    hz[count++] = st.anchor1Hz;
  }
  if (st.anchor2At > 0 && st.anchor2At < 1 && st.anchor2Hz < st.highHz && st.anchor2At > at[count - 1] &&
      st.anchor2Hz > hz[count - 1]) {
    at[count] = st.anchor2At;
    hz[count++] = st.anchor2Hz;
  }
  at[count] = 1;
  hz[count++] = st.highHz;
  int seg = count - 2;  // beyond the last anchor: the last segment
  for (int k = 0; k + 1 < count; ++k) {
    if (at[k + 1] >= x) {
      seg = k;
      break;
    }
  }
  const double fa = hz[seg], fb = hz[seg + 1];
  return fa * std::pow(fb / fa, (x - at[seg]) / (at[seg + 1] - at[seg]));
}

double SpectrumDisplay::NominalReference(uint64_t fftSize) {
  const double n = fftSize <= 256 ? 256.0 : static_cast<double>(fftSize);
  return -2.13 * std::log2(n / 16384.0) - 45.6;
}

namespace {

// columnLevel with the smoothing band's two factors 2^(octaves / 2) and 2^(-octaves / 2)
// worked out once per frame instead of once per column.
float ColumnLevel(const std::vector<float>& s, const std::vector<double>* sums, double sampleRate, uint64_t fftSize,
                  double lowHz, double centreHz, double highHz, double octaves, double up, double down) {
  if (s.empty() || centreHz >= sampleRate / 2) return displayFloor;
  const double r = sampleRate / static_cast<double>(fftSize);
  const size_t bins = s.size();
  const size_t last = bins - 1;
  if (sums && octaves > 0 && sums->size() >= bins + 1) {
    const double hi = centreHz * up / r;
    const double lo = centreHz * down / r;
    if (hi - lo >= 1) {
      auto cumulative = [&](double p) {
        p = std::clamp(p, 0.0, static_cast<double>(bins));
        const size_t i = std::min(static_cast<size_t>(p), last);
        return (*sums)[i] + (p - static_cast<double>(i)) * ((*sums)[i + 1] - (*sums)[i]);
      };
      const double mean = (cumulative(hi + 0.5) - cumulative(lo + 0.5)) / (hi - lo);
      return mean > 1e-24 ? static_cast<float>(10 * std::log10(mean)) : displayFloor;
    }
  } else {
    const double first = std::clamp(std::ceil(lowHz / r), 0.0, static_cast<double>(last));
    const double end = std::clamp(std::floor(highHz / r), 0.0, static_cast<double>(last));
    if (end >= first) {
      float best = displayFloor;
      for (auto k = static_cast<size_t>(first); k <= static_cast<size_t>(end); ++k) best = std::max(best, s[k]);
      return best;
    }
  }
  const double p = std::clamp(centreHz / r, 0.0, static_cast<double>(last));
  const auto i = static_cast<size_t>(p);
  return static_cast<float>(s[i] + (s[std::min(i + 1, last)] - s[i]) * (p - static_cast<double>(i)));
}

}  // namespace

float SpectrumDisplay::columnLevel(const std::vector<float>& s, const std::vector<double>* sums, double sampleRate,
                                   uint64_t fftSize, double lowHz, double centreHz, double highHz, double octaves) {
  return ColumnLevel(s, sums, sampleRate, fftSize, lowHz, centreHz, highHz, octaves, std::pow(2.0, octaves / 2),
                     std::pow(2.0, -octaves / 2));
}

void SpectrumDisplay::update(const Snapshot& snap, const DisplaySettings& st, int columns, double dt) {
  const double t = std::clamp(dt, 0.0, 0.25);
  const int n = columns < 3 ? 2 : columns;
  const auto un = static_cast<size_t>(n);
  const int ch = std::clamp(st.channel, 0, 5);
  const int smoothingIndex = std::clamp(st.smoothing, 0, 4);
  bool snap_ = false;
  if (curves[0].size() != un || channel != ch) {
    for (int i = 0; i < 2; ++i) {
      curves[i].assign(un, displayFloor);
      targets[i].assign(un, displayFloor);
    }
    peakHold.assign(un, displayFloor);
    average.assign(un, displayFloor);
    averagePower.assign(un, 0.0);
    holdAge.assign(un, 0.0);
    averageAtRest = false;
    holdAtRest = 0;
    snap_ = true;
  } else if (smoothing != smoothingIndex || fftSize != snap.fftSize) {
    snap_ = true;
  }
  channel = ch;
  smoothing = smoothingIndex;
  fftSize = snap.fftSize;
  bool sameTargets = !snap_;

  const double octaves = smoothingOctaves[smoothingIndex];
  const double up = std::pow(2.0, octaves / 2), down = std::pow(2.0, -octaves / 2);
  const int curveCount = ch < 4 ? 1 : 2;
  const double tilt = std::clamp(st.tilt, -6.0, 6.0);
  // The columns' frequencies change only with the map and the column count: kept until then.
  const double key[7] = {static_cast<double>(n), st.lowHz,    st.highHz,  st.anchor1Hz,
                         st.anchor1At,           st.anchor2Hz, st.anchor2At};
  if (columnHz.size() != 3 * un || !std::equal(key, key + 7, columnHzKey)) {
    sameTargets = false;
    columnHz.resize(3 * un);
    columnOctaves.resize(un);
    const double dn = static_cast<double>(n - 1);
    for (int j = 0; j < n; ++j) {
      columnHz[3 * static_cast<size_t>(j)] = Frequency(st, (j - 0.5) / dn);
      columnHz[3 * static_cast<size_t>(j) + 1] = Frequency(st, j / dn);
      columnHz[3 * static_cast<size_t>(j) + 2] = Frequency(st, (j + 0.5) / dn);
      columnOctaves[static_cast<size_t>(j)] = std::log2(columnHz[3 * static_cast<size_t>(j) + 1] / 1000);
    }
    std::copy(key, key + 7, columnHzKey);
  }
  const double targetsFor[3] = {tilt, static_cast<double>(un), snap.sampleRate};
  auto source = [&](int c) -> const std::vector<float>& {
    return ch < 4 ? snap.spectra[ch] : (ch == 4 ? snap.spectra[c] : snap.spectra[c + 2]);
  };
  // A steady input, a silence above all, gives the same spectra in snapshot after snapshot: the
  // targets of the spectra they were worked out from are kept.
  auto sameSpectra = [&] {
    for (int c = 0; c < curveCount; ++c)
      if (!spectrum_ui::SameBits(source(c), targetsFrom[c])) return false;
    return true;
  };
  sameTargets = sameTargets && std::equal(targetsFor, targetsFor + 3, targetsKey) &&
                ((snap.sequence != 0 && snap.sequence == targetsSequence) || sameSpectra());
  targetsSequence = snap.sequence;
  std::copy(targetsFor, targetsFor + 3, targetsKey);
  targetsWorkedOut += sameTargets ? 0 : 1;
  for (int c = 0; c < (sameTargets ? 0 : 2); ++c) {
    if (c < curveCount)
      targetsFrom[c] = source(c);
    else
      targetsFrom[c].clear();
  }
  for (int c = 0; c < (sameTargets ? 0 : curveCount); ++c) {
    const std::vector<float>& s = source(c);
    const std::vector<double>* sums = nullptr;
    if (octaves != 0 && !s.empty()) {
      // The highest bin a column's band reads: ColumnLevel's own arithmetic for its top edge.
      const double r = snap.sampleRate / static_cast<double>(snap.fftSize);
      const size_t bins = s.size();
      size_t need = 0;
      for (int j = 0; j < n; ++j) {
        const double f = columnHz[3 * static_cast<size_t>(j) + 1];
        if (f >= snap.sampleRate / 2) continue;
        const double p = std::clamp(f * up / r + 0.5, 0.0, static_cast<double>(bins));
        need = std::max(need, std::min(static_cast<size_t>(p), bins - 1) + 1);
      }
      sums = &BinPowerSums(s, need);
    }
    for (int j = 0; j < n; ++j) {
      const double lo = columnHz[3 * static_cast<size_t>(j)];
      const double f = columnHz[3 * static_cast<size_t>(j) + 1];
      const double hi = columnHz[3 * static_cast<size_t>(j) + 2];
      double level = ColumnLevel(s, sums, snap.sampleRate, snap.fftSize, lo, f, hi, octaves, up, down);
      if (level > displayFloor && f > 0) level += columnOctaves[static_cast<size_t>(j)] * tilt;
      targets[c][static_cast<size_t>(j)] = level <= displayFloor ? displayFloor : static_cast<float>(level);
    }
  }

  if (snap_) {
    for (int c = 0; c < 2; ++c) curves[c] = targets[c];
  } else {
    const double T = At(speedSeconds, st.speed);
    const double rise = std::exp(-4 * t / T), fall = std::exp(-t / T);
    for (int c = 0; c < curveCount; ++c) {
      for (size_t j = 0; j < un; ++j) {
        const double cur = curves[c][j], g = targets[c][j];
        const double k = g > cur ? rise : fall, next = cur + (1 - k) * (g - cur);
        // A fall onto the floor (a silence) ends on it within a thousandth of a dB: else rounding
        // holds it an ulp away, a different one at each frame rate.
        curves[c][j] = static_cast<float>(g <= displayFloor && next - g < 1e-3 ? g : next);
      }
    }
  }

  const double nominal = NominalReference(snap.fftSize);
  if (reference <= -200) reference = nominal;
  if (!sameTargets) {
    targetsSum = 0;
    targetsCounted = 0;
    targetsSilent = true;
    for (int c = 0; c < curveCount; ++c) {
      for (float v : targets[c]) {
        if (v > -150) {
          targetsSum += v;
          ++targetsCounted;
        }
        targetsSilent = targetsSilent && !(v > displayFloor);
      }
    }
  }
  const double sum = targetsSum;
  const uint64_t counted = targetsCounted;
  if (counted > 0) {
    const double m = sum / static_cast<double>(counted);
    if (m > nominal - 40) {
      const double goal = std::clamp(m, nominal - 24, nominal + 18);
      reference += (goal - reference) * (1 - std::exp(-0.25 * t));
    }
  }

  // An average at rest (all 0) stays so while every target lies on the floor: each column's power
  // is 0 and moves by nothing.
  const bool averageStays = averageAtRest && targetsSilent;
  const double averageK = 1 - std::exp(-t / std::max(0.5, st.averageSeconds));
  bool averageShows = false;
  for (size_t j = 0; j < (st.average && !averageStays ? un : 0); ++j) {
    double p = 0;
    for (int c = 0; c < curveCount; ++c) {
      if (targets[c][j] > displayFloor) p += PowerOf(targets[c][j]);
    }
    p /= curveCount;
    averagePower[j] += (p - averagePower[j]) * averageK;
    average[j] = averagePower[j] > 1e-24 ? static_cast<float>(10 * std::log10(averagePower[j])) : displayFloor;
    averageShows = averageShows || average[j] > kLowestShown;
  }
  // An average all at or below the plot's lowest level lies on its floor whatever it holds, but
  // an exponential fall takes minutes to reach no value: it rests there at once.
  if (st.average && !averageShows && !averageStays) {
    std::fill(averagePower.begin(), averagePower.end(), 0.0);
    std::fill(average.begin(), average.end(), displayFloor);
    averageAtRest = true;
  } else if (st.average && !averageStays) {
    averageAtRest = false;
  }

  // A hold that took every column's target (or was cleared) takes the same targets again.
  if (holdAtRest == (st.peakHold ? 2 : 1) && (sameTargets || !st.peakHold)) return;
  bool taken = true;
  for (size_t j = 0; j < un; ++j) {
    if (!st.peakHold) {
      peakHold[j] = displayFloor;
      holdAge[j] = 0;
      continue;
    }
    const float v = curveCount == 2 ? std::max(targets[0][j], targets[1][j]) : targets[0][j];
    if (v >= peakHold[j]) {
      peakHold[j] = v;
      holdAge[j] = 0;
    } else {
      taken = false;
      holdAge[j] += t;
      if (holdAge[j] > st.holdSeconds) peakHold[j] = std::max(static_cast<float>(peakHold[j] - 18 * t), v);
    }
  }
  holdAtRest = !taken ? 0 : st.peakHold ? 2 : 1;
}

void SpectrumDisplay::ResetPeakHold() {
  std::fill(peakHold.begin(), peakHold.end(), displayFloor);
  std::fill(holdAge.begin(), holdAge.end(), 0.0);
  holdAtRest = 0;
}

void SpectrumDisplay::ForgetKept() {
  targetsSequence = 0;
  targetsFrom[0].clear();
  targetsFrom[1].clear();
  std::fill(std::begin(targetsKey), std::end(targetsKey), 0.0);
  averageAtRest = false;
  holdAtRest = 0;
}

void PhaseMeter::reset() {
  for (int i = 0; i < kBands; ++i) {
    cross[i] = powerL[i] = powerR[i] = 0;
    correlation[i] = 1;
    level[i] = displayFloor;
    lowest[i] = 1;
    holdAge[i] = 0;
  }
  maxLevel = displayFloor;
  correlationHistory.assign(static_cast<size_t>(kRows) * kBands, 1.0f);
  levelHistory.assign(static_cast<size_t>(kRows) * kBands, displayFloor);
  historyRow = 0;
  historyRows = 0;
  steadyRows = 0;
  historyClock = 0;
  primed = false;
}

void PhaseMeter::ResetLowest() {
  for (int i = 0; i < kBands; ++i) {
    lowest[i] = correlation[i];
    holdAge[i] = 0;
  }
}

void PhaseMeter::update(const PhaseBands& b, double dt, const PhaseSettings& st) {
  if (!b.valid) return;
  const double t = std::clamp(dt, 0.0, 1.0);
  const double k = primed ? 1 - std::exp(-t / std::max(st.averageSeconds, 0.02)) : 1.0;
  primed = true;
  bool none = true;
  for (int i = 0; i < kBands; ++i) {
    cross[i] += (b.cross[i] - cross[i]) * k;
    powerL[i] += (b.powerL[i] - powerL[i]) * k;
    powerR[i] += (b.powerR[i] - powerR[i]) * k;
    none = none && std::fabs(cross[i]) < kNoPower && powerL[i] < kNoPower && powerR[i] < kNoPower;
  }
  // Means all below kNoPower show as no level and a correlation of 1, whatever they hold (a sum
  // of a few is then below it too), but an exponential fall never ends: they rest at 0.
  if (none) {
    std::fill(std::begin(cross), std::end(cross), 0.0);
    std::fill(std::begin(powerL), std::end(powerL), 0.0);
    std::fill(std::begin(powerR), std::end(powerR), 0.0);
  }
  const int w = std::clamp(st.bandWidth, 1, 8);
  const int h = w / 2;
  maxLevel = displayFloor;
  for (int i = 0; i < kBands; ++i) {
    double sc = 0, sl = 0, sr = 0;
    for (int j = std::max(i - h, 0); j < std::min(i - h + w, kBands); ++j) {
      sc += cross[j];
      sl += powerL[j];
      sr += powerR[j];
    }
    const double power = (sl + sr) * 0.5 / w;
    level[i] = power > kNoPower ? static_cast<float>(10 * std::log10(power)) : displayFloor;
    maxLevel = std::max(maxLevel, level[i]);
    correlation[i] = 1;
    const double norm = std::sqrt(sl * sr);
    if (level[i] > -100 && norm > kNoPower) correlation[i] = static_cast<float>(std::clamp(sc / norm, -1.0, 1.0));
  }
  for (int i = 0; i < kBands; ++i) {
    if (st.holdSeconds <= 0) {
      lowest[i] = correlation[i];
      holdAge[i] = 0;
    } else if (level[i] > -100 && level[i] > maxLevel - 50 && correlation[i] <= lowest[i]) {
      lowest[i] = correlation[i];
      holdAge[i] = 0;
    } else {
      holdAge[i] += t;
      if (holdAge[i] > st.holdSeconds)
        lowest[i] = std::max(std::min(static_cast<float>(lowest[i] + t), correlation[i]), lowest[i]);
    }
  }
  const double period = std::max(std::max(st.historySeconds, 1.0) / kRows, 0.01);
  historyClock = std::min(kRows * period, historyClock + t);
  while (historyClock >= period) {
    historyClock -= period;
    const auto newest = static_cast<ptrdiff_t>(historyRow) * kBands;
    const bool same = historyRows > 0 &&
                      std::equal(correlation, correlation + kBands, correlationHistory.begin() + newest) &&
                      std::equal(level, level + kBands, levelHistory.begin() + newest);
    // A history of rows all like this one looks the same scrolled on: it is left as it is.
    if (same && steadyRows >= kRows) continue;
    steadyRows = same ? std::min(steadyRows + 1, kRows) : 1;
    historyRow = (historyRow + 1) % kRows;
    std::copy(correlation, correlation + kBands, correlationHistory.begin() + historyRow * kBands);
    std::copy(level, level + kBands, levelHistory.begin() + historyRow * kBands);
    historyRows = std::min(historyRows + 1, kRows);
  }
}

}  // namespace spectrum

namespace spectrum_ui {

using spectrum::Snapshot;

const double kSpecAverageSeconds[4] = {0, 3, 10, 30};
const double kLoudHistorySeconds[4] = {30, 60, 300, 0};
const double kGonioSpeedHold[4] = {2.2, 1.5, 1.0, 0.6};
const double kGonioGlowPersist[3] = {0.12, 0.35, 0.9};

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

long RoundAway(double v) { return std::lround(v); }  // lround rounds halves away from zero

}  // namespace

int Choice(double value, int n) {
  if (!std::isfinite(value)) return value > 0 ? n - 1 : 0;
  return static_cast<int>(std::clamp<long>(RoundAway(value), 0, n - 1));
}

spectrum::DisplaySettings SpectrumSettings(const double* p) {
  spectrum::DisplaySettings st;
  st.channel = Choice(p[param::kSpectrumChannel], 6);
  st.tilt = p[param::kSpectrumTilt];
  st.speed = Choice(p[param::kSpeed], 4);
  st.smoothing = Choice(p[param::kSmoothing], 5);
  st.peakHold = p[param::kPeakHold] != 0;
  st.holdSeconds = p[param::kHoldTime];
  st.averageSeconds = std::max(0.5, kSpecAverageSeconds[Choice(p[param::kSpectrumAverage], 4)]);
  st.lowHz = 20;
  st.highHz = 20000;
  return st;
}

int SpectrumColumns(float plotWidth) {
  const double half = std::trunc(static_cast<double>(plotWidth) / 2);
  return half < 3 ? 2 : static_cast<int>(std::min(half, 1e6));
}

spectrum::PhaseSettings PhaseSettingsOf(const double* p) {
  spectrum::PhaseSettings st;
  st.averageSeconds = spectrum::kPhaseAverageSeconds[Choice(p[param::kPhaseSpeed], 3)];
  st.bandWidth = spectrum::kPhaseBandWidth[Choice(p[param::kPhaseResolution], 3)];
  st.holdSeconds = spectrum::kPhaseHoldSeconds[Choice(p[param::kPhaseLowestHold], 4)];
  st.historySeconds = std::max(1.0, spectrum::kPhaseHistorySeconds[Choice(p[param::kPhaseHistory], 4)]);
  return st;
}

void ReadLoudness(LoudnessData& out, const Snapshot& s, const double* p, float graphPlotWidth,
                  std::mutex& historyMutex, const spectrum::LoudnessHistory& history) {
  out.momentary = s.momentary;
  out.shortTerm = s.shortTerm;
  out.integrated = s.integrated;
  out.loudnessRange = s.loudnessRange;
  double tp = std::max(s.truePeak[0], s.truePeak[1]);
  const uint64_t channels = std::min<uint64_t>(s.surround.channels, 12);
  for (uint64_t c = 0; c < channels; ++c) tp = std::max(tp, s.surround.truePeak[c]);
  out.maxTruePeak = tp;
  const double seconds = kLoudHistorySeconds[Choice(p[param::kLoudnessHistory], 4)];
  const double half = std::trunc(static_cast<double>(graphPlotWidth) / 2);
  const uint64_t points = half > 0 ? static_cast<uint64_t>(half) : 0;
  float maxM, maxS;
  spectrum::LoudnessHistory::Trace trace;
  {
    std::lock_guard<std::mutex> lock(historyMutex);
    maxM = history.maxMomentary;
    maxS = history.maxShortTerm;
    trace = history.window(seconds, points);
  }
  out.maxMomentary = maxM > -200 ? static_cast<double>(maxM) : -kInf;
  out.maxShortTerm = maxS > -200 ? static_cast<double>(maxS) : -kInf;
  // A trace without a value draws nothing, but its points' count and ages change with every
  // entry: it is left empty, so that a graph of silence keeps its key.
  const auto none = [](float v) { return v <= spectrum::displayFloor; };
  if (std::all_of(trace.momentary.begin(), trace.momentary.end(), none) &&
      std::all_of(trace.shortTerm.begin(), trace.shortTerm.end(), none))
    trace.momentary.clear(), trace.shortTerm.clear(), trace.age.clear();
  out.history = std::move(trace);
}

namespace {

// A value a part k of the way to its goal, and on it once within `within` of it: else rounding
// holds it an ulp away, a different one at each frame rate.
float Approach(float value, double goal, double k, double within) {
  const double next = value + (goal - value) * k;
  return static_cast<float>(std::fabs(goal - next) < within ? goal : next);
}

constexpr double kGainWithin = 1e-4;  // the automatic gains'

}  // namespace

void ReadVu(DisplayFields& out, const Snapshot& s, double dt, const double* p) {
  static constexpr int kSources[3][2] = {{0, 1}, {2, 2}, {2, 3}};
  const int* src = kSources[Choice(p[param::kVuChannels], 3)];
  const double ref = p[param::kVuReference];
  const double k = 1 - std::exp(-std::min(dt, 0.1) / 0.16);
  for (int i = 0; i < 2; ++i) {
    out.vuValue[i] = s.vu[src[i]];
    out.vuPeak[i] = s.peak[src[i]];
    const double over = out.vuValue[i] - ref;
    const double target = std::isfinite(over) ? std::min(1.05, std::pow(10.0, (over - 3) / 20)) : 0.0;
    out.vuNeedle[i] = Approach(out.vuNeedle[i], target, k, 1e-6);  // a millionth of full scale
  }
}

namespace {

void Goniometer(MeterData& meter, DisplayFields& fields, MeterCarry& carry, GonioGlowImage& glow, const Snapshot& s,
                double dt, const double* p, const MeterView& view) {
  const double S = kGonioSpeedHold[Choice(p[param::kGonioSpeed], 4)];
  std::vector<float> added;
  // The samples since the last frame: a whole number, but for the rounding of the seconds (a
  // frame of 799 samples beside ones of 800 would move the key of a silent input).
  const double e = std::round((s.seconds - carry.gonioSeconds) * s.sampleRate);
  carry.gonioSeconds = s.seconds;
  const size_t n = std::min(s.traceL.size(), s.traceR.size());
  if (e > 0.5 && n > 0) {
    size_t M = static_cast<size_t>(std::clamp(e, 256.0, 4096.0));
    M = std::min(M, n);
    const size_t step = std::max<size_t>(M / 1200, 1);
    added.reserve(2 * (M / step + 1));
    for (size_t i = n - M; i < n; i += step) {
      added.push_back(s.traceL[i]);
      added.push_back(s.traceR[i]);
    }
    // A silence lands every pair on the centre, where two pairs draw what any number does: kept
    // as two, its frames are the same however long the tick, and a window resting at a slower
    // tick keeps its picture.
    const bool silent = std::all_of(added.begin(), added.end(), [](float v) { return v == 0; });
    meter.gonioFrames.push_back(silent ? std::vector<float>(4, 0.0f) : added);
  }
  static constexpr double kKeep[3] = {2, 5, 10};
  const long K = std::max(1L, RoundAway(kKeep[Choice(p[param::kGonioAfterglow], 3)] * S));
  while (meter.gonioFrames.size() > static_cast<size_t>(K)) meter.gonioFrames.erase(meter.gonioFrames.begin());

  const float g = GonioAutoGain(meter.gonioFrames);
  const double factor = fields.gonioGain > g ? 0.5 / S : std::min(1.5 * dt / S, 1.0);
  fields.gonioGain = Approach(fields.gonioGain, g, factor, kGainWithin);

  if (view.gonioVintage || Choice(p[param::kGonioStyle], 2) != 1) return;
  const double side = std::max(std::min(static_cast<double>(view.gonioRect.w) - 68, static_cast<double>(view.gonioRect.h) - 86), 40.0);
  double want = std::trunc(side / (kThicknessScale[Choice(p[param::kGonioThickness], 4)] * 1.5));
  want = std::min(want, 768.0);
  if (want < 33) want = 32;
  glow.Resize(static_cast<int>(want));
  glow.blur = Choice(p[param::kGonioBlur], 5);
  glow.glowColour = view.gonioCurve1;
  glow.hotColour = view.gonioHold;
  static constexpr float kZoom[4] = {0, 1, 2, 4};
  const int zoomChoice = Choice(p[param::kGonioZoom], 4);
  const float zoom = zoomChoice == 0 ? fields.gonioGain : kZoom[zoomChoice];
  // A live input's snapshots come a period apart (up to 8192 frames at 44.1 kHz), so some frames
  // bring no samples: fading on those alone would make a steady picture pulse at the beat of the
  // period and the frame rate, a silence's dot among them. Their time is faded with the next
  // frame that brings samples; an input that brought none for longer than any period has stopped,
  // and its afterglow fades by all the time since.
  constexpr double kLongestPeriod = 0.25;
  carry.gonioSinceSamples = added.empty() ? carry.gonioSinceSamples + std::max(dt, 0.0) : 0;
  double fade = std::max(dt, 0.0) + carry.gonioFadeOwed;
  carry.gonioFadeOwed = 0;
  if (added.empty() && carry.gonioSinceSamples < kLongestPeriod) std::swap(fade, carry.gonioFadeOwed);
  glow.Update(added, zoom, fade, S * kGonioGlowPersist[Choice(p[param::kGonioAfterglow], 3)]);
}

}  // namespace

void ReadMeterData(MeterData& meter, DisplayFields& fields, MeterCarry& carry, GonioGlowImage& glow, const Snapshot& s,
                   double dt, const double* p, const MeterView& view) {
  const double H = std::clamp(p[param::kLevelPeakHold], 0.5, 10.0);
  const double a = 1 - std::exp(-dt / 3);
  for (int c = 0; c < 2; ++c) {
    meter.peak[c] = s.peak[c];
    meter.rms[c] = s.rms[c];
    meter.samplePeak[c] = s.samplePeak[c];
    meter.truePeak[c] = s.truePeak[c];
    if (meter.peakHold[c] > meter.peak[c]) {
      carry.levelHoldAge[c] += dt;
      if (carry.levelHoldAge[c] > H) meter.peakHold[c] = std::max(meter.peakHold[c] - 20 * dt, meter.peak[c]);
    } else {
      meter.peakHold[c] = meter.peak[c];
      carry.levelHoldAge[c] = 0;
    }
    if (carry.crestPeak[c] > meter.peak[c]) {
      carry.crestAge[c] += dt;
      if (carry.crestAge[c] > 3) carry.crestPeak[c] = std::max(carry.crestPeak[c] - 20 * dt, meter.peak[c]);
    } else {
      carry.crestPeak[c] = meter.peak[c];
      carry.crestAge[c] = 0;
    }
    const double power = std::isfinite(s.rms[c]) ? std::pow(10.0, s.rms[c] / 10) : 0.0;
    carry.rmsPower[c] += (power - carry.rmsPower[c]) * a;
    const double meanDb = carry.rmsPower[c] > 1e-12 ? 10 * std::log10(carry.rmsPower[c]) : -kInf;
    meter.crest[c] = carry.rmsPower[c] > 1e-12 && meanDb > -70 && std::isfinite(carry.crestPeak[c])
                         ? std::max(carry.crestPeak[c] - meanDb, 0.0)
                         : NAN;
  }
  meter.correlation = s.correlation;
  meter.correlationValid = s.correlationValid;

  const double L = std::isfinite(s.rms[0]) ? std::pow(10.0, s.rms[0] / 20) : 0.0;
  const double R = std::isfinite(s.rms[1]) ? std::pow(10.0, s.rms[1] / 20) : 0.0;
  fields.balanceValid = L + R > 1e-4;
  if (fields.balanceValid) {
    fields.balance = (R - L) / (L + R);
    fields.balanceDb = std::clamp(20 * std::log10(std::max(R, 1e-9) / std::max(L, 1e-9)), -99.0, 99.0);
  } else {
    fields.balance = 0;
    fields.balanceDb = 0;
  }
  fields.surroundFormat = s.surround.format;
  fields.surroundChannels = s.surround.channels;
  const uint64_t channels = std::min<uint64_t>(s.surround.channels, 12);
  for (uint64_t c = 0; c < channels; ++c) {
    fields.surroundPeak[c] = s.surround.peak[c];
    fields.surroundRms[c] = s.surround.rms[c];
    fields.surroundTruePeak[c] = s.surround.truePeak[c];
  }
  for (int i = 0; i < 6; ++i) {
    fields.pairCorrelation[i] = s.surround.pairCorrelation[i];
    fields.pairValid[i] = s.surround.pairValid[i];
  }

  if (view.scopeShown) {
    // The same traces again (no new snapshot, or a silence) are not copied over themselves.
    if (!SameBits(meter.scopeL, s.traceL)) meter.scopeL = s.traceL;
    if (!SameBits(meter.scopeR, s.traceR)) meter.scopeR = s.traceR;
    const size_t n = std::min(s.traceL.size(), s.traceR.size());
    float peak = 0;
    for (size_t i = n - std::min<size_t>(4096, n); i < n; ++i)
      peak = std::max(peak, std::max(std::fabs(s.traceL[i]), std::fabs(s.traceR[i])));
    const float target = std::clamp(peak > 1e-5f ? 0.8f / peak : 16.0f, 1.0f, 16.0f);
    const double k = fields.scopeGain > target ? 0.5 : std::min(1.2 * dt, 1.0);
    fields.scopeGain = Approach(fields.scopeGain, target, k, kGainWithin);
  }

  if (view.gonioShown) {
    Goniometer(meter, fields, carry, glow, s, dt, p, view);
  } else {
    meter.gonioFrames.clear();
  }
}

void UpdatePhase(spectrum::PhaseMeter& meter, MeterCarry& carry, const Snapshot& s, const double* p) {
  if (!s.phase.valid) return;
  if (s.seconds < carry.phaseSeconds) meter.reset();
  const double step = s.seconds - carry.phaseSeconds;
  if (step <= 0 && meter.primed) return;
  carry.phaseSeconds = s.seconds;
  meter.update(s.phase, step, PhaseSettingsOf(p));
}

namespace {

constexpr double kSgramWidestRange = 144;  // "Spectrogram Range" at its widest: the lowest floor, dB

bool SamePalette(const Rgb (&stored)[256], const std::vector<Rgb>& p) {
  return p.size() == 256 && std::equal(p.begin(), p.end(), stored);
}

int PictureSide(double v, int cap) {
  v = std::trunc(v);
  if (!(v >= 3)) return 2;
  return static_cast<int>(std::min(v, static_cast<double>(cap)));
}

// The pictures' palettes and row colours are asked for every frame and change only with the
// colours or the picture's height: each call site keeps its last answer (per thread).
struct KeptPalette {
  int vintage = -1;
  Rgb key[5] = {};  // the module's "sgquiet" to "sgtop" slots, which the modern stops read
  std::vector<Rgb> colours;
  const std::vector<Rgb>& Of(PaletteView slots, bool vintageLook, std::vector<Rgb> (*make)(PaletteView, bool)) {
    Rgb now[5] = {};
    if (!vintageLook) now[0] = slots[15], now[1] = slots[16], now[2] = slots[17], now[3] = slots[18], now[4] = slots[19];
    if (vintage != static_cast<int>(vintageLook) || !std::equal(now, now + 5, key)) {
      colours = make(slots, vintageLook);
      std::copy(now, now + 5, key);
      vintage = vintageLook;
    }
    return colours;
  }
};

struct KeptRows {
  int rows = -1;
  std::vector<Rgb> colours;
  const std::vector<Rgb>& Of(int count, double topHz, bool anchored) {
    if (count != rows) {
      colours = VisibleLightRows(count, topHz, anchored);
      rows = count;
    }
    return colours;
  }
};

}  // namespace

void UpdateSpectrogram(SpectrogramImage& img, spectrum::SpectrumDisplay& display, std::vector<float>& previous,
                       const Snapshot& s, double dt, const double* p, const PictureView& view) {
  const double scale = std::clamp(static_cast<double>(view.scale), 1.0, 4.0);
  const bool waterfall = Choice(p[param::kSpectrogramDirection], 2) == 1;
  const double w = view.plot.w * scale, h = view.plot.h * scale;
  const int columns = PictureSide(waterfall ? h : w, 2048), rows = PictureSide(waterfall ? w : h, 2048);
  img.Resize(columns, rows);

  const bool visible = !view.vintage && Choice(p[param::kSpectrogramColours], 2) == 1;
  thread_local KeptRows sgramRows;
  thread_local const std::vector<Rgb> kNoTint;
  img.SetTint(visible ? sgramRows.Of(img.rows, 20000, false) : kNoTint);

  const int channelChoice = Choice(p[param::kSpectrogramChannel], 5);
  spectrum::DisplaySettings st;
  st.channel = kSgramChannel[channelChoice];
  st.tilt = p[param::kSpectrumTilt];
  st.speed = 2;
  st.smoothing = 4;
  st.peakHold = false;
  st.holdSeconds = 2;
  st.averageSeconds = 6;
  st.average = false;  // a power of ten per row and frame, and the picture reads none
  st.lowHz = 20;
  st.highHz = 20000;
  display.update(s, st, img.rows, dt);

  thread_local KeptPalette sgramPalette;
  const std::vector<Rgb>& palette = sgramPalette.Of(view.colours, view.vintage, SpectrogramPalette);
  const double R = std::clamp(p[param::kSpectrogramRange], 48.0, kSgramWidestRange);
  const auto contrast = static_cast<float>(kSgramContrastPower[Choice(p[param::kSpectrogramContrast], 4)]);
  if (!SamePalette(img.palette, palette) || img.floorDb != -R || img.topDb != 0 || img.contrast != contrast) {
    std::copy(palette.begin(), palette.end(), img.palette);
    img.floorDb = -R;
    img.topDb = 0;
    img.contrast = contrast;
    img.RecolourAll();
  }

  const double S = kSgramSeconds[Choice(p[param::kSpectrogramTime], 4)] / img.columns;
  img.clock = std::min(img.columns * S, img.clock + std::max(dt, 0.0));
  const int n = static_cast<int>(img.clock / S);
  if (n == 0) return;

  // The newest row, from the curves as they stand: curves that stand still (a silence) give the
  // row they gave, which is kept with them.
  if (img.rowChannel != channelChoice || !SameBits(img.rowFrom[0], display.curves[0]) ||
      !SameBits(img.rowFrom[1], display.curves[1])) {
    img.rowChannel = channelChoice;
    img.rowFrom[0] = display.curves[0];
    img.rowFrom[1] = display.curves[1];
    std::vector<float>& row = img.row;
    row = display.curves[0];
    if (channelChoice == 4) {
      const size_t both = std::min(row.size(), display.curves[1].size());
      for (size_t j = 0; j < both; ++j) {
        const double a = display.curves[0][j], b = display.curves[1][j];
        const double hi = std::max(a, b), lo = std::min(a, b);
        row[j] = static_cast<float>(hi + 10 * std::log10((std::pow(10.0, (lo - hi) / 10) + 1) / 2));
      }
    }
  }
  const std::vector<float>& row = img.row;
  thread_local std::vector<float> mixed;  // scratch, kept to spare a buffer a frame
  if (previous.size() != row.size()) previous = row;
  const auto offset = static_cast<float>(std::clamp(-0.12 * R - (display.reference + 24), -12.0, 36.0));
  const auto rowsU = static_cast<size_t>(img.rows);
  mixed.resize(row.size());
  for (int k = 1; k <= n; ++k) {
    float top = -std::numeric_limits<float>::infinity();
    for (size_t j = 0; j < row.size(); ++j) {
      mixed[j] = static_cast<float>(previous[j] + (row[j] - previous[j]) * static_cast<double>(k) / n);
      top = std::max(top, mixed[j]);
    }
    // A column no range would light (at or below the floor of the widest) draws the floor's
    // colour, as every column does once a silence has crossed the picture: a picture of such
    // columns looks the same scrolled on, and is left as it is.
    const bool dark = static_cast<double>(top) + offset <= -kSgramWidestRange;
    if (dark && img.darkColumns >= img.columns) continue;
    img.darkColumns = dark ? std::min(img.darkColumns + 1, img.columns) : 0;
    if (img.columns > 0 && mixed.size() >= rowsU) {
      img.columnOffset[static_cast<size_t>(img.writeColumn)] = offset;
      for (int y = 0; y < img.rows; ++y) {
        img.values[static_cast<size_t>(y) * static_cast<size_t>(img.columns) + static_cast<size_t>(img.writeColumn)] =
            mixed[rowsU - 1 - static_cast<size_t>(y)];
        img.Colour(y, img.writeColumn);
      }
      img.writeColumn = (img.writeColumn + 1) % img.columns;
    }
  }
  img.clock -= n * S;
  previous = row;
}

void UpdateStereoCloud(StereoCloudImage& img, spectrum::SpectrumDisplay& display, const Snapshot& s, double dt,
                       const double* p, const PictureView& view) {
  const bool glow = !view.vintage && Choice(p[param::kStereoStyle], 2) == 1;
  const double g = kThicknessScale[Choice(p[param::kStereoThickness], 4)];
  const double w = view.plot.w, h = view.plot.h;
  const int width = glow ? static_cast<int>(std::clamp(std::trunc(w / (1.5 * g)), 48.0, 512.0))
                         : static_cast<int>(std::clamp(std::trunc(w / 3), 24.0, 160.0));
  const int height = PictureSide(h / (glow ? 2 * g : 2.0), 1024);
  img.Resize(width, height);

  const int b = Choice(p[param::kStereoBlur], 5);
  if (static_cast<float>(g) != img.thickness || b != img.blur) {
    img.thickness = static_cast<float>(g);
    img.blur = b;
    img.Recolour();
  }
  thread_local KeptPalette stereoPalette;
  const std::vector<Rgb>& palette = stereoPalette.Of(view.colours, view.vintage, [](PaletteView slots, bool vintage) {
    return vintage ? StereoCloudPalette() : SpectrogramPalette(slots, false);
  });
  if (!SamePalette(img.palette, palette)) {
    std::copy(palette.begin(), palette.end(), img.palette);
    img.Recolour();
  }
  img.SetGlow(glow, view.colours[0], view.colours[2]);
  const bool visible = !view.vintage && Choice(p[param::kStereoColours], 2) == 1;
  thread_local KeptRows stereoRows;
  thread_local const std::vector<Rgb> kNoTint;
  const std::vector<Rgb>& tint = visible ? stereoRows.Of(img.height, 10000, true) : kNoTint;
  if (tint != img.tint) {
    img.tint = tint;
    img.Recolour();
  }

  spectrum::DisplaySettings st;
  st.channel = 4;
  st.tilt = p[param::kSpectrumTilt];
  st.speed = StereoDisplaySpeed[Choice(p[param::kStereoSpeed], 4)];
  st.smoothing = 4;
  st.peakHold = false;
  st.holdSeconds = 2;
  st.averageSeconds = 6;
  st.average = false;
  st.lowHz = 20;
  st.highHz = 10000;
  st.anchor1Hz = 100;
  st.anchor1At = 0.4;
  st.anchor2Hz = 1000;
  st.anchor2At = 0.75;
  display.update(s, st, img.height, dt);
  img.Update(display.curves[0], display.curves[1], std::clamp(p[param::kStereoRange], 36.0, 96.0), dt,
             kStereoPersistSeconds[Choice(p[param::kStereoAfterglow], 3)]);
}

}  // namespace spectrum_ui
