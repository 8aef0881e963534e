#pragma once
// Thin owner of an EBU R128 meter state with the modes the analysis needs; errors come
// back as the meter's error-kind names ("NoMem", "InvalidMode", "InvalidChannelIndex").
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <ebur128.h>

namespace tamsel::core {

class Meter {
public:
    // What a meter instance measures. The analysis feeds one for integrated loudness and
    // range; its library-only reference path adds one for short-term readings and some
    // that take turns on the peaks.
    enum class Role { Loudness, ShortTerm, Peaks, All };
    // Whether the library meters this stream at all; when not, the error kind it would give.
    static bool accepts(std::uint32_t channels, std::uint32_t rate, std::string& errorKind);
    static std::unique_ptr<Meter> create(std::uint32_t channels, std::uint32_t rate, std::string& errorKind,
                                         Role role = Role::All);
    ~Meter();
    // samples: interleaved, count a multiple of the channel count.
    bool add(const float* samples, std::size_t count, std::string& errorKind);
    std::optional<double> momentary() const;
    std::optional<double> shortTerm() const;
    std::optional<double> integrated() const;
    std::optional<double> range() const;
    double samplePeak(std::uint32_t channel) const;  // linear; 0 when unknown
    double truePeak(std::uint32_t channel) const;    // linear, never below the sample peak
    double lastSamplePeak(std::uint32_t channel) const;  // of the last add() only
    double lastTruePeak(std::uint32_t channel) const;    // of the last add() only

private:
    explicit Meter(ebur128_state* st, std::uint32_t channels) : st_(st), channels_(channels) {}
    ebur128_state* st_;
    std::uint32_t channels_;
};

const char* meterErrorName(int code);

}  // namespace tamsel::core
