/*
 * Builds saved-state chunks byte by byte, passes them to ReadState and checks the end offset,
 * parameters, layout and flags that come back. Chunks of older versions are put together by hand,
 * since WriteState produces version 17. Before each hand-built read the parameters and layout get
 * recognisable values, so a test can tell what a refused or short chunk left untouched. Two later
 * tests go through WriteState instead and check the size, the field offsets and the round trip.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dorvish/state.h"

using spectrum::kParamCount;
using spectrum_ui::ModuleLayout;

namespace {

// Appends values in the machine's own byte order with no padding between them; each call returns
// the object, so a chunk can be written as one chain of fields.
struct Bytes {
  std::string data;
  Bytes& I(int32_t v) { return Raw(&v, 4); }
  Bytes& F(float v) { return Raw(&v, 4); }
  Bytes& D(double v) { return Raw(&v, 8); }
  Bytes& Text(const std::string& s) { data += s; return *this; }
  Bytes& Raw(const void* p, size_t n) {
    data.append(static_cast<const char*>(p), n);
    return *this;
  }
  // n doubles, each value(i).
  Bytes& Doubles(int n, double (*value)(int)) {
    for (int i = 0; i < n; ++i) D(value(i));
    return *this;
  }
};


struct Outcome {
  spectrum::StateRead read;
  double params[kParamCount];
  ModuleLayout layout;
};

Outcome Read(const std::string& chunk) {
  Outcome o;
  for (double& p : o.params) p = -12345;  // the app's values before the read
  EXPECT_TRUE(ModuleLayout::Parse("T:H(3@1,4@1)", o.layout));
  o.read = spectrum::ReadState(chunk, 0, o.params, o.layout);
  return o;
}

}  // namespace

TEST(StateChunk, HandBuiltChunksReadAsTheirVersionSays) {
  // Version 3's old view selection sits at double 12; the rest map around it.
  auto v3 = [](double selection) {
    Bytes b;
    b.I(3).I(1400).I(900).F(2.0f);
    for (int i = 0; i < 20; ++i) b.D(i == 12 ? selection : 0.0);
    return b.data;
  };
  auto v4up = [](int version, const std::string& text, int doubles) {
    Bytes b;
    // The length field is taken from the text itself, so these chunks can only be short in their
    // doubles. A wrong length or a cut text has to be made separately.
    b.I(version).I(1200).I(700).F(1.0f).I(static_cast<int32_t>(text.size())).Text(text).Doubles(doubles, [](int) { return 1.0; });
    return b.data;
  };
  struct Case {
    const char* what;
    std::string chunk;
    bool accepted;
    bool layoutReplaced;
    const char* layout;  // the app's layout after the read
    bool notify;
  };
  Bytes v1_24, v1_25, v2;
  // Version 1 holds a count, that many records of five ints, then three doubles. A count of 24 is
  // accepted and 25 is refused, although both chunks are complete.
  v1_24.I(1).I(24);
  for (int i = 0; i < 24 * 5; ++i) v1_24.I(7);
  v1_24.D(1.0).D(1.0).D(1.0);
  v1_25.I(1).I(25);
  for (int i = 0; i < 25 * 5; ++i) v1_25.I(7);
  v1_25.D(1.0).D(1.0).D(1.0);
  v2.I(2).I(1);
  for (int i = 0; i < 11 + 16; ++i) v2.I(0);
  v2.D(1.0).D(1.0).D(1.0);
  const std::string v17 = v4up(17, "T:H(0@1,1@1);max=-1", 62);
  Bytes v0, v18, negative, nan17;
  v0.I(0).I(1100).I(640).F(1.0f);
  v18.I(18).I(1100).I(640).F(1.0f);
  // All 62 doubles are present, so the refusal has to come from the length of -8 and not from
  // missing data.
  negative.I(17).I(1100).I(640).F(1.0f).I(-8).Doubles(62, [](int) { return 1.0; });
  // Dropping the fraction would turn both 1.4 and 1.6 into 1, yet they must give different
  // layouts. A refused chunk can still change the layout: a cut at byte 10 falls inside the height
  // and leaves it alone, while a cut at byte 25 leaves 5 of the 19 text bytes and it becomes T:0.
  // The string with a zero byte is given its length of 7, since it would otherwise end after T:6.
  const Case cases[] = {
      {"version 1, N 24", v1_24.data, true, true, "T:0;max=-1", true},
      {"version 1, N 25", v1_25.data, false, false, "T:H(3@1.0000,4@1.0000);max=-1", false},
      {"version 2", v2.data, true, true, "T:0;max=-1", true},
      {"version 3, selection 1.6", v3(1.6), true, true, "T:H(0@0.7000,1@0.3000);max=-1", true},
      {"version 3, selection 1.4", v3(1.4), true, true, "T:1;max=-1", true},
      {"version 3, selection 0", v3(0), true, true, "T:0;max=-1", true},
      {"version 3, selection 3", v3(3), true, true, "T:0;max=-1", true},
      {"version 16", v4up(16, "T:7", 57), true, true, "T:7;max=-1", true},
      {"version 17", v17, true, true, "T:H(0@1.0000,1@1.0000);max=-1", true},
      {"version 17, empty text", v4up(17, "", 62), true, true, "T:0;max=-1", true},
      {"version 17, text outside the grammar", v4up(17, "T:H(0@1", 62), true, true, "T:0;max=-1", true},
      {"version 17, zero byte inside the text", v4up(17, std::string("T:6\0xyz", 7), 62), true, true,
       "T:6;max=-1", true},
      {"version 17, 61 values", v4up(17, "T:2", 61), false, true, "T:2;max=-1", true},
      {"version 16, 56 values", v4up(16, "T:2", 56), false, true, "T:2;max=-1", false},
      {"truncated in the size", v17.substr(0, 10), false, false, "T:H(3@1.0000,4@1.0000);max=-1", false},
      {"truncated in the text", v17.substr(0, 25), false, true, "T:0;max=-1", true},
      {"version 0", v0.data, false, false, "T:H(3@1.0000,4@1.0000);max=-1", false},
      {"version 18", v18.data, false, false, "T:H(3@1.0000,4@1.0000);max=-1", false},
      {"negative text length", negative.data, false, false, "T:H(3@1.0000,4@1.0000);max=-1", false},
      {"empty", "", false, false, "T:H(3@1.0000,4@1.0000);max=-1", false},
  };
  for (const auto& c : cases) {
    Outcome o = Read(c.chunk);
    EXPECT_EQ(o.read.end >= 0, c.accepted) << c.what;
    // An accepted chunk must be consumed to its last byte; a refused one only reports a negative
    // end.
    if (c.accepted) {
      EXPECT_EQ(o.read.end, static_cast<int64_t>(c.chunk.size())) << c.what;
    }
    EXPECT_EQ(o.read.layoutReplaced, c.layoutReplaced) << c.what;
    EXPECT_EQ(o.layout.Serialize(), c.layout) << c.what;
    EXPECT_EQ(o.read.notifyAllParams, c.notify) << c.what;
  }
}

TEST(StateChunk, OlderVersionsMoveValuesOntoTodaysParameters) {
  struct Case {
    const char* what;
    int version;
    int doubles;
    int firstDefault;  // parameters from here on keep their defaults
  };
  const Case cases[] = {
      {"version 1", 1, 3, 3},    {"version 4", 4, 33, 33},  {"version 11", 11, 46, 46},
      {"version 15", 15, 55, 55}, {"version 16", 16, 57, 57},
  };
  for (const auto& c : cases) {
    Bytes b;
    b.I(c.version);
    // A record count of 0 lets version 1's three doubles follow directly.
    if (c.version <= 2) b.I(0);
    else b.I(1100).I(640).F(1.0f).I(3).Text("T:0");
    // Every stored value is the parameter's maximum, which no default equals.
    for (int i = 0; i < c.doubles; ++i) b.D(spectrum::ParamDefOf(i).max);
    Outcome o = Read(b.data);
    ASSERT_GE(o.read.end, 0) << c.what;
    // Version 4, for example, stores 33 doubles: parameters 0 to 32 must hold their maximum, and
    // those from 33 on their defaults rather than the -12345 filled in before the read.
    for (int i = 0; i < kParamCount; ++i) {
      const auto& def = spectrum::ParamDefOf(i);
      EXPECT_EQ(o.params[i], i < c.firstDefault ? def.max : def.defaultValue) << c.what << " parameter " << i;
    }
  }
}

TEST(StateChunk, VersionThreeSkipsTheOldViewSelection) {
  Bytes b;
  b.I(3).I(1400).I(900).F(2.0f);
  // Double 12 is the selection, so double 13 carries parameter 12 and double 19 carries parameter
  // 18: 20 doubles fill 19 parameters.
  for (int i = 0; i < 20; ++i) b.D(i == 12 ? 2.0 : spectrum::ParamDefOf(i < 12 ? i : i - 1).min);
  Outcome o = Read(b.data);
  ASSERT_GE(o.read.end, 0);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(o.params[i], spectrum::ParamDefOf(i).min) << i;
  for (int i = 19; i < kParamCount; ++i) EXPECT_EQ(o.params[i], spectrum::ParamDefOf(i).defaultValue) << i;
  EXPECT_TRUE(o.read.editorSizeRead);
  EXPECT_EQ(o.read.editor.width, 1400);
  EXPECT_EQ(o.read.editor.height, 900);
  EXPECT_EQ(o.read.editor.scale, 2.0f);
}

TEST(StateChunk, StoredValuesGoThroughEachParametersSetter) {
  struct Case {
    int index;
    double stored;
    double expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Stepped parameters round, with halves going up (2.5 gives 3, 4.49 gives 4), while parameter 0
  // keeps 0.123. Values out of range are held to the nearest limit, infinity included. NaN has no
  // nearest limit, so parameter 4 falls back to its default of 2.
  const Case cases[] = {
      {4, 2.6, 3},  {4, 2.5, 3},  {4, -7, 0},      {0, 9, 6},      {0, 0.123, 0.123},
      {7, 0.5, 1},  {2, 4.49, 4}, {1, -100, -30},  {4, nan, 2},    {0, nan, 1.5},
      {6, 50, 50},  {12, std::numeric_limits<double>::infinity(), 5},
  };
  for (const auto& c : cases) {
    Bytes b;
    b.I(17).I(1100).I(640).F(1.0f).I(3).Text("T:0");
    for (int i = 0; i < kParamCount; ++i) b.D(i == c.index ? c.stored : spectrum::ParamDefOf(i).defaultValue);
    Outcome o = Read(b.data);
    ASSERT_GE(o.read.end, 0);
    EXPECT_EQ(o.params[c.index], c.expected) << "parameter " << c.index << " stored " << c.stored;
  }
}

TEST(StateChunk, SeventeenWithSixtyOneValuesKeepsWhatItStored) {
  Bytes b;
  b.I(17).I(1100).I(640).F(1.0f).I(3).Text("T:0");
  for (int i = 0; i < 61; ++i) b.D(spectrum::ParamDefOf(i).min);
  Outcome o = Read(b.data);
  EXPECT_LT(o.read.end, 0);
  // Values are applied although the read fails for want of one double: the 61 stored ones stay,
  // nothing is rolled back, and only the last parameter keeps its earlier value. The notify flag
  // is therefore still expected.
  for (int i = 0; i < 61; ++i) EXPECT_EQ(o.params[i], spectrum::ParamDefOf(i).min) << i;
  EXPECT_EQ(o.params[61], -12345);
  EXPECT_TRUE(o.read.notifyAllParams);
}

TEST(StateChunk, WrittenChunksRoundTrip) {
  ModuleLayout layout;
  layout.Default();
  layout.Add(1);
  layout.Add(6);
  layout.maximised = 6;
  double params[kParamCount];
  for (int i = 0; i < kParamCount; ++i) params[i] = spectrum::ParamDefOf(i).max;
  std::vector<uint8_t> chunk = {0xAA, 0xBB};  // written after what is already there
  spectrum::WriteState(chunk, {1400, 900, 1.5f}, layout, params);
  const std::string text = layout.Serialize();
  // The 2 bytes already there, five 4-byte header fields and 62 doubles of 8 bytes, so 20 + 496 =
  // 516, plus the text.
  ASSERT_EQ(chunk.size(), 2 + 516 + text.size());

  Outcome o;
  ModuleLayout back;
  const auto read = spectrum::ReadState(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()), 2,
                                        o.params, back);
  // The end is a position in the whole buffer, not a length counted from the start offset of 2.
  EXPECT_EQ(read.end, static_cast<int64_t>(chunk.size()));
  EXPECT_EQ(read.version, 17);
  EXPECT_EQ(read.editor.width, 1400);
  EXPECT_EQ(read.editor.height, 900);
  EXPECT_EQ(read.editor.scale, 1.5f);
  EXPECT_EQ(back.Serialize(), text);
  for (int i = 0; i < kParamCount; ++i) EXPECT_EQ(o.params[i], params[i]) << i;
}

TEST(StateChunk, DefaultStateIsFiveHundredTwentySixBytes) {
  ModuleLayout layout;
  layout.Default();
  double params[kParamCount];
  spectrum::DefaultParams(params);
  std::vector<uint8_t> chunk;
  spectrum::WriteState(chunk, {}, layout, params);
  // The default layout text has 10 characters, which gives 516 + 10.
  ASSERT_EQ(chunk.size(), 526u);
  int32_t version = 0, width = 0, height = 0, length = 0;
  std::memcpy(&version, chunk.data(), 4);
  std::memcpy(&width, chunk.data() + 4, 4);
  std::memcpy(&height, chunk.data() + 8, 4);
  std::memcpy(&length, chunk.data() + 16, 4);
  EXPECT_EQ(version, 17);
  EXPECT_EQ(width, 1100);
  EXPECT_EQ(height, 640);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk.data()) + 20, static_cast<size_t>(length)), "T:0;max=-1");
  double fft = 0;
  // Skips the header, the text and four doubles to reach parameter 4. The offset is 20 + 10 + 32 =
  // 62, not a multiple of 8, so the value is copied out instead of read through a double pointer.
  std::memcpy(&fft, chunk.data() + 20 + length + 4 * 8, 8);
  EXPECT_EQ(fft, 2.0);
}

TEST(StateChunk, ANegativeStartIsRefused) {
  double params[kParamCount];
  spectrum::DefaultParams(params);
  ModuleLayout layout;
  // Both starts, -1 and 1000, lie outside the four bytes and must be refused before anything is
  // read from there.
  EXPECT_LT(spectrum::ReadState("abcd", -1, params, layout).end, 0);
  EXPECT_LT(spectrum::ReadState("abcd", 1000, params, layout).end, 0);
}
