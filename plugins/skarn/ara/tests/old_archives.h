/*
 * Builds a small document of two sources and two groups as raw bytes for a requested version
 * number. archiveOf writes the magic, the version and the sources, passes the same Build to group
 * twice, then appends the sections that only higher versions carry. Each call appends at the end,
 * so the order of the calls is the byte layout.
 */
#pragma once
// Archives of every version written slot by slot from the layout, independently of the archive
// code: for the archive tests and as fuzzing seeds.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "skarn/archive.h"

namespace skarn::archive::handwritten {

// Writes slots the way the layout describes them, independently of the code under test.
struct Build {
    std::vector<uint8_t> b;
    // Lowest byte first on any host: i(258) appends 2, 1 and six zeros. The cast to unsigned keeps
    // the bit pattern of negative values such as -5.
    Build& i(int64_t v) {
        for (int k = 0; k < 8; ++k) b.push_back(uint8_t(uint64_t(v) >> (8 * k)));
        return *this;
    }
    // The float's bits take the low half of a slot; widening from unsigned leaves the upper four
    // bytes zero, for negative floats too.
    Build& f(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return i(int64_t(bits));
    }
    // The characters follow their length without padding or terminator, so "src-a" takes 8 + 5
    // bytes and later slots need not be aligned.
    Build& s(const std::string& v) {
        i(int64_t(v.size()));
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    skarn::archive::Bytes bytes() const {
        skarn::archive::Bytes out;
        out.data = b;
        return out;
    }
};

struct EditIn {
    int64_t pos;
    float gain;
    bool active;
    int64_t override_;
    float levelling;
};

inline void group(Build& a, int version, int64_t id, float levelling, float hold, float recovery, bool bypass,
           const std::vector<int64_t>& hits, const std::vector<EditIn>& edits, const std::string& owner = "") {
    a.i(id).s(owner).i(3);
    a.f(7).f(-45).f(40).f(12).f(10);                             // detection
    a.f(-14).f(levelling).f(5).f(11).f(20).f(4).f(2).f(-1);      // level
    a.i(1);                                                      // RMS
    // Lower versions leave these slots out altogether rather than writing zeros, so everything
    // after them moves forward.
    if (version >= 5) a.f(hold).f(recovery);
    if (version >= 6) a.i(bypass ? 1 : 0);
    a.i(hits.empty() ? 0 : 1).i(int64_t(hits.size()));
    for (int64_t p : hits) a.i(p).f(-6).f(-9).f(-10).f(-20).f(-40);
    a.i(int64_t(edits.size()));
    for (const EditIn& e : edits) {
        a.i(e.pos).f(e.gain).i(e.active ? 1 : 0).i(e.override_);
        if (version >= 4) a.f(e.levelling);
    }
}

inline Build archiveOf(int version) {
    Build a;
    a.i(kMagic).i(version).i(2).s("src-a").i(1).s("src-b").i(0);
    a.i(2);
    // The group ids 1 and 0 are the numbers written after src-a and src-b above.
    group(a, version, 1, -0.3f, 200, 50, true, {100, 200, 300, 400}, {{200, 3, true, 1, -1}, {300, 0, false, -5, 0.5f}});
    group(a, version, 0, 0.4f, 500, 100, false, {}, {}, "src-b");
    if (version >= 8) {
        a.i(1).i(1).s("src-a").i(3).i(0).f(12.5f).i(1).i(2).f(0.8f).i(1).i(1).f(0.9f).i(2).f(120).f(0.7f).f(900).f(1.4f);
    }
    if (version >= 9) a.i(1).i(1).s("src-b").i(1);
    return a;
}

}  // namespace skarn::archive::handwritten
