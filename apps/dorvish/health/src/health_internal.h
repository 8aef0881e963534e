// Shared by the health log and the crash handler.
#pragma once

#include <cstdint>

namespace kelvane_health {

inline constexpr const char* kSupportAddress = "support@kelvane.audio";

// One thread of one look of a hang report.
struct ThreadRecord {
  bool main = false;
  int frameCount = 0;  // 0..64
  char name[48] = {};
  uintptr_t frames[64] = {};
};

}  // namespace kelvane_health
