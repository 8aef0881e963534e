#pragma once
// Helpers of the core tests: a zeroed heap block, a clock the test moves, private shared
// memory names that are unlinked when the test ends (also when it fails).
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine.h"
#include "link.h"

namespace equinel::testing {

inline std::unique_ptr<LinkBlock> FreshBlock() { return std::make_unique<LinkBlock>(); }

struct ManualClock {
    int64_t ms = 1'000'000;
    static int64_t Read(void* self) { return static_cast<ManualClock*>(self)->ms; }
    Clock clock() { return Clock{&Read, this}; }
};

// A private object name, unlinked on destruction.
struct PrivateName {
    std::string name;
    explicit PrivateName(const std::string& what)
        : name("/KVEquinel.test." + what + "." + std::to_string(getpid())) {
        shm_unlink(name.c_str());
    }
    ~PrivateName() { shm_unlink(name.c_str()); }
    const char* c_str() const { return name.c_str(); }
};

// A stereo signal of `frames` frames: noise whose level steps every 0.5 s.
inline std::vector<double> VaryingNoise(int frames, double rate, uint32_t seed, double scale = 1.0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> x(static_cast<size_t>(frames));
    const double levels[] = {0.3, 0.05, 0.2, 0.02, 0.4, 0.1};
    for (int i = 0; i < frames; ++i) x[size_t(i)] = scale * levels[int(i / (0.5 * rate)) % 6] * u(rng);
    return x;
}

}  // namespace equinel::testing
