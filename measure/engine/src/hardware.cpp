#include "kelvane/hardware.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>

#include "dsp/generators.h"
#include "dsp/levels.h"
#include "dsp/window.h"
#include "kelvane/fft.h"

namespace kelvane {

namespace {

[[noreturn]] void wrongRecordingLength() {
    throw std::runtime_error("Audio interface returned a recording of the wrong length");
}

// Ten seconds is the most latency the engine accepts anywhere.
constexpr double kMaxLatencySeconds = 10.0;

}  // namespace

void HardwareInsert::reset(double rate, std::uint64_t) { sampleRate = rate; }

void HardwareInsert::process(double*, std::uint64_t) {
    throw std::logic_error("Hardware insert must be rendered as a whole signal");
}

std::uint64_t HardwareInsert::totalLength(std::size_t inputLength, const Config& config) const {
    if (!duplex) throw std::runtime_error("Hardware insert has no audio interface");
    if (!measured) throw std::runtime_error("Hardware insert latency not measured: use Detect latency first");
    // A latency this large would only allocate and play for minutes; it cannot be a real round trip.
    if (double(latency) > kMaxLatencySeconds * config.sampleRate)
        throw std::runtime_error("Hardware insert latency exceeds ten seconds");
    const std::uint64_t tailSamples =
        std::isfinite(tail) && tail > 0 ? detail::samplesFor(config.sampleRate, tail) : 0;
    return std::uint64_t(inputLength) + latency + tailSamples;
}

bool HardwareInsert::renderWhole(const std::vector<double>& input, std::vector<double>& output, const Config& config,
                                 const Cancel& cancel) {
    const std::uint64_t T = totalLength(input.size(), config);
    std::vector<double> play(T, 0.0);
    std::copy(input.begin(), input.end(), play.begin());
    std::vector<double> recording;
    duplex->playRecord(play, recording, config.sampleRate, cancel);
    if (recording.size() != T) wrongRecordingLength();
    const auto from = recording.begin() + std::ptrdiff_t(latency);
    output.assign(from, from + std::ptrdiff_t(input.size()));
    return true;
}

bool HardwareInsert::renderWholeStereo(const std::vector<double>& inputLeft, const std::vector<double>& inputRight,
                                       std::vector<double>& outputLeft, std::vector<double>& outputRight,
                                       const Config& config, const Cancel& cancel) {
    // Both play vectors are sized from the left input: a longer right one would be copied past its end.
    if (inputLeft.size() != inputRight.size()) throw std::length_error("Hardware insert inputs differ in length");
    const std::uint64_t T = totalLength(inputLeft.size(), config);
    std::vector<double> playLeft(T, 0.0), playRight(T, 0.0);
    std::copy(inputLeft.begin(), inputLeft.end(), playLeft.begin());
    std::copy(inputRight.begin(), inputRight.end(), playRight.begin());
    std::vector<double> recordingLeft, recordingRight;
    duplex->playRecordStereo(playLeft, playRight, recordingLeft, recordingRight, config.sampleRate, cancel);
    if (recordingLeft.size() != T || recordingRight.size() != T) wrongRecordingLength();
    const auto n = std::ptrdiff_t(inputLeft.size());
    const auto at = std::ptrdiff_t(latency);
    outputLeft.assign(recordingLeft.begin() + at, recordingLeft.begin() + at + n);
    outputRight.assign(recordingRight.begin() + at, recordingRight.begin() + at + n);
    return true;
}

LatencyResult detectLatency(AudioDuplex& duplex, double sampleRate, double levelDb, Cancel cancel,
                            double maxSeconds) {
    if (!(sampleRate >= 8000 && sampleRate <= 384000)) throw std::invalid_argument("Invalid sample rate");
    // The search range sets the length of the played signal; more than ten seconds of round trip
    // is refused like any other latency.
    if (!(maxSeconds >= 0 && maxSeconds <= kMaxLatencySeconds))
        throw std::invalid_argument("Latency search range must be 0 to 10 seconds");

    // 85 ms linear chirp from 200 Hz, Hann-windowed so that its correlation peak is narrow.
    const auto n = static_cast<std::size_t>(std::round(0.085 * sampleRate));
    std::vector<double> chirp = detail::linearSweep(n, detail::dbToAmplitude(levelDb), 200.0,
                                                    std::min(0.4 * sampleRate, 8000.0), sampleRate);
    const std::vector<double> window = detail::symmetricHann(n);
    double energy = 0;
    for (std::size_t k = 0; k < n; ++k) {
        chirp[k] *= window[k];
        energy += chirp[k] * chirp[k];
    }

    std::vector<double> play(n + static_cast<std::size_t>(std::ceil(maxSeconds * sampleRate)), 0.0);
    std::copy(chirp.begin(), chirp.end(), play.begin());
    std::vector<double> recording;
    duplex.playRecord(play, recording, sampleRate, cancel);
    if (recording.size() != play.size()) wrongRecordingLength();

    // Cross-correlation of the recording with the chirp; the real part at index L is lag L.
    std::size_t N = 2;
    while (N < n + recording.size()) N *= 2;
    std::vector<std::complex<double>> R(N), C(N);
    for (std::size_t i = 0; i < recording.size(); ++i) R[i] = {recording[i], 0.0};
    for (std::size_t i = 0; i < n; ++i) C[i] = {chirp[i], 0.0};
    fftInPlace(R, false);
    fftInPlace(C, false);
    for (std::size_t i = 0; i < N; ++i) R[i] *= std::conj(C[i]);
    fftInPlace(R, true);

    const std::size_t lastLag = recording.size() - n;
    std::size_t P = 0;
    double M = -1;
    for (std::size_t L = 0; L <= lastLag; ++L) {
        const double m = std::abs(R[L].real());
        if (m > M) {  // the earliest lag wins a tie
            M = m;
            P = L;
        }
    }
    // A second peak outside the 2 ms around the first means echo, feedback or noise.
    const auto G = static_cast<std::size_t>(0.002 * sampleRate);
    double S = 0;
    for (std::size_t L = 0; L <= lastLag; ++L) {
        if (L + G >= P && L <= P + G) continue;
        S = std::max(S, std::abs(R[L].real()));
    }

    const double r = M / double(N) / energy;
    if (!(r >= 0.001))
        throw std::runtime_error(
            "No return signal (below -60 dB): check cabling, the send output and the return input");

    LatencyResult result;
    result.samples = P;
    result.levelDb = detail::amplitudeDb(std::abs(r));
    result.inverted = R[P].real() < 0;
    result.peakRatio = S > 0 ? M / S : 1e9;
    if (result.peakRatio < 1.5)
        throw std::runtime_error("Return signal is ambiguous (echo, feedback or noise): check routing and levels");
    return result;
}

}  // namespace kelvane
