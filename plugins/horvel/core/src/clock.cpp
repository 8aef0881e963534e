// The clock seam.
#include "horvel/clock.h"

#include <atomic>
#include <chrono>

namespace horvel::clock {

namespace {
// Both clocks are read through atomic function pointers, which start at the system functions and
// which Set can swap. The two are stored one after the other, so a reader in between can see the
// new steady source beside the old wall source.
double systemSteady() {
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                      .count()) / 1e9;
}
double systemWall() {
    return double(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                      .count()) / 1e6;
}
std::atomic<Source> gSteady{&systemSteady};
std::atomic<Source> gWall{&systemWall};
}  // namespace

// Relaxed order covers the pointer alone; it does not publish data that a replacement source
// reads.
double Steady() { return gSteady.load(std::memory_order_relaxed)(); }
double Wall() { return gWall.load(std::memory_order_relaxed)(); }

void Set(Source steady, Source wall) {
    gSteady.store(steady ? steady : &systemSteady);
    gWall.store(wall ? wall : &systemWall);
}

}  // namespace horvel::clock
