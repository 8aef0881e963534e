/*
 * Turns a Snapshot into the JSON text the displays receive, either a full frame with loudness,
 * history and spectra or a short one with levels alone. Small helpers append to one growing string
 * and format numbers digit by digit, writing null for a value that is not finite, which JSON
 * cannot express. Both frames take their channel, pair and VU members from RemoteLevelFields, so
 * the two stay alike. The spectra are first reduced to 160 logarithmic columns each.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "dorvish/remote_frame.h"

namespace spectrum {

// RemoteSettingsOf uses the loudness target parameter as the row index, so the order matters. For
// the last row it takes the level from another parameter instead of the -14 here.
const LoudTarget kLoudTargets[6] = {
    {"Streaming", "STREAM", -14}, {"Apple Music", "APPLE", -16}, {"EBU R128", "EBU", -23},
    {"ATSC A/85", "ATSC", -24},   {"Club", "CLUB", -8},          {"Custom", "CUSTOM", -14},
};

const char* FormatName(ChannelFormat format) {
  switch (format) {
    case 1: return "5.1";
    case 2: return "7.1";
    case 3: return "7.1.4";
    default: return "STEREO";
  }
}

namespace remote {

namespace {

// Digits are found last first and then pushed in reverse. The do loop makes 0 come out as "0", and
// the 20 digits of the largest value fit the buffer.
void Unsigned(std::string& out, uint64_t v) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) out.push_back(digits[--n]);
}

}  // namespace

void Integer(std::string& out, int64_t v) {
  if (v < 0) {
    out.push_back('-');
    // Adding 1 before negating avoids overflow for the smallest int64_t: -5 becomes 4, then 5 as
    // unsigned.
    Unsigned(out, static_cast<uint64_t>(-(v + 1)) + 1);
  } else {
    Unsigned(out, static_cast<uint64_t>(v));
  }
}

// One decimal, worked out in whole tenths: -14.25 gives -143 and so "-14.3", while -0.04 rounds to
// 0 and loses its sign. Anything below -199.95 counts as no reading and becomes null.
void Number(std::string& out, double v) {
  if (!std::isfinite(v) || v < -199.95) {
    out += "null";
    return;
  }
  const long long b = std::llround(std::min(v, 1000000.0) * 10);  // halves away from zero
  if (b < 0) out.push_back('-');
  const auto m = static_cast<uint64_t>(b < 0 ? -b : b);
  Unsigned(out, m / 10);
  out.push_back('.');
  out.push_back(static_cast<char>('0' + m % 10));
}

void Number2(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // Works in hundredths, so 0.875 becomes 88 and then "0.88". Low values are clamped here, not
  // turned into null as in Number.
  const long long b = std::llround(std::clamp(v, -1000000.0, 1000000.0) * 100);
  if (b < 0) out.push_back('-');
  const auto m = static_cast<uint64_t>(b < 0 ? -b : b);
  Unsigned(out, m / 100);
  out.push_back('.');
  out.push_back(static_cast<char>('0' + (m / 10) % 10));
  out.push_back(static_cast<char>('0' + m % 10));
}

// Control characters become spaces, so no line break can enter a frame and split the "data:" line
// it is sent on. Bytes of 0x80 and above pass unchanged, which keeps UTF-8 intact.
void Text(std::string& out, const std::string& text) {
  out.push_back('"');
  for (char ch : text) {
    const auto u = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (u < 0x21) {
      out.push_back(' ');
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
}

// Splits 20 Hz to 20 kHz into count columns of equal frequency ratio. Columns that get no value
// stay at minus infinity, which Number writes as null, so the result has count entries even for
// unusable input.
std::vector<double> SpectrumColumns(const std::vector<float>& s, double rate, uint64_t fftSize, uint64_t count) {
  std::vector<double> out(count, -std::numeric_limits<double>::infinity());
  if (!(rate > 0) || fftSize < 2 || s.size() < 2 || count == 0) return out;
  const double bin = rate / static_cast<double>(fftSize);
  const size_t last = s.size() - 1;
  // The range is a factor of 1000; with 160 columns each one ends about 4.4 % above its start.
  const double step = std::log(1000.0) / static_cast<double>(count);
  for (uint64_t i = 0; i < count; ++i) {
    const double lo = 20 * std::exp(static_cast<double>(i) * step);
    const double hi = 20 * std::exp(static_cast<double>(i + 1) * step);
    const double centre = std::sqrt(lo * hi);
    // Centres only rise, so all later columns lie past half the sample rate too.
    if (centre >= rate / 2) break;
    const double first = std::ceil(lo / bin);
    const double end = std::floor(std::min(static_cast<double>(last), hi / bin));
    // Low columns can be narrower than a bin and hold none. At 48000 Hz and size 4096 a bin is
    // 11.72 Hz, so column 0 (20 to 20.88 Hz) gives first 2 and end 1, and the value is
    // interpolated at position 1.74 between bins 1 and 2.
    if (first > static_cast<double>(last) || end < first) {
      const double p = std::clamp(centre / bin, 0.0, static_cast<double>(last));
      const auto a = static_cast<size_t>(p);
      const size_t b = std::min(a + 1, last);
      out[i] = s[a] + (s[b] - s[a]) * (p - static_cast<double>(a));
    } else {
      // The loudest bin stands for the column, so a narrow peak is not averaged away. Both ends
      // are included, so a bin exactly on an edge counts in both columns.
      double best = -240;
      for (auto k = static_cast<size_t>(first); k <= static_cast<size_t>(end); ++k) best = std::max(best, double(s[k]));
      out[i] = best;
    }
  }
  return out;
}

}  // namespace remote

namespace {

double HighestTruePeak(const Snapshot& s) {
  double tp = std::max(s.truePeak[0], s.truePeak[1]);
  const uint64_t n = std::min<uint64_t>(s.surround.channels, 12);
  for (uint64_t c = 0; c < n; ++c) tp = std::max(tp, s.surround.truePeak[c]);
  return tp;
}

void Bool(std::string& out, bool v) { out += v ? "true" : "false"; }

void Channel(std::string& out, const char* name, double pk, double rms, double tp, bool lfe) {
  out += "{\"n\":";
  remote::Text(out, name);
  out += ",\"pk\":";
  remote::Number(out, pk);
  out += ",\"rms\":";
  remote::Number(out, rms);
  out += ",\"tp\":";
  remote::Number(out, tp);
  out += ",\"lfe\":";
  Bool(out, lfe);
  out += '}';
}

void PairObject(std::string& out, const char* a, const char* b, double c, bool ok) {
  out += "{\"a\":";
  remote::Text(out, a);
  out += ",\"b\":";
  remote::Text(out, b);
  out += ",\"c\":";
  remote::Number2(out, c);
  out += ",\"ok\":";
  Bool(out, ok);
  out += '}';
}

void Trace(std::string& out, const std::vector<float>& values) {
  out += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    // A missing reading keeps its place as null, so the array is as long as the trace.
    if (values[i] <= -200) {
      out += "null";
    } else {
      remote::Number(out, values[i]);
    }
  }
  out += ']';
}

void Columns(std::string& out, const std::vector<double>& columns) {
  out += '[';
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) out += ',';
    remote::Number(out, columns[i]);
  }
  out += ']';
}

}  // namespace

// Starts with a comma, so the caller must already have written a member of the same object and
// must close that object itself.
void RemoteLevelFields(std::string& out, const Snapshot& s) {
  const bool surround = s.surround.channels > 0;
  const ChannelFormat format = s.surround.format;
  out += ",\"fmt\":";
  remote::Text(out, surround ? FormatName(format) : "STEREO");
  out += ",\"ch\":[";
  if (!surround) {
    Channel(out, "L", s.peak[0], s.rms[0], s.truePeak[0], false);
    out += ',';
    Channel(out, "R", s.peak[1], s.rms[1], s.truePeak[1], false);
  } else {
    const uint64_t n = std::min<uint64_t>(s.surround.channels, 12);
    for (uint64_t c = 0; c < n; ++c) {
      if (c) out += ',';
      const int ci = static_cast<int>(c);
      // Only index 3 is marked lfe, and only when the format is not 0.
      Channel(out, ChannelName(format, ci), s.surround.peak[c], s.surround.rms[c], s.surround.truePeak[c],
              ci == 3 && format != 0);
    }
  }
  out += "],\"pairs\":[";
  if (!surround) {
    PairObject(out, "L", "R", s.correlation, s.correlationValid);
  } else {
    const int pairs = PairCount(format);
    for (int p = 0; p < pairs; ++p) {
      if (p) out += ',';
      const ChannelPair pr = Pair(format, p);
      PairObject(out, ChannelName(format, pr.a), ChannelName(format, pr.b), s.surround.pairCorrelation[p],
                 s.surround.pairValid[p]);
    }
  }
  out += "],\"vu\":[";
  remote::Number(out, s.vu[0]);
  out += ',';
  remote::Number(out, s.vu[1]);
  out += ']';
}

std::string RemoteFrameJson(const Snapshot& s, const LoudnessHistory::Trace& trace, float maxMomentary,
                            float maxShortTerm, const RemoteSettings& st, uint64_t seq) {
  std::string out;
  out.reserve(6000);
  out += "{\"v\":1,\"seq\":";
  remote::Integer(out, static_cast<int64_t>(seq));
  out += ",\"name\":";
  remote::Text(out, st.name);
  out += ",\"sr\":";
  // The clamp keeps llround within its result type; a rate that is not finite is sent as 0.
  remote::Integer(out, std::isfinite(s.sampleRate) ? std::llround(std::clamp(s.sampleRate, -1e15, 1e15)) : 0);
  out += ",\"valid\":";
  Bool(out, s.valid);
  out += ",\"dropped\":";
  // Integer takes a signed value, so a larger count is capped rather than shown as negative.
  remote::Integer(out, static_cast<int64_t>(std::min<uint64_t>(s.dropped, INT64_MAX)));
  out += ",\"loud\":{\"m\":";
  remote::Number(out, s.momentary);
  out += ",\"s\":";
  remote::Number(out, s.shortTerm);
  out += ",\"i\":";
  remote::Number(out, s.integrated);
  out += ",\"lra\":";
  remote::Number(out, s.loudnessRange);
  out += ",\"tp\":";
  remote::Number(out, HighestTruePeak(s));
  out += ",\"maxM\":";
  remote::Number(out, maxMomentary);
  out += ",\"maxS\":";
  remote::Number(out, maxShortTerm);
  out += ",\"target\":";
  remote::Number(out, st.target);
  out += ",\"targetName\":";
  remote::Text(out, st.targetName);
  out += ",\"tpLimit\":";
  remote::Number(out, st.tpLimit);
  out += ",\"hist\":{\"sec\":";
  remote::Number(out, trace.seconds);
  out += ",\"m\":";
  Trace(out, trace.momentary);
  out += ",\"s\":";
  Trace(out, trace.shortTerm);
  // Closes hist and loud, so the level fields that follow belong to the frame itself.
  out += "}}";
  RemoteLevelFields(out, s);
  out += ",\"vuRef\":";
  remote::Number(out, st.vuRef);
  out += ",\"spec\":{\"lo\":20,\"hi\":20000,\"speed\":";
  remote::Integer(out, std::clamp(st.speed, 0, 2));
  out += ",\"tilt\":";
  remote::Number(out, st.tilt);
  out += ",\"range\":";
  remote::Number(out, st.range);
  out += ",\"l\":";
  Columns(out, remote::SpectrumColumns(s.spectra[0], s.sampleRate, s.fftSize, 160));
  out += ",\"r\":";
  Columns(out, remote::SpectrumColumns(s.spectra[1], s.sampleRate, s.fftSize, 160));
  out += "}}";
  return out;
}

// The lv member tells this text from a full frame. Spectra and history are not read, so QuickFrame
// can leave them out of its snapshot.
std::string RemoteLevelsJson(const Snapshot& s, uint64_t seq) {
  std::string out;
  out.reserve(600);
  out += "{\"v\":1,\"lv\":1,\"seq\":";
  remote::Integer(out, static_cast<int64_t>(seq));
  out += ",\"tp\":";
  remote::Number(out, HighestTruePeak(s));
  RemoteLevelFields(out, s);
  out += '}';
  return out;
}

}  // namespace spectrum
