/*
 * Wraps a libebur128 state to measure loudness and peaks of interleaved float audio. create()
 * checks the format and picks the measurements by role, add() feeds samples into the state, and
 * the getters read results from it at whatever point the feed has reached. A getter outside the
 * chosen role fails in the library and gives an empty optional or, for peaks, 0.0.
 */
#include "meter.h"

#include <ebur128.h>

namespace tamsel::core {

// Any code without its own case, out of memory included, comes out as "NoMem".
const char* meterErrorName(int code) {
    switch (code) {
    case EBUR128_ERROR_INVALID_MODE: return "InvalidMode";
    case EBUR128_ERROR_INVALID_CHANNEL_INDEX: return "InvalidChannelIndex";
    default: return "NoMem";
    }
}

bool Meter::accepts(std::uint32_t channels, std::uint32_t rate, std::string& errorKind) {
    // The meter refuses these itself by returning null; name them as it would.
    if (channels == 0 || rate < 16 || rate > 2822400) {
        errorKind = "NoMem";
        return false;
    }
    return true;
}

std::unique_ptr<Meter> Meter::create(std::uint32_t channels, std::uint32_t rate, std::string& errorKind, Role role) {
    if (!accepts(channels, rate, errorKind)) return nullptr;
    int mode = 0;
    switch (role) {
    // The library does the work of the requested modes only, so a getter added for a role needs
    // its flag here.
    case Role::Loudness: mode = EBUR128_MODE_M | EBUR128_MODE_I | EBUR128_MODE_LRA; break;
    case Role::ShortTerm: mode = EBUR128_MODE_S; break;
    case Role::Peaks: mode = EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK; break;
    case Role::All:
        mode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK |
               EBUR128_MODE_TRUE_PEAK;
        break;
    }
    ebur128_state* st = ebur128_init(channels, rate, mode);
    if (!st) {
        errorKind = "NoMem";
        return nullptr;
    }
    return std::unique_ptr<Meter>(new Meter(st, channels));
}

Meter::~Meter() { ebur128_destroy(&st_); }

bool Meter::add(const float* samples, std::size_t count, std::string& errorKind) {
    // The library counts frames, not samples: 1024 stereo samples go in as 512 frames, while 1023
    // are refused before the state changes. create() rejects zero channels, so the modulo is
    // defined.
    if (count % channels_ != 0) {
        errorKind = "NoMem";
        return false;
    }
    int rc = ebur128_add_frames_float(st_, samples, count / channels_);
    if (rc != EBUR128_SUCCESS) {
        errorKind = meterErrorName(rc);
        return false;
    }
    return true;
}

std::optional<double> Meter::momentary() const {
    double v;
    // Silence is still a success here and yields negative infinity, not nullopt.
    if (ebur128_loudness_momentary(st_, &v) != EBUR128_SUCCESS) return std::nullopt;
    return v;
}
std::optional<double> Meter::shortTerm() const {
    double v;
    if (ebur128_loudness_shortterm(st_, &v) != EBUR128_SUCCESS) return std::nullopt;
    return v;
}
std::optional<double> Meter::integrated() const {
    double v;
    if (ebur128_loudness_global(st_, &v) != EBUR128_SUCCESS) return std::nullopt;
    return v;
}
std::optional<double> Meter::range() const {
    double v;
    if (ebur128_loudness_range(st_, &v) != EBUR128_SUCCESS) return std::nullopt;
    return v;
}
double Meter::samplePeak(std::uint32_t channel) const {
    double v;
    // A 0.0 can mean either silence or a failed query, such as a channel index out of range.
    if (ebur128_sample_peak(st_, channel, &v) != EBUR128_SUCCESS) return 0.0;
    return v;
}
double Meter::truePeak(std::uint32_t channel) const {
    double v;
    if (ebur128_true_peak(st_, channel, &v) != EBUR128_SUCCESS) return 0.0;
    return v;
}

double Meter::lastSamplePeak(std::uint32_t channel) const {
    double v;
    // Covers only the most recent add(), so read it before feeding the next buffer.
    if (ebur128_prev_sample_peak(st_, channel, &v) != EBUR128_SUCCESS) return 0.0;
    return v;
}
double Meter::lastTruePeak(std::uint32_t channel) const {
    double v;
    if (ebur128_prev_true_peak(st_, channel, &v) != EBUR128_SUCCESS) return 0.0;
    return v;
}

}  // namespace tamsel::core
