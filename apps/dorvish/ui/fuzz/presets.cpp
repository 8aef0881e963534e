// KV Dorvish's "presets.cfg" fed to ParsePresets as arbitrary bytes. At most 24 presets, each
// with a clean name, parameter indices 0-61 and finite values; written and read again, the
// list keeps its names, layouts and values to six significant digits.
#include "fuzz_support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "dorvish/colours.h"
#include "dorvish/presets.h"

using namespace spectrum_ui;

namespace {

kv::fuzz::Seeds makeSeeds() {
  std::vector<Preset> list(FactoryPresets().begin(), FactoryPresets().end());
  list[0].values.emplace_back(0, 1.5);
  list[1].name = "Mix \xC3\xA4";
  return {{"factory", SerializePresets(list)}, {"empty", SerializePresets({})}};
}

}  // namespace

KV_FUZZ_SEEDS(makeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto list = ParsePresets(std::string(reinterpret_cast<const char*>(data), size));
  kv::fuzz::require(list.size() <= static_cast<size_t>(kMaxUserPresets), "more than 24 presets");
  for (const Preset& p : list) {
    kv::fuzz::require(!p.name.empty() && CleanPresetName(p.name) == p.name, "name empty or not clean");
    for (const auto& [index, value] : p.values) {
      kv::fuzz::require(index >= 0 && index <= 61, "parameter index out of range");
      kv::fuzz::require(std::isfinite(value), "value not finite");
    }
  }
  const auto again = ParsePresets(SerializePresets(list));
  kv::fuzz::require(again.size() == list.size(), "a written list does not read back whole");
  for (size_t i = 0; i < list.size() && i < again.size(); ++i) {
    kv::fuzz::require(again[i].name == list[i].name, "a name changed on the way");
    kv::fuzz::require(again[i].layout.Serialize() == list[i].layout.Serialize(), "a layout changed on the way");
    kv::fuzz::require(again[i].values.size() == list[i].values.size(), "values were lost on the way");
    for (size_t j = 0; j < list[i].values.size() && j < again[i].values.size(); ++j) {
      const double a = list[i].values[j].second, b = again[i].values[j].second;
      kv::fuzz::require(std::fabs(a - b) <= 1e-5 * std::max(1.0, std::fabs(a)), "a value moved beyond six digits");
    }
  }
  return 0;
}
