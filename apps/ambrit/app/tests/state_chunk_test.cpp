// The state chunk: what is written reads back, the older binary form turns into preset
// text, and damaged chunks are refused without touching the parked text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ambrit/preset_text.h"
#include "ambrit/state_chunk.h"

using namespace kelvane;

namespace {

// Builds chunks byte by byte, independently of appendStateChunk, so the reader is tested against a
// fixed layout. Each call appends and returns the object itself, which lets a whole chunk be
// written as one chain.
struct Bytes {
    std::vector<std::uint8_t> v;
    Bytes& i32(std::int32_t x) {
        // Low byte first, whatever the machine's own order. The cast to unsigned makes the shift
        // of a negative value, such as the length -100, well defined.
        for (int i = 0; i < 4; ++i) v.push_back(std::uint8_t(std::uint32_t(x) >> (8 * i)));
        return *this;
    }
    Bytes& str(const std::string& s) {
        // The length counts bytes, not characters, and no zero byte follows the text: "ab" takes 4
        // + 2 = 6 bytes.
        i32(std::int32_t(s.size()));
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& f64(double d) {
        std::uint64_t u;
        // Copies the bit pattern, since shifts do not work on a double; the loop then writes it
        // low byte first as well.
        std::memcpy(&u, &d, 8);
        for (int i = 0; i < 8; ++i) v.push_back(std::uint8_t(u >> (8 * i)));
        return *this;
    }
    int size() const { return int(v.size()); }
};

// A complete version 1 chunk of 109 bytes: version 4, the three strings 18 + 20 + 27, two integers
// 8, four doubles 32.
Bytes versionOne() {
    Bytes b;
    b.i32(1).str("/music/mix.wav").str("/music/revisions").str("/music/revisions/v2.wav").i32(1).i32(0);
    for (double c : {-1.0, 12.5, -1.0, -1.0}) b.f64(c);
    return b;
}

}  // namespace

TEST(StateChunk, WhatIsWrittenReadsBackWithTheChunkSize) {
    for (const std::string& text : {std::string("kelvane-ambrit-preset 1\na=/x y/é.wav\npreset=/p.ampreset\n"),
                                    std::string()}) {
        std::vector<std::uint8_t> chunk = {9, 9, 9};  // whatever the host put first
        appendStateChunk(chunk, text);
        std::string parked = "untouched";
        // The result is the absolute position after the chunk, not the bytes consumed: the empty
        // text starts at 3 and ends at 3 + 4 + 4 = 11.
        EXPECT_EQ(readStateChunk(chunk.data(), int(chunk.size()), 3, parked), int(chunk.size()));
        EXPECT_EQ(parked, text);
    }
}

TEST(StateChunk, TextEndsAtItsFirstZeroByte) {
    std::vector<std::uint8_t> chunk;
    // The explicit length 7 carries the zero into the call; a plain literal would already stop at
    // "abc".
    appendStateChunk(chunk, std::string_view("abc\0def", 7));
    std::string parked;
    // 11 is version 4 + length 4 + "abc" 3, so the cut happens on writing: the reader steps over
    // the full stored length, and 7 stored bytes would give 15.
    EXPECT_EQ(readStateChunk(chunk.data(), int(chunk.size()), 0, parked), 11);
    EXPECT_EQ(parked, "abc");
}

TEST(StateChunk, VersionOneBecomesPresetTextInRevisionsModeWithMatchingOn) {
    const Bytes b = versionOne();
    std::string parked;
    ASSERT_EQ(readStateChunk(b.v.data(), b.size(), 0, parked), b.size());
    PresetData expected;
    expected.a = "/music/mix.wav";
    expected.folder = "/music/revisions";
    expected.b = "/music/revisions/v2.wav";
    expected.cues[1] = 12.5;
    expected.matching = true;
    expected.referencing = false;
    EXPECT_EQ(parked, presetToText(expected));
    // Checks the literal line too, because the comparison above takes its expected text from
    // presetToText and could not notice a change there.
    EXPECT_NE(parked.find("activebank=-1\n"), std::string::npos);
}

// Refusal means a negative result and a parked text left as it was. The result is not -1 in each
// case: the length -100 gives 8 - 100 = -92.
TEST(StateChunk, DamagedChunksAreRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
        int start;
        int result;
    };
    Bytes shortOne = versionOne();
    // Drops exactly the last double, so everything before it still reads well.
    shortOne.v.resize(shortOne.v.size() - 8);
    Bytes hugeLength;
    // The text would begin at 8, and 8 + 0x7FFFFFFC is past the largest 32-bit integer; a bounds
    // check that adds first would wrap to a negative end.
    hugeLength.i32(2).i32(0x7FFFFFFC).str("x");
    Bytes negativeLength;
    negativeLength.i32(2).i32(-100);
    Bytes v1HugeString;
    v1HugeString.i32(1).i32(0x7FFFFFFE);
    const std::vector<Case> cases = {
        {"a version 1 chunk 8 bytes short", shortOne, 0, -1},
        {"version 3", Bytes().i32(3).str("text"), 0, -1},
        {"version 0", Bytes().i32(0), 0, -1},
        {"fewer than 4 bytes", Bytes{{2, 0, 0}}, 0, -1},
        {"a negative start", Bytes().i32(2).str("t"), -4, -1},
        {"a version 2 chunk without its length", Bytes().i32(2).i32(0).i32(2), 8, -1},
        {"a length whose end overflows 32 bits", hugeLength, 0, -1},
        {"a version 1 string whose end overflows 32 bits", v1HugeString, 0, -1},
        {"a negative length gives its negative position", negativeLength, 0, 4 + 4 - 100},
    };
    for (const auto& c : cases) {
        std::string parked = "untouched";
        EXPECT_EQ(readStateChunk(c.bytes.v.data(), c.bytes.size(), c.start, parked), c.result) << c.name;
        EXPECT_EQ(parked, "untouched") << c.name;
    }
}

// Unlike a refusal, this clears the parked text and returns 8 + 50 = 58, although the chunk has
// only 12 bytes. A caller cannot take the result as a position inside the buffer.
TEST(StateChunk, ALengthPastTheEndIsAcceptedWithAnEmptyText) {
    Bytes b;
    b.i32(2).i32(50).i32(0x41414141);
    std::string parked = "untouched";
    EXPECT_EQ(readStateChunk(b.v.data(), b.size(), 0, parked), 58);
    EXPECT_EQ(parked, "");
}

TEST(StateChunk, StringsFollowTheirLengthRules) {
    struct Case {
        const char* name;
        Bytes bytes;
        int pos;
        int next;
        const char* text;
    };
    // The position moves on by 4 plus the stored length even when the text is cut at a zero or
    // runs past the end. A string that does not fit reads as empty, not as its available part:
    // length 9 with only "abcd" there gives "" and 13.
    const std::vector<Case> cases = {
        {"plain", Bytes().str("hello"), 0, 9, "hello"},
        {"zero inside", Bytes().i32(5).i32(0x00636261).i32(0), 0, 9, "abc"},
        {"length zero", Bytes().i32(0), 0, 4, ""},
        {"past the end", Bytes().i32(9).i32(0x64636261), 0, 13, ""},
        {"at the end exactly", Bytes().str("ab"), 0, 6, "ab"},
    };
    for (const auto& c : cases) {
        // Starts non-empty, so the cases expecting "" show that the reader clears it.
        std::string text = "x";
        EXPECT_EQ(readChunkString(c.bytes.v.data(), c.bytes.size(), c.pos, text), c.next) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}
