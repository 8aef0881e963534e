/*
 * Pins down the colour themes, the text format of the colour file, the cleaning of preset names
 * and the saved colour sets. Most tests feed short strings or hand-built schemes to the functions
 * and compare the results with literals or with the theme table. Only the saving test writes to
 * disk, in a folder of its own. The tests share no state, so they can run in any order. Theme and
 * slot numbers are written as plain indices, so reordering the themes or colour slots breaks many
 * expectations at once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dorvish/colours.h"

using namespace spectrum_ui;

namespace {

// Takes 0xRRGGBB; each cast keeps the low eight bits, so 0x123456 splits into 0x12, 0x34 and 0x56.
constexpr Rgb Hex(uint32_t v) {
  return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// Counts the lines that begin with prefix, including a last line without a newline. The prefix has
// to carry its separator: "theme." counts theme.0=KELVANE but not theme=KELVANE.
int CountLines(const std::string& text, const std::string& prefix) {
  int n = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (text.compare(pos, prefix.size(), prefix) == 0) ++n;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return n;
}

// Only names the folder and clears what an earlier run may have left; it does not create it. The
// process id keeps test processes running at the same time apart.
std::filesystem::path TempDir(const char* name) {
  auto p = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(p);
  return p;
}

}  // namespace

// A sample of theme and slot pairs, enough to notice a shifted row or column in the table. Group 3
// mapping to 6 agrees with the last test, where a set of group 3 lands in module slot 6.
TEST(ColourThemes, SpotColoursMatchTheThemeTable) {
  struct Case {
    int theme, slot;
    uint32_t colour;
  };
  const Case cases[] = {
      {0, 0, 0x3EE8F2}, {0, 9, 0xFF5A50},  {1, 9, 0xFF5C50},  {5, 9, 0xFF3E2E},  {4, 8, 0x009E73},
      {2, 23, 0x3EE8F2}, {5, 23, 0xFF9628}, {3, 13, 0x1E1F21}, {1, 3, 0x78B4FF},  {5, 24, 0x6EFF96},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Themes()[c.theme].colours[c.slot], Hex(c.colour)) << Themes()[c.theme].name << " " << ColourKey(c.slot);
  EXPECT_STREQ(Themes()[4].name, "CONTRAST");
  EXPECT_STREQ(ColourKey(24), "phgrid");
  EXPECT_EQ(ColourGroupKind(3), 6);
}

TEST(ColourFile, NoFileGivesKelvaneEverywhereAndSixteenThemeLines) {
  const ColourScheme s = LoadColours("/nonexistent/colours.cfg");
  EXPECT_EQ(s, ColourScheme());
  EXPECT_EQ(s.theme, 0);
  EXPECT_EQ(s.skin, 0);
  EXPECT_TRUE(s.surfaceLight);
  EXPECT_EQ(s.vintageDetails, kVintageDefaults);
  // -1 differs from both skin numbers, 0 and 1, so a module without a skin of its own can be told
  // from one set to 0.
  for (int k = 0; k < kModuleSlots; ++k) {
    EXPECT_EQ(s.moduleSkin[k], -1);
    EXPECT_EQ(s.moduleColours[k], Themes()[0].colours);
  }
  const std::string text = SerializeColours(s);
  // The theme line of a module slot is written even when it matches the overall theme, unlike the
  // module colour lines checked below.
  EXPECT_EQ(CountLines(text, "theme."), 16);
  EXPECT_EQ(CountLines(text, "theme.0=KELVANE"), 1);
  // A module colour line starts with its slot number, as in "3.curve1=", and is not expected while
  // the module's colours equal its theme's.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(CountLines(text, std::to_string(k) + "."), 0);
}

TEST(ColourFile, LinesReadAsTheFormatSays) {
  struct Case {
    const char* name;
    const char* text;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*check)(const ColourScheme&);
  };
  // Comparing with ColourScheme() proves that a rejected line leaves no trace at all. Names and
  // words are matched exactly: "ice", "Off" and "Vintage" are ignored, while hex digits may be in
  // either case.
  const Case cases[] = {
      {"theme ICE alone", "theme=ICE\n",
       [](const ColourScheme& s) {
         EXPECT_EQ(s.theme, 1);
         EXPECT_EQ(s.colours, Themes()[1].colours);
         // The overall theme also reaches the module slots that have no theme line of their own.
         for (int k = 0; k < kModuleSlots; ++k) {
           EXPECT_EQ(s.moduleTheme[k], 1);
           EXPECT_EQ(s.moduleColours[k], Themes()[1].colours);
         }
       }},
      {"theme name in lower case", "theme=ice\n", [](const ColourScheme& s) { EXPECT_EQ(s, ColourScheme()); }},
      {"blanks around the equals sign", "theme = ICE\n", [](const ColourScheme& s) { EXPECT_EQ(s, ColourScheme()); }},
      {"no such theme", "theme=PURPLE\n", [](const ColourScheme& s) { EXPECT_EQ(s, ColourScheme()); }},
      {"grid before theme still wins", "grid=123456\ntheme=AMBER\n",
       [](const ColourScheme& s) {
         // The theme line comes last in this text, so a parser that applied lines as it met them
         // would overwrite the grid colour. The single colour has to be laid over the theme
         // whatever the order, and it reaches the module slots too.
         EXPECT_EQ(s.theme, 2);
         EXPECT_EQ(s.colours[4], Hex(0x123456));
         EXPECT_EQ(s.colours[0], Themes()[2].colours[0]);
         EXPECT_EQ(s.moduleColours[7][4], Hex(0x123456));
       }},
      {"an invalid grid line cancels a valid one", "grid=123456\ngrid=12345G\n",
       [](const ColourScheme& s) { EXPECT_EQ(s.colours[4], Themes()[0].colours[4]); }},
      {"module theme and lower-case colour", "theme.3=AMBER\n3.curve1=abcdef\n",
       [](const ColourScheme& s) {
         EXPECT_EQ(s.moduleTheme[3], 2);
         EXPECT_EQ(s.moduleColours[3][0], Hex(0xABCDEF));
         EXPECT_EQ(s.moduleColours[3][1], Themes()[2].colours[1]);
         EXPECT_EQ(s.moduleColours[2], Themes()[0].colours);
       }},
      {"slot 16, three digits and skin with a letter are ignored",
       "16.curve1=000000\n003.curve1=000000\nskin.a=vintage\ntheme.16=ICE\n",
       [](const ColourScheme& s) { EXPECT_EQ(s, ColourScheme()); }},
      {"slot with a leading zero", "03.curve1=000000\nskin.07=vintage\n",
       [](const ColourScheme& s) {
         // One or two digits form a slot number, so "03" is slot 3, whereas "003" in the case
         // before is refused.
         EXPECT_EQ(s.moduleColours[3][0], Hex(0));
         EXPECT_EQ(s.moduleSkin[7], 1);
       }},
      {"bad vintage values", "vintage.wear=3\nvintage.glow=11\nvintage.lamp=\n",
       [](const ColourScheme& s) { EXPECT_EQ(s.vintageDetails, kVintageDefaults); }},
      {"wear 0", "vintage.wear=0\n", [](const ColourScheme& s) { EXPECT_EQ(s.vintageDetails[0], 0); }},
      {"surface light Off", "surface.light=Off\n", [](const ColourScheme& s) { EXPECT_TRUE(s.surfaceLight); }},
      {"surface light off", "surface.light=off\n", [](const ColourScheme& s) { EXPECT_FALSE(s.surfaceLight); }},
      {"skin Vintage", "skin=Vintage\n", [](const ColourScheme& s) { EXPECT_EQ(s.skin, 0); }},
      {"skin vintage", "skin=vintage\n", [](const ColourScheme& s) { EXPECT_EQ(s.skin, 1); }},
      {"carriage returns", "theme=ICE\r\nskin=vintage\r\n",
       [](const ColourScheme& s) {
         // With the carriage return left on, "ICE\r" would match no theme name.
         EXPECT_EQ(s.theme, 1);
         EXPECT_EQ(s.skin, 1);
       }},
      {"any version", "version=99\ntheme=MONO\n", [](const ColourScheme& s) { EXPECT_EQ(s.theme, 3); }},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since the table runs through one shared loop.
    SCOPED_TRACE(c.name);
    c.check(ParseColours(c.text));
  }
}

TEST(ColourFile, AWrittenSchemeReadsBackEqualAndWritesWearAndModuleColoursWhereTheyDiffer) {
  ColourScheme s;
  // Applied first, because the assignments below are changes on top of theme 5, CLASSIC.
  s.ApplyTheme(5);
  s.skin = 1;
  s.moduleSkin[2] = 0;
  s.moduleSkin[9] = 1;
  s.vintageDetails = {0, 2, 1, 1};
  s.surfaceLight = false;
  s.moduleTheme[3] = 2;
  s.moduleColours[3] = Themes()[2].colours;
  s.moduleColours[3][0] = Hex(0xabcdef);
  s.colours[4] = Hex(0x010203);
  const std::string text = SerializeColours(s);
  EXPECT_NE(text.find("theme.3=AMBER\n3.curve1=ABCDEF\n"), std::string::npos) << text;
  EXPECT_NE(text.find("vintage.wear=0\n"), std::string::npos);
  // The lamp value is left out of the text, yet the scheme has to read back equal, so a detail
  // that is not written must come back from the defaults.
  EXPECT_EQ(text.find("vintage.lamp"), std::string::npos);
  // Searching backwards from position 0 can match only at the very start, which makes this a test
  // for the file's opening lines.
  EXPECT_EQ(text.rfind("# Kelvane Audio Dorvish colours\nversion=1\ntheme=CLASSIC\nskin=vintage\n", 0), 0u);
  s.moduleColours[0][4] = Hex(0x010203);
  // Slot 3 keeps AMBER's grid colour although s.colours has another. An overall grid line spreads
  // to module slots on reading, so the text must carry enough to keep slot 3 apart.
  EXPECT_EQ(ParseColours(SerializeColours(s)).moduleColours[3], s.moduleColours[3]);
  EXPECT_EQ(ParseColours(SerializeColours(s)), s);
}

TEST(ColourFile, SavingReplacesTheFileThroughATemporaryOne) {
  const auto dir = TempDir("kv-dorvish-colours");
  // The "deeper" folder does not exist yet, so saving has to create the missing parents.
  const std::string path = (dir / "deeper" / "colours.cfg").string();
  ColourScheme s;
  s.ApplyTheme(1);
  ASSERT_TRUE(SaveColours(path, s));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  EXPECT_EQ(LoadColours(path), s);
  EXPECT_FALSE(SaveColours("", s));
  // A folder where the temporary file should go makes the save fail and keeps the old file.
  std::filesystem::create_directories(path + ".tmp");
  // A different theme makes the outcome visible: reading back theme 1 instead of 3 shows that the
  // failed save left the old contents alone.
  s.ApplyTheme(3);
  EXPECT_FALSE(SaveColours(path, s));
  EXPECT_EQ(LoadColours(path).theme, 1);
  std::filesystem::remove_all(dir);
}

// The limit is 32 bytes, not characters. A two-byte letter after 30 others just fits, while a
// three-byte one there would end at byte 33 and is dropped whole. Control characters vanish
// without leaving a blank, so "My\tSet" becomes "MySet". Trimming must also follow the cut: 31
// letters plus " bc" are cut after the blank, which then has to go.
TEST(PresetNames, CleaningTrimsRemovesControlsAndCutsOnWholeCharacters) {
  struct Case {
    std::string in, out;
  };
  const std::string umlauts = std::string(31, 'a') + "\xC3\xA4" + "b";  // 34 bytes, the 32nd inside "ä"
  const Case cases[] = {
      {"  My\tSet \r\n", "MySet"},
      {"   ", ""},
      {std::string(40, 'x'), std::string(32, 'x')},
      {std::string(30, 'a') + "\xC3\xA4" + "bc", std::string(30, 'a') + "\xC3\xA4"},
      {umlauts, std::string(31, 'a')},
      {std::string(29, 'a') + "\xE2\x82\xAC" + "x", std::string(29, 'a') + "\xE2\x82\xAC"},
      {std::string(30, 'a') + "\xE2\x82\xAC", std::string(30, 'a')},
      {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
      {std::string(31, 'a') + " bc", std::string(31, 'a')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CleanPresetName(c.in), c.out) << c.in;
    // A cleaned name must pass through unchanged, so cleaning it again does no harm.
    EXPECT_EQ(CleanPresetName(c.out), c.out) << "cleaning twice changes " << c.in;
  }
}

TEST(SavedColours, StoringReplacesByNameIgnoringCaseAndRefusesANinthSetOfAGroup) {
  std::vector<SavedColours> sets;
  // Fills group 1 to its limit of eight; the limit applies per group, so group 2 still accepts
  // "Ninth".
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(StoreSavedColours(sets, {"Set " + std::to_string(i), 1, {}}));
  EXPECT_FALSE(StoreSavedColours(sets, {"Ninth", 1, {}}));
  EXPECT_EQ(sets.size(), 8u);
  EXPECT_TRUE(StoreSavedColours(sets, {"Ninth", 2, {}}));
  // Replacing works in a full group because the count does not grow. The entry keeps its position
  // and takes the new spelling of the name.
  EXPECT_TRUE(StoreSavedColours(sets, {"set 3", 1, {Hex(0xFF0000)}}));
  EXPECT_EQ(sets[3].name, "set 3");
  EXPECT_EQ(sets[3].colours[0], Hex(0xFF0000));
  // The same name in another group is a separate entry: 8 in group 1, one in group 2 and this one
  // make 10.
  EXPECT_TRUE(StoreSavedColours(sets, {"set 3", 0, {}}));
  EXPECT_EQ(sets.size(), 10u);
  EXPECT_FALSE(StoreSavedColours(sets, {"", 0, {}}));
}

// A line needs a group digit, a tab, a name that is not blank, a tab and five valid colours. Four
// colours reject it, while a sixth is ignored.
TEST(SavedColours, FileLinesReadAsTheFormatSays) {
  struct Case {
    const char* line;
    bool kept;
  };
  const Case cases[] = {
      {"1\tWarm\t112233 445566 778899 AABBCC DDEEFF", true},
      {"1\tWarm\t112233 445566 778899 AABBCC", false},
      {"1\tWarm\t112233 445566 778899 AABBCC DDEEFF 000000", true},
      {"5\tWarm\t112233 445566 778899 AABBCC DDEEFF", false},
      {" 1\tWarm\t112233 445566 778899 AABBCC DDEEFF", false},
      {"1\tWarm\t112233 445566 77889Z AABBCC DDEEFF", false},
      {"1\t   \t112233 445566 778899 AABBCC DDEEFF", false},
      {"1\tWarm 112233 445566 778899 AABBCC DDEEFF", false},
      {"# 1\tWarm\t112233 445566 778899 AABBCC DDEEFF", false},
  };
  for (const Case& c : cases) {
    const auto sets = ParseSavedColours(std::string("# Dorvish module colours 1\r\n") + c.line + "\r\n");
    EXPECT_EQ(sets.size(), c.kept ? 1u : 0u) << c.line;
    // EXPECT_EQ does not stop the test, so the check for an empty list keeps sets[0] from reading
    // past the end.
    if (c.kept && !sets.empty()) {
      EXPECT_EQ(sets[0].group, 1);
      EXPECT_EQ(sets[0].colours[4], Hex(0xDDEEFF));
    }
  }
  // Covers zero padding, upper-case output and a set without given colours, which is written as
  // five times 000000.
  const std::vector<SavedColours> sets = {{"A", 0, {Hex(1), Hex(2), Hex(3), Hex(4), Hex(0xabcdef)}}, {"b", 4, {}}};
  EXPECT_EQ(SerializeSavedColours(sets),
            "# Dorvish module colours 1\n0\tA\t000001 000002 000003 000004 ABCDEF\n4\tb\t000000 000000 000000 000000 000000\n");
  const auto back = ParseSavedColours(SerializeSavedColours(sets));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].colours, sets[0].colours);
}

TEST(SavedColours, ApplyingAGroupThreeSetChangesOnlyTheSpectrogramSlots) {
  ColourScheme s;
  const ColourScheme before = s;
  ApplySavedColours(s, {"x", 3, {Hex(1), Hex(2), Hex(3), Hex(4), Hex(5)}});
  for (int k = 0; k < kModuleSlots; ++k)
    for (int i = 0; i < kColourSlots; ++i) {
      // Five colours fill slots 15 to 19 of module slot 6, the first going to 15. The comparison
      // works in both directions: these must differ from before and the rest must not.
      const bool changed = k == 6 && i >= 15 && i < 20;
      EXPECT_EQ(s.moduleColours[k][i] == before.moduleColours[k][i], !changed) << k << "/" << i;
    }
  EXPECT_EQ(s.moduleColours[6][15], Hex(1));
  EXPECT_EQ(s.moduleTheme, before.moduleTheme);
  EXPECT_EQ(s.colours, before.colours);
}
