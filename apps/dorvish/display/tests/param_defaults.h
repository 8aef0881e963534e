#pragma once
// The Model's parameter values at their defaults, for the display tests.
#include <cstddef>
#include <vector>

#include "dorvish/params.h"

namespace dorvish_test {

inline std::vector<double> Defaults() {
  std::vector<double> p(spectrum::kParamCount);
  for (int i = 0; i < spectrum::kParamCount; ++i) p[static_cast<size_t>(i)] = spectrum::ParamDefOf(i).defaultValue;
  return p;
}

}  // namespace dorvish_test
