// KV Dorvish's layout text fed to Parse as arbitrary bytes. A refused text leaves the output
// untouched; an accepted one keeps the tree's invariants and reads back to itself once written.
#include "fuzz_support.h"

#include <cstdint>
#include <string>

#include "dorvish/layout.h"

using spectrum_ui::LayoutNode;
using spectrum_ui::ModuleLayout;

namespace {

kv::fuzz::Seeds makeSeeds() {
  kv::fuzz::Seeds seeds;
  ModuleLayout l;
  l.Default();
  seeds.push_back({"default", l.Serialize()});
  for (int m : {1, 6, 2, 9, 4}) l.Add(m);
  l.maximised = 6;
  seeds.push_back({"six", l.Serialize()});
  seeds.push_back({"rows", "0.6:0@0.7,1@0.3|0.4:6@1;max=-1"});
  return seeds;
}

// Below the root: no empty group, no one-child group, no group inside one of its direction.
bool Normal(const LayoutNode& n, bool isRoot, bool parentVertical, bool seen[10]) {
  if (n.module >= 0) {
    if (n.module > 9 || seen[n.module]) return false;
    seen[n.module] = true;
    return n.children.empty();
  }
  if (!isRoot && (n.children.size() < 2 || n.vertical == parentVertical)) return false;
  for (const auto& c : n.children)
    if (!Normal(c, false, n.vertical, seen)) return false;
  return true;
}

}  // namespace

KV_FUZZ_SEEDS(makeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ModuleLayout out;
  out.Default();
  const std::string before = out.Serialize();
  if (!ModuleLayout::Parse(text, out)) {
    kv::fuzz::require(out.Serialize() == before, "a refused text changed the layout");
    return 0;
  }
  bool seen[10] = {};
  kv::fuzz::require(Normal(out.root, true, !out.root.vertical, seen), "a parsed tree is not in normal form");
  kv::fuzz::require(out.root.weight == 1.0f, "the root's weight is not 1");
  kv::fuzz::require(out.maximised == -1 || ModuleLayout::Find(out.root, out.maximised), "maximised names no leaf");
  const std::string written = out.Serialize();
  ModuleLayout again;
  kv::fuzz::require(ModuleLayout::Parse(written, again), "a written layout does not parse");
  kv::fuzz::require(again.Serialize() == written, "a written layout does not read back to itself");
  return 0;
}
