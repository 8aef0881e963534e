// KV Dorvish's "my-colours.cfg" fed to ParseSavedColours as arbitrary bytes. Every set has a
// clean, non-empty name, a group 0-4, at most eight sets share a group, and the list reads back
// to itself once written.
#include "fuzz_support.h"

#include <cstdint>
#include <string>

#include "dorvish/colours.h"

using namespace spectrum_ui;

namespace {

kv::fuzz::Seeds makeSeeds() {
  std::vector<SavedColours> sets = {{"Warm", 0, {Rgb{255, 120, 0}, Rgb{1, 2, 3}, Rgb{}, Rgb{9, 9, 9}, Rgb{255, 255, 255}}},
                                    {"Gr\xC3\xBCn", 3, {}}};
  return {{"two", SerializeSavedColours(sets)}, {"empty", SerializeSavedColours({})}};
}

}  // namespace

KV_FUZZ_SEEDS(makeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto sets = ParseSavedColours(std::string(reinterpret_cast<const char*>(data), size));
  int perGroup[5] = {};
  for (const SavedColours& s : sets) {
    kv::fuzz::require(s.group >= 0 && s.group <= 4, "group out of range");
    kv::fuzz::require(!s.name.empty() && s.name.size() <= 32, "name empty or longer than 32 bytes");
    kv::fuzz::require(CleanPresetName(s.name) == s.name, "name not clean");
    kv::fuzz::require(++perGroup[s.group] <= kMaxSavedPerGroup, "more than eight sets in a group");
  }
  const auto again = ParseSavedColours(SerializeSavedColours(sets));
  kv::fuzz::require(again.size() == sets.size(), "a written list does not read back whole");
  for (size_t i = 0; i < sets.size() && i < again.size(); ++i)
    kv::fuzz::require(again[i].name == sets[i].name && again[i].colours == sets[i].colours, "a set changed on the way");
  return 0;
}
