// Which slots of the session form one slot's phase group, which of them is the reference the
// others are aligned to, and what the group is called. Kept apart from the phase library's own
// grouping of KV Cohera, which groups by names alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace levrin {

class SessionRegistry;

struct PhaseGroup {
    std::vector<int32_t> members;  // reference first; empty: no group
    std::string label;
    bool drums = false;
    std::vector<uint8_t> optional;  // drum-kit groups: 1 for every overhead after the first
};

bool IsNeverGrouped(int role);
bool IsCloseName(std::string_view name);
PhaseGroup DrumGroupOf(SessionRegistry& registry, int slot);
PhaseGroup GroupOf(SessionRegistry& registry, int slot);

}  // namespace levrin
