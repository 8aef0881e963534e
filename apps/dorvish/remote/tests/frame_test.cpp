/*
 * Checks the JSON text sent to a display, from single numbers and strings up to whole frames. The
 * lower tests call the number, text and column writers directly; the upper ones fill a Snapshot by
 * hand and look for exact fragments in the frame built from it. Because the fragments are compared
 * as text, key order, spacing and the number of decimals are part of what is fixed here. The last
 * test covers how parameter values become the loudness target shown in a frame.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dorvish/remote_display.h"
#include "dorvish/remote_frame.h"

using spectrum::Snapshot;
namespace remote = spectrum::remote;

namespace {

std::string Num(double v) {
  std::string s;
  remote::Number(s, v);
  return s;
}
std::string Num2(double v) {
  std::string s;
  remote::Number2(s, v);
  return s;
}

// The keys of a JSON object's top level, in order (the frame writer never nests quotes in keys).
std::vector<std::string> TopKeys(const std::string& json) {
  // Walks the text once, tracking nesting depth and whether it is inside a string, so braces and
  // commas within a string value do not count. It expects well-formed JSON without spaces between
  // tokens.
  std::vector<std::string> keys;
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      // Skips the escaped character, so that \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      // At depth 1 a quote after { or a comma opens a key, while a string value follows a colon.
      // Depth 1 also means a brace has been passed, so i - 1 exists.
      if (depth == 1 && (json[i - 1] == '{' || json[i - 1] == ',')) {
        const size_t end = json.find('"', i + 1);
        keys.push_back(json.substr(i + 1, end - i - 1));
        // Lands on the key's closing quote; the loop's ++i then steps past it, so it is not taken
        // for the start of a string.
        i = end;
        continue;
      }
      inString = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return keys;
}

}  // namespace

// The floor applies before rounding: -199.95 still prints as -200.0, while -199.96 is already
// null. Halves go away from zero, -3.25 to -3.3, and a result of zero carries no minus sign, so
// -0.04 gives 0.0. Large values are held at 1000000.0, but infinity is null and not the limit.
TEST(RemoteNumbers, OneDecimalNumbersRoundHalvesAwayAndDropTheFloor) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    const char* text;
  } cases[] = {{-18.04, "-18.0"}, {-0.04, "0.0"},      {-0.05, "-0.1"},   {1e9, "1000000.0"}, {-199.95, "-200.0"},
               {-199.96, "null"}, {-200, "null"},      {-240, "null"},    {inf, "null"},      {-inf, "null"},
               {NAN, "null"},     {0.05, "0.1"},       {12.34, "12.3"},   {0, "0.0"},         {-3.25, "-3.3"}};
  for (const auto& c : cases) EXPECT_EQ(Num(c.v), c.text) << c.v;
}

// Here -250 is printed, where the one-decimal writer gives null. The limit works on both sides, so
// -1e9 becomes -1000000.00.
TEST(RemoteNumbers, TwoDecimalNumbersHaveNoFloorButALimit) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0.5, "0.50"},   {-1, "-1.00"},  {-0.004, "0.00"}, {-0.005, "-0.01"}, {0.999, "1.00"},
               {-250, "-250.00"}, {-1e9, "-1000000.00"}, {NAN, "null"}, {-inf, "null"}, {0.07, "0.07"}};
  for (const auto& c : cases) EXPECT_EQ(Num2(c.v), c.text) << c.v;
}

TEST(RemoteNumbers, NumbersIgnoreTheCLocale) {
  // Under a locale with a decimal comma a general formatter would write "-18,0".
  const char* locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"};
  bool any = false;
  for (const char* l : locales) {
    // setlocale returns null for a locale that is not installed; such a locale is passed over.
    if (!std::setlocale(LC_ALL, l)) continue;
    any = true;
    EXPECT_EQ(Num(-18.04), "-18.0") << l;
    EXPECT_EQ(Num2(0.25), "0.25") << l;
  }
  // The locale belongs to the whole process, so it is put back before the skip below can leave the
  // test.
  std::setlocale(LC_ALL, "C");
  if (!any) GTEST_SKIP() << "no other locale is installed";
}

// The expected texts include the surrounding quotes, which Text writes itself. Bytes of 0x80 and
// above, as in the two-byte UTF-8 letters here, pass unchanged, and so do angle brackets.
TEST(RemoteText, QuotesAndBackslashesAreEscapedAndControlBytesBecomeSpaces) {
  struct Case {
    std::string in, out;
  } cases[] = {{"studio \"A\"", "\"studio \\\"A\\\"\""},
               {"a\\b", "\"a\\\\b\""},
               {"tab\there", "\"tab here\""},
               {"line\nend\x01", "\"line end \""},
               {"caf\xC3\xA9 \xC2\xB7 <b>x</b>", "\"caf\xC3\xA9 \xC2\xB7 <b>x</b>\""}};
  for (const auto& c : cases) {
    std::string s;
    remote::Text(s, c.in);
    EXPECT_EQ(s, c.out);
  }
}

// The columns split 20 Hz to 20 kHz evenly on a log scale, so column i of 160 starts at 20 *
// 1000^(i/160) Hz. At a rate of 32000 the spectrum ends at 16000 Hz: column 154 starts near 15437
// Hz and still has data, column 155 near 16118 Hz has none, which leaves 155 to 159, five columns,
// empty.
TEST(RemoteColumns, ColumnsAboveHalfTheRateAreEmptyAndNarrowOnesInterpolate) {
  struct Case {
    double rate;
    int emptyTail;
  } cases[] = {{32000, 5}, {44100, 0}, {48000, 0}, {96000, 0}};
  for (const auto& c : cases) {
    // A 4096-point transform has 4096 / 2 + 1 = 2049 bins, from 0 Hz to half the rate.
    std::vector<float> s(2049, -30.0f);
    const auto cols = remote::SpectrumColumns(s, c.rate, 4096, 160);
    ASSERT_EQ(cols.size(), 160u);
    int empty = 0;
    for (double v : cols) empty += std::isinf(v);
    EXPECT_EQ(empty, c.emptyTail) << c.rate;
    for (int i = 0; i < 160 - c.emptyTail; ++i) EXPECT_NEAR(cols[static_cast<size_t>(i)], -30, 1e-5) << i;
  }
  // Bins rising 1/64 dB each: a low column between bins reads the line between them, a wide high
  // column its loudest bin.
  std::vector<float> ramp(2049);
  // Steps of 1/64 are exact in a float, so the ramp adds no rounding error to the comparisons
  // below.
  for (size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<float>(k) / 64 - 30;
  const auto cols = remote::SpectrumColumns(ramp, 48000, 4096, 160);
  const double bin = 48000.0 / 4096;
  // Column 0 runs from 20 to about 20.88 Hz, less than one bin of 11.72 Hz. Its value is read at
  // the geometric middle, about 20.44 Hz or bin 1.74, which on the ramp is about -29.97 dB.
  const double lo0 = 20, hi0 = 20 * std::exp(std::log(1000.0) / 160);
  EXPECT_NEAR(cols[0], std::sqrt(lo0 * hi0) / bin / 64 - 30, 1e-4);
  // Column 150 runs from about 12988 to 13561 Hz, bins 1108.3 to 1157.2. On a rising ramp its
  // loudest whole bin is the last, 1157, which gives 1157 / 64 - 30, about -11.92 dB.
  const double lo = 20 * std::exp(150 * std::log(1000.0) / 160), hi = 20 * std::exp(151 * std::log(1000.0) / 160);
  EXPECT_NEAR(cols[150], std::floor(hi / bin) / 64 - 30, 1e-9);
  // Makes sure the column really holds several whole bins, without which the check above would not
  // tell a maximum from a reading between two bins.
  EXPECT_LT(std::ceil(lo / bin), std::floor(hi / bin));
  struct Bad {
    double rate;
    uint64_t fft;
    size_t bins;
  } bad[] = {{0, 4096, 2049}, {48000, 1, 2049}, {48000, 4096, 1}};
  // A zero rate, a one-point transform or a single bin gives no usable frequency scale; the
  // columns then come back infinite, which the number writer turns into null.
  for (const auto& b : bad) {
    const auto none = remote::SpectrumColumns(std::vector<float>(b.bins, 0.0f), b.rate, b.fft, 8);
    for (double v : none) EXPECT_TRUE(std::isinf(v));
  }
}

TEST(RemoteFrame, AFullFrameHasItsKeysInOrderAndSilenceIsNull) {
  Snapshot s;
  s.sampleRate = 48000;
  s.fftSize = 4096;
  for (auto& sp : s.spectra) sp.assign(2049, -240.0f);
  spectrum::LoudnessHistory::Trace trace;
  // The first point of each trace is at or below the floor and becomes null; -23.04 and -22.96
  // both round to -23.0.
  trace.momentary = {-200, -23.04f};
  trace.shortTerm = {-250, -22.96f};
  trace.seconds = 60;
  spectrum::RemoteSettings st;
  st.name = "host \"x\"";
  const std::string json = spectrum::RemoteFrameJson(s, trace, -200, -18.5f, st, 42);
  const std::vector<std::string> keys = {"v",     "seq",   "name", "sr",    "valid", "dropped", "loud",
                                         "fmt",   "ch",    "pairs", "vu",   "vuRef", "spec"};
  EXPECT_EQ(TopKeys(json), keys);
  EXPECT_EQ(json.find(' '), json.find(" \\\"x"));  // one line, the only space inside the name
  EXPECT_NE(json.find("{\"v\":1,\"seq\":42,\"name\":\"host \\\"x\\\"\",\"sr\":48000,\"valid\":true,\"dropped\":0,"),
            std::string::npos);
  EXPECT_NE(json.find("\"loud\":{\"m\":null,\"s\":null,\"i\":null,\"lra\":null,\"tp\":null,\"maxM\":null,\"maxS\":-18.5,"
                      "\"target\":-14.0,\"targetName\":\"STREAM\",\"tpLimit\":-1.0,\"hist\":{\"sec\":60.0,"
                      "\"m\":[null,-23.0],\"s\":[null,-23.0]}}"),
            std::string::npos);
  EXPECT_NE(json.find("\"fmt\":\"STEREO\",\"ch\":[{\"n\":\"L\",\"pk\":null,\"rms\":null,\"tp\":null,\"lfe\":false},"
                      "{\"n\":\"R\",\"pk\":null,\"rms\":null,\"tp\":null,\"lfe\":false}],"
                      "\"pairs\":[{\"a\":\"L\",\"b\":\"R\",\"c\":0.00,\"ok\":false}],\"vu\":[null,null],\"vuRef\":-18.0,"),
            std::string::npos);
  EXPECT_NE(json.find("\"spec\":{\"lo\":20,\"hi\":20000,\"speed\":1,\"tilt\":4.5,\"range\":90.0,\"l\":[null,"), std::string::npos);
  // 160 columns each.
  const size_t l = json.find("\"l\":["), r = json.find("\"r\":[");
  // l + 5 skips the five characters of "l":[ and the length drops seven: those five and the
  // closing bracket and comma before "r". What is left is the bare list, with one comma fewer than
  // it has columns.
  const std::string left = json.substr(l + 5, r - l - 7);
  EXPECT_EQ(std::count(left.begin(), left.end(), ',') + 1, 160);
  // The last right column is silent too; after it close the array, the spec object and the frame.
  EXPECT_EQ(json.substr(json.size() - 7), "null]}}");
}

TEST(RemoteFrame, SurroundLevelsNameTheirChannelsAndPairs) {
  struct Case {
    spectrum::ChannelFormat format;
    uint64_t channels;
    const char* fmt;
    int pairs;
    const char* firstPairs;
  } cases[] = {
      {1, 6, "5.1", 4, "{\"a\":\"L\",\"b\":\"R\",\"c\":0.50,\"ok\":true},{\"a\":\"Ls\",\"b\":\"Rs\""},
      {2, 8, "7.1", 5, "{\"a\":\"L\",\"b\":\"R\",\"c\":0.50,\"ok\":true},{\"a\":\"Lss\",\"b\":\"Rss\""},
      {3, 12, "7.1.4", 6, "{\"a\":\"L\",\"b\":\"R\",\"c\":0.50,\"ok\":true},{\"a\":\"Lss\",\"b\":\"Rss\""},
  };
  for (const auto& c : cases) {
    Snapshot s;
    s.surround.format = c.format;
    s.surround.channels = c.channels;
    // Channel i peaks at -10 - i, so a level found under the wrong name would show. LFE is at
    // index 3 in each of the three layouts, hence the -13.0 looked for below.
    for (int i = 0; i < 12; ++i) s.surround.peak[i] = -10 - i;
    s.surround.pairCorrelation[0] = 0.5;
    s.surround.pairValid[0] = true;
    // Only the last channel in use gets a true peak here, so the tp at the head of the quick frame
    // has to take that channel into account.
    s.surround.truePeak[static_cast<size_t>(c.channels - 1)] = -0.5;
    const std::string q = spectrum::RemoteLevelsJson(s, 7);
    EXPECT_EQ(q.find("{\"v\":1,\"lv\":1,\"seq\":7,\"tp\":-0.5,\"fmt\":\""), 0u) << q;
    EXPECT_NE(q.find(std::string("\"fmt\":\"") + c.fmt + "\""), std::string::npos);
    size_t objects = 0, lfe = 0;
    for (size_t at = q.find("{\"n\":"); at != std::string::npos; at = q.find("{\"n\":", at + 1)) ++objects;
    for (size_t at = q.find("\"lfe\":true"); at != std::string::npos; at = q.find("\"lfe\":true", at + 1)) ++lfe;
    EXPECT_EQ(objects, c.channels) << c.fmt;
    EXPECT_EQ(lfe, 1u) << c.fmt;
    EXPECT_NE(q.find("{\"n\":\"LFE\",\"pk\":-13.0"), std::string::npos) << c.fmt;
    size_t pairs = 0;
    for (size_t at = q.find("{\"a\":"); at != std::string::npos; at = q.find("{\"a\":", at + 1)) ++pairs;
    EXPECT_EQ(pairs, static_cast<size_t>(c.pairs)) << c.fmt;
    EXPECT_NE(q.find(c.firstPairs), std::string::npos) << q;
    EXPECT_EQ(q.back(), '}');
    EXPECT_LT(q.size(), 1200u);
  }
}

// The getter is asked by parameter index: 12 selects the row and 13 holds the custom level. The
// selector is cut to a whole number, so 4.9 is still CLUB, and then held to the table, so 9 reads
// as 5 and -3 as 0. The -30 from parameter 13 shows up only in the CUSTOM row.
TEST(RemoteFrame, TheLoudnessTargetRowFollowsTheParameter) {
  struct Case {
    double target;
    const char* name;
    double lufs;
  } cases[] = {{0, "STREAM", -14}, {2, "EBU", -23}, {4.9, "CLUB", -8}, {5, "CUSTOM", -30}, {9, "CUSTOM", -30},
               {-3, "STREAM", -14}};
  for (const auto& c : cases) {
    const auto st = spectrum::RemoteSettingsOf([&](int i) {
      if (i == 12) return c.target;
      if (i == 13) return -30.0;
      return 0.0;
    });
    EXPECT_EQ(st.targetName, c.name) << c.target;
    EXPECT_EQ(st.target, c.lufs) << c.target;
  }
}
