#pragma once
// Level conversions shared by every page analysis: silence reads -300 dB, never -inf.

namespace kelvane::detail {

inline constexpr double kAmplitudeFloor = 1e-15;

// 20·log10(max(amplitude, 1e-15))
double amplitudeDb(double amplitude);
// Re² + Im² of a transform bin, infinite when either part is infinite.
double binPower(double re, double im);
// 10^(db / 20)
double dbToAmplitude(double db);

}  // namespace kelvane::detail
