#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kelvane/config.h"
#include "kelvane/processor.h"
#include "kelvane/report.h"

namespace kelvane {

struct DecayBand {
    double centre = 0;           // octave centre, Hz; 0 for the broadband row
    std::vector<Point> curve;    // ms after the impulse, energy decay in dB re the onset
    double edt;                  // s, 0 to -10 dB scaled to 60 dB; NaN when not measurable
    double t20;                  // s, from -5 to -25 dB; NaN when not measurable
    double t30;                  // s, from -5 to -35 dB; NaN when not measurable
    double range = 0;            // dB the curve reached
    double filterDecay = 0;      // s, the band filter's own decay; 0 for the broadband row
    bool valid = true;           // decay clearly longer than the filter's own (broadband: > 50 ms)
    DecayBand();
};

struct ReverbResult {
    std::vector<DecayBand> bands;  // octave bands in rising centre, then the broadband row
    double preDelayMs = 0;         // impulse to the first sample within 20 dB of the peak
    double peakDb = 0;             // peak re the impulse
    double floorDb = -300;         // last 1/80 of the capture re the peak; -300 when silent
    std::uint64_t latency = 0;     // reported latency, samples
    bool tailAtEnd = false;        // floorDb > -60
};

// Impulse response over reverbSeconds, octave-band Schroeder decays with EDT, T20 and T30,
// each band judged against the ringing of its own filter. Throws std::runtime_error
// "Reported latency exceeds ten seconds", "Latency changed during measurement; repeat after
// stabilization", "No measurable impulse response", "Measurement cancelled", and whatever
// validate() and render() throw.
ReverbResult reverb(Processor& processor, const Config& config, Cancel cancel);

// 4th-order Butterworth high-pass at centre/√2 and, when centre·√2 < 0.45·sampleRate, low-pass
// at centre·√2; zero initial state, the filters' delay is not compensated.
std::vector<double> octaveBand(const std::vector<double>& signal, double centre, double sampleRate);

namespace detail {

// Noise-compensated backward integration of `response` from `start`, with a curve point every
// stepMs and the three line fits; filterDecay 0 and valid true are left for the caller.
DecayBand schroeder(const std::vector<double>& response, std::uint64_t start, double sampleRate, double centre,
                    double stepMs);

// "63 Hz", "500 Hz", "1 kHz", "16 kHz".
std::string bandName(double hz);

}  // namespace detail
}  // namespace kelvane
