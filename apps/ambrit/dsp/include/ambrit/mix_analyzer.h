#pragma once
// Live analysis of one stereo pair while it plays (UI thread only; the view reads the fields
// between feeds): smoothed mid/side/left/right spectra with decay and hold, averaged spectra
// and band powers for correlation, a history every 0.1 s of PSR, short-term loudness, peak
// and correlation, and the last 2048 sample pairs for the scope.
#include <array>
#include <complex>
#include <cstdint>
#include <deque>
#include <vector>

#include "ambrit/fft.h"
#include "gravenor/loudness_meter.h"

namespace kelvane {

struct AnalysisSettings {
    double smoothing = 1.0 / 6;  // octaves (floor 1/48)
    double decay = 20;           // dB per second
    double hold = 0;             // seconds; 0 = no hold curves
    double averaging = 0.5;      // seconds (floor 0.02)
    double historyLength = 60;   // seconds (floor 5)
    std::int32_t band = -1;      // -1 all, 0..5 one band for loudness, peak and PSR
    double edges[5] = {60, 200, 500, 2000, 6000};  // Hz
};

struct BandSplit {
    static const char* name(int band);  // "Sub" ... "High"; above 5 and negative read as 5
};

namespace spectral_detail {
// Streaming 4x true-peak estimator (taps as kelvane::TruePeak); lags its input by six samples.
struct StreamPeak {
    double taps[4][12];
    float samples[12] = {};
    std::int32_t next = 0;
    StreamPeak();
    // Peak magnitude of the newest interval covered (after the sixth-newest sample).
    double push(float x);
};
}  // namespace spectral_detail

class MixAnalyzer {
public:
    static constexpr int kSize = 8192;
    static constexpr int kBins = kSize / 2 + 1;
    static constexpr int kPoints = 240;
    static constexpr std::size_t kScopePoints = 2048;

    struct HistoryPoint {
        double time = 0;  // seconds of play position
        float psr = 0;    // dB or NaN
        float loudness = -200;   // short-term LUFS or -200
        float peak = -200;       // dBTP or -200
        float correlation = 0;   // -1..1 or NaN
        float bandCorrelation[6] = {};
    };
    struct Point {
        float left = 0, right = 0;
    };

    MixAnalyzer();
    void prepare(double rate);
    void reset();
    // times: one play time in seconds per sample, or null.
    void feed(const float* left, const float* right, const double* times, int count, const AnalysisSettings& settings);

    void configureBand(const AnalysisSettings& settings);
    double frame(const AnalysisSettings& settings, double dt);
    void step(const AnalysisSettings& settings, double time);

    double rate = 48000;
    Fft<double> fft;
    std::vector<std::complex<double>> spectrum;
    std::vector<float> ringLeft, ringRight;
    std::vector<double> window;
    std::vector<double> powerLeft, powerRight, crossPower;  // per bin, last frame, scaled by 2^-22
    std::int32_t ringPos = 0, ringFill = 0, frameCount = 0, stepCount = 0;
    bool hasFrame = false;
    std::array<double, kPoints> frequencies{};                  // 20 Hz .. 20 kHz, logarithmic
    std::array<std::array<float, kPoints>, 8> curves;           // dB: mid, side, left, right, then their holds
    std::array<std::array<double, kPoints>, 4> holdTimers{};
    std::array<double, kPoints> averageLeft{}, averageRight{}, averageCross{};
    std::array<double, 6> bandLeft{}, bandRight{}, bandCross{};
    double meanSquare[2] = {0, 0};
    double crossMean = 0;
    std::deque<HistoryPoint> history;
    std::deque<Point> scope;
    gravenor::LoudnessMeter meter;
    spectral_detail::StreamPeak peakLeft, peakRight;
    std::deque<double> recentPeaks;  // linear, the last (at most) 30 history steps
    double stepPeak = 0;
    double psr;          // dB, NaN when not measurable
    double shortTerm = -200;
    double peak = -200;  // dBTP over the last 3 s
    std::int32_t band = -2;
    std::int32_t stages = 0;
    double edges[5] = {0, 0, 0, 0, 0};
    gravenor::Biquad filterLeft[4], filterRight[4];
};

}  // namespace kelvane
