/*
 * Checks the factory presets, the text form of user presets and the number reader. A preset is one
 * line of name, tab, layout, tab and values; the tests build such lines by hand for ParsePresets,
 * compare what SerializePresets writes, and take one preset through a real file with SavePresets
 * and LoadPresets. Two tests switch the process to German number formatting to show that the text
 * keeps its decimal point.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <string>

#include "dorvish/presets.h"

using namespace spectrum_ui;

namespace {

// The German locale writes and reads "1,5"; the files must not notice.
struct GermanNumbers {
  // setlocale returns null and changes nothing when the locale is not installed, so active tells a
  // test whether it really runs under German rules.
  GermanNumbers() { active = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr; }
  // Runs on an early return from a skip or a failed ASSERT too, so later tests in the process
  // start under "C" again.
  ~GermanNumbers() { std::setlocale(LC_NUMERIC, "C"); }
  bool active = false;
};

// Writes both tabs even when values is empty; a line with one tab is a case of its own and has to
// be spelled out by hand.
std::string Line(const std::string& name, const std::string& layout, const std::string& values) {
  return name + "\t" + layout + "\t" + values + "\n";
}

}  // namespace

TEST(FactoryPresets, HoldTheirLayoutsAndValuesInOrderOfApplication) {
  const auto& f = FactoryPresets();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].name, "TRACKING");
  EXPECT_EQ(f[0].layout.Serialize(), "T:H(V(H(2@0.6000,4@0.4000)@0.4000,0@0.6000)@0.7500,3@0.2500);max=-1");
  EXPECT_EQ(f[0].values, (std::vector<std::pair<int, double>>{{3, 2}, {7, 1}, {19, 0}, {1, -18}}));
  EXPECT_EQ(f[2].name, "MASTERING");
  EXPECT_EQ(f[2].values.size(), 8u);
  EXPECT_EQ(f[2].values.back(), (std::pair<int, double>{45, 1}));
  EXPECT_EQ(ModuleLayout::Count(f[1].layout.root), 6);
  EXPECT_EQ(ModuleLayout::Count(f[2].layout.root), 6);
}

TEST(PresetFile, LinesAndValueTokensReadAsTheFormatSays) {
  struct Case {
    const char* name;
    std::string text;
    int presets;
    std::vector<std::pair<int, double>> firstValues;
  };
  // A bad token costs that token, not the line: of the eleven in the third case only 8=1 survives.
  // A blank name, a second tab left out or an unreadable layout costs the whole line.
  const Case cases[] = {
      {"a plain line", Line("Mine", "T:0", "3=2 7=1"), 1, {{3, 2}, {7, 1}}},
      {"empty values", Line("Mine", "T:0", ""), 1, {}},
      {"bad tokens dropped alone", Line("Mine", "T:0", "62=1 -1=2 3=abc 4=inf 5=nan 6 7=1e999 8=1 =3 9= 10=2x"), 1,
       {{8, 1}}},
      {"index twice", Line("Mine", "T:0", "3=1 3=2"), 1, {{3, 1}, {3, 2}}},
      {"decimal comma", Line("Mine", "T:0", "0=1,5"), 1, {{0, 1.5}}},
      {"blanks in the name", Line("  Mine  ", "T:0", "0=1"), 1, {{0, 1}}},
      {"blank name", Line("   ", "T:0", "0=1"), 0, {}},
      {"one tab", "Mine\tT:0\n", 0, {}},
      {"bad layout", Line("Mine", "T:Q", "0=1"), 0, {}},
      {"comment and carriage return", "# Dorvish presets 1\r\n" + Line("Mine", "T:0", "1=-12.5\r"), 1, {{1, -12.5}}},
  };
  for (const Case& c : cases) {
    const auto list = ParsePresets(c.text);
    ASSERT_EQ(static_cast<int>(list.size()), c.presets) << c.name;
    // The first preset is looked at only when one is expected, because list[0] of an empty list
    // would be out of bounds.
    if (c.presets) {
      EXPECT_EQ(list[0].name, "Mine") << c.name;
      EXPECT_EQ(list[0].values, c.firstValues) << c.name;
    }
  }
}

TEST(PresetFile, ThirtyLinesGiveTheFirstTwentyFourAndLongNamesAreCut) {
  std::string text = "# Dorvish presets 1\n";
  // Names run from P0 to P29; the limit of 24 keeps P0 to P23, so the later lines are the ones
  // dropped.
  for (int i = 0; i < 30; ++i) text += Line("P" + std::to_string(i), "T:0", "");
  const auto list = ParsePresets(text);
  ASSERT_EQ(list.size(), 24u);
  EXPECT_EQ(list.back().name, "P23");
  EXPECT_EQ(ParsePresets(Line(std::string(40, 'n'), "T:0", ""))[0].name, std::string(32, 'n'));
  // The parser keeps two presets of the same name. Replacing by name happens in the view, when a
  // preset is saved.
  const auto twins = ParsePresets(Line("Same", "T:0", "3=0") + Line("Same", "T:1", "3=2"));
  ASSERT_EQ(twins.size(), 2u);
  EXPECT_EQ(twins[1].values[0].second, 2);
}

TEST(PresetFile, AStoredPresetReadsBackWithItsValuesAndMaximisedModule) {
  Preset p;
  p.name = "Late night";
  ModuleLayout::Parse("T:H(0@0.7000,1@0.3000);max=1", p.layout);
  // The indices are out of order on purpose: the text must keep the list's order, which is the
  // order in which values are applied.
  p.values = {{0, 1.5}, {1, -12.5}, {10, 441}, {47, 33}, {13, -14.5}, {8, 0.5}};
  const std::string text = SerializePresets({p});
  EXPECT_EQ(text, "# Dorvish presets 1\nLate night\tT:H(0@0.7000,1@0.3000);max=1\t0=1.5 1=-12.5 10=441 47=33 13=-14.5 8=0.5\n");
  const auto back = ParsePresets(text);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].values, p.values);
  EXPECT_EQ(back[0].layout.maximised, 1);
  EXPECT_EQ(SerializePresets({}), "# Dorvish presets 1\n");
  Preset hash;
  hash.name = "#1 mix";
  hash.layout.Default();
  const auto hashBack = ParsePresets(SerializePresets({hash}));
  ASSERT_EQ(hashBack.size(), 1u) << "a name beginning with # must not turn its line into a comment";
  EXPECT_EQ(hashBack[0].name, "#1 mix");
  Preset bare;
  bare.name = "Bare";
  bare.layout.Default();
  // The tab at the end stays although there are no values; without it the line would have one tab
  // and would not be read back.
  EXPECT_EQ(SerializePresets({bare}), "# Dorvish presets 1\nBare\tT:0;max=-1\t\n");
}

TEST(PresetFile, IsWrittenAndReadTheSameUnderTheGermanLocale) {
  GermanNumbers german;
  if (!german.active) GTEST_SKIP() << "de_DE.UTF-8 locale not installed (scripts/setup generates it)";
  const auto dir = std::filesystem::temp_directory_path() / ("kv-dorvish-presets-" + std::to_string(getpid()));
  // The folder is gone when SavePresets is called, so saving has to create it. The process id in
  // its name keeps parallel runs apart.
  std::filesystem::remove_all(dir);
  const std::string path = (dir / "presets.cfg").string();
  Preset p;
  p.name = "Komma";
  p.layout.Default();
  p.values = {{0, 1.5}};
  ASSERT_TRUE(SavePresets(path, {p}));
  std::string text;
  // The raw bytes are read here because the parser takes "1,5" as well and would hide a comma
  // written to the file.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[256] = {};
  text.assign(buf, std::fread(buf, 1, sizeof buf - 1, f));
  std::fclose(f);
  EXPECT_NE(text.find("\t0=1.5\n"), std::string::npos) << text;
  EXPECT_EQ(LoadPresets(path)[0].values, p.values);
  EXPECT_TRUE(LoadPresets((dir / "missing.cfg").string()).empty());
  EXPECT_FALSE(SavePresets("", {p}));
  std::filesystem::remove_all(dir);
}

TEST(TypedNumbers, ReadWithoutTheLocaleAndTakeACommaAsThePoint) {
  GermanNumbers german;  // when present, proves the locale does not matter
  struct Case {
    const char* text;
    size_t used;
    double value;
  };
  // The count includes leading blanks and stops at the first character that is not part of the
  // number: "  99" uses 4, "7 dB" uses 1. Zero means nothing was read, which covers the
  // overflowing "1e400" too.
  const Case cases[] = {
      {"-12,5", 5, -12.5}, {"  99", 4, 99}, {"1.57", 4, 1.57}, {"+3", 2, 3}, {"7 dB", 1, 7},
      {"abc", 0, 0},       {"", 0, 0},      {"1e400", 0, 0},    {"--1", 0, 0}, {",5", 2, 0.5},
  };
  for (const Case& c : cases) {
    double v = 0;
    EXPECT_EQ(ReadNumber(c.text, v), c.used) << c.text;
    if (c.used) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}
