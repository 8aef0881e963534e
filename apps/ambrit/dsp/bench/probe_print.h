#pragma once
// The one key=value line every ambrit_probe command prints its numbers as.
#include <cstdio>

namespace ambrit_probe {

inline void print(const char* key, double v) { std::printf("%s=%.17g\n", key, v); }

}  // namespace ambrit_probe
