// The remote display's JSON texts: the full frame (measurements and display settings) and the
// quick frame (meter levels only). Pure functions of Snapshot copies; numbers are written by
// integer arithmetic, never through the C locale, so "-18.0" reads the same under any LC_NUMERIC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dorvish/history.h"
#include "dorvish/meter.h"

namespace spectrum {

struct RemoteSettings {
  double tilt = 4.5;     // dB per octave
  double range = 90;     // dB
  double target = -14;   // LUFS
  std::string targetName = "STREAM";
  double tpLimit = -1;   // dBTP
  double vuRef = -18;    // dBFS
  int speed = 1;
  std::string name;      // display name
};

struct LoudTarget {
  const char* longName;
  const char* shortName;
  double lufs;  // the "Custom" row takes the "Custom Target" parameter instead
};
extern const LoudTarget kLoudTargets[6];

// "5.1", "7.1", "7.1.4", else "STEREO".
const char* FormatName(ChannelFormat format);

std::string RemoteFrameJson(const Snapshot& s, const LoudnessHistory::Trace& trace, float maxMomentary,
                            float maxShortTerm, const RemoteSettings& settings, uint64_t seq);
std::string RemoteLevelsJson(const Snapshot& s, uint64_t seq);
// Appends ,"fmt",...,"ch",[...],"pairs",[...],"vu",[...] (each key with its leading comma).
void RemoteLevelFields(std::string& out, const Snapshot& s);

namespace remote {
// One decimal, or null when not finite or below -199.95; at most 1000000.0.
void Number(std::string& out, double v);
// Two decimals within -1000000..1000000, or null when not finite.
void Number2(std::string& out, double v);
void Integer(std::string& out, int64_t v);
// A JSON string: quote and backslash escaped, bytes below 0x21 as spaces, the rest as is.
void Text(std::string& out, const std::string& text);
// `count` columns from 20 Hz to 20 kHz on a log scale, dB; minus infinity for none.
std::vector<double> SpectrumColumns(const std::vector<float>& spectrum, double sampleRate, uint64_t fftSize,
                                    uint64_t count);
}  // namespace remote

}  // namespace spectrum
