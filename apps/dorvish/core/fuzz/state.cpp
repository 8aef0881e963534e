// KV Dorvish's state chunk fed to the reader as arbitrary bytes: it never reads outside them,
// every parameter it stores lies in its range, and an accepted chunk ends inside the bytes.
#include "fuzz_support.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dorvish/state.h"

namespace {

kv::fuzz::Seeds makeSeeds() {
  kv::fuzz::Seeds seeds;
  spectrum_ui::ModuleLayout l;
  l.Default();
  double params[spectrum::kParamCount];
  spectrum::DefaultParams(params);
  std::vector<uint8_t> chunk;
  spectrum::WriteState(chunk, {}, l, params);
  seeds.push_back({"default", std::string(chunk.begin(), chunk.end())});
  l.Add(1);
  l.Add(6);
  chunk.clear();
  spectrum::WriteState(chunk, {1400, 900, 2.0f}, l, params);
  seeds.push_back({"three", std::string(chunk.begin(), chunk.end())});
  return seeds;
}

}  // namespace

KV_FUZZ_SEEDS(makeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so any read past the end is caught by the address checker.
  std::vector<char> bytes(data, data + size);
  double params[spectrum::kParamCount];
  spectrum::DefaultParams(params);
  spectrum_ui::ModuleLayout layout;
  layout.Default();
  const auto read = spectrum::ReadState(std::string_view(bytes.data(), bytes.size()), 0, params, layout);
  kv::fuzz::require(read.end <= static_cast<int64_t>(size), "the reader ended past the chunk");
  for (int i = 0; i < spectrum::kParamCount; ++i) {
    const auto& def = spectrum::ParamDefOf(i);
    kv::fuzz::require(!std::isnan(params[i]) && params[i] >= def.min && params[i] <= def.max,
                      "a stored value lies outside its parameter's range");
  }
  kv::fuzz::require(spectrum_ui::ModuleLayout::Count(layout.root) <= 10, "a layout holds more than ten modules");
  return 0;
}
