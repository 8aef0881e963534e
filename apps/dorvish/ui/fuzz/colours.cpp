// KV Dorvish's "colours.cfg" fed to ParseColours as arbitrary bytes. Every text gives a scheme
// whose values lie in their ranges, and that scheme, once written, reads back to itself.
#include "fuzz_support.h"

#include <cstdint>
#include <string>

#include "dorvish/colours.h"

using namespace spectrum_ui;

namespace {

kv::fuzz::Seeds makeSeeds() {
  kv::fuzz::Seeds seeds;
  seeds.push_back({"default", SerializeColours(ColourScheme())});
  ColourScheme s;
  s.ApplyTheme(5);
  s.skin = 1;
  s.moduleSkin[3] = 0;
  s.vintageDetails = {0, 2, 2, 1};
  s.surfaceLight = false;
  s.moduleTheme[6] = 2;
  s.moduleColours[6] = Themes()[2].colours;
  s.moduleColours[6][17] = Rgb{1, 2, 3};
  seeds.push_back({"classic-vintage", SerializeColours(s)});
  return seeds;
}

}  // namespace

KV_FUZZ_SEEDS(makeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ColourScheme s = ParseColours(std::string(reinterpret_cast<const char*>(data), size));
  kv::fuzz::require(s.theme >= 0 && s.theme <= 5, "theme out of range");
  kv::fuzz::require(s.skin == 0 || s.skin == 1, "skin out of range");
  for (int k = 0; k < kModuleSlots; ++k) {
    kv::fuzz::require(s.moduleTheme[k] >= 0 && s.moduleTheme[k] <= 5, "module theme out of range");
    kv::fuzz::require(s.moduleSkin[k] >= -1 && s.moduleSkin[k] <= 1, "module skin out of range");
  }
  for (int d : s.vintageDetails) kv::fuzz::require(d >= 0 && d <= 2, "vintage detail out of range");
  kv::fuzz::require(ParseColours(SerializeColours(s)) == s, "a written scheme does not read back to itself");
  return 0;
}
