#pragma once
// A used EQ band of the given type, frequency, gain and Q: what the editor tests set up.
#include "eq.h"

namespace levrin_test {

inline levrin::eq::Band Band(int type, float hz, float gain, float q) {
    levrin::eq::Band b;
    b.used = true;
    b.type = type;
    b.freqHz = hz;
    b.gainDb = gain;
    b.q = q;
    return b;
}

}  // namespace levrin_test
