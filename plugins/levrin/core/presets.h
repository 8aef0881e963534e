// Source roles of KV Levrin: the constant role tables, role detection from a track name and
// the test whether two track names record the same source.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace levrin {

struct Presets {
    struct Role {
        const char* name;
        float targetLufs;
        float targetPeakDb;
        int32_t groupClass;
    };
    struct Pair {
        int32_t parent, a, b;
    };
    static constexpr int kRoles = 43;
    static const std::array<Role, kRoles> roles;
    static const std::array<const char*, 7> groupNames;
    static const std::array<Pair, 3> pairs;
    // Maps the mic roles 37..42 to their entry of pairs.
    static const std::array<int32_t, 6> pairOfMic;
    static const std::array<int32_t, 52> menuOrder;

    static bool isBusRole(int role);
    // The row of a role, with anything outside 0..42 read as "Select Source...".
    static const Role& roleOrNone(int role);
};

class SourceMatcher {
public:
    struct Rule {
        std::string role;
        std::vector<std::string> words;
        std::vector<std::string> phrases;
    };
    static const std::vector<Rule>& rules();

    static int roleIndex(const char* name);
    static std::string normalise(std::string_view name);
    static std::vector<std::string> words(const std::string& normalised);
    static int match(std::string_view name);

    static bool isDouble(const std::vector<std::string>& words, const std::string& normalised);
    static int bassSignal(const std::vector<std::string>& words, const std::string& normalised, int role);
    static int drumSignal(const std::vector<std::string>& words, int role, int roleA, int roleB,
                          const std::vector<std::string>& listA, const std::vector<std::string>& listB);
};

class SameSource {
public:
    struct Key {
        std::string key;
        bool signal = false;
    };
    static std::vector<int> ids(const std::vector<std::string>& names, const std::vector<int>& roles);
    static Key keyOf(std::string_view name);
    static bool isSignalWord(std::string_view word);
};

}  // namespace levrin
