/*
 * Fixes the text form of a module layout and the edits that reshape its tree. Parse turns text
 * into a tree of H and V groups with weighted leaves, and Serialize writes it back in one normal
 * form with four decimals, so nearly all checks compare that text instead of walking nodes. Parse
 * also reads an older-looking row form that Serialize does not write. The edit tests start from
 * Default, which holds module 0 alone, or from a parsed text, and rely on groups left with one
 * child collapsing.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "dorvish/layout.h"

using spectrum_ui::LayoutNode;
using spectrum_ui::ModuleLayout;

namespace {

std::string Roundtrip(const std::string& text) {
  ModuleLayout out;
  // A value no layout can hold, so a Parse that forgot to set maximised would show as max=42
  // instead of -1.
  out.maximised = 42;
  if (!ModuleLayout::Parse(text, out)) return "invalid";
  return out.Serialize();
}

}  // namespace

TEST(LayoutText, TextsReadAsTheGrammarSays) {
  struct Case {
    const char* text;
    const char* expected;  // the serialised result, or "invalid"
  };
  // A module number has at most two digits and may appear once; a weight may go up to 1000000.
  // Groups nest eight deep, not nine. A group with one child becomes that child, and a group
  // inside one of the same direction is dissolved: H(0@1,1@3)@2 shares its 2 as 1 to 3, giving 0.5
  // and 1.5. A well-formed max naming an absent module becomes -1, while a malformed one fails the
  // whole text. The row form takes looser numbers, such as 3.0 or 2e0, but no fifth item in a row.
  const Case cases[] = {
      {"T:0;max=-1", "T:0;max=-1"},
      {"T:;max=-1", "T:;max=-1"},
      {"T:", "T:;max=-1"},
      {"", "T:;max=-1"},
      {"T:H(0@0.7000,1@0.3000);max=1", "T:H(0@0.7000,1@0.3000);max=1"},
      {"T:H(V(H(2@0.6,4@0.4)@0.4,0@0.6)@0.75,3@0.25)",
       "T:H(V(H(2@0.6000,4@0.4000)@0.4000,0@0.6000)@0.7500,3@0.2500);max=-1"},
      {"T:V(H(0@1,3@1)@2,6@1);max=6", "T:V(H(0@1.0000,3@1.0000)@2.0000,6@1.0000);max=6"},
      {"T:5", "T:5;max=-1"},
      {"T:H(5@1)", "T:5;max=-1"},
      {"T:04", "T:4;max=-1"},
      {"T:H(0@.5,1@1.)", "T:H(0@0.5000,1@1.0000);max=-1"},
      {"T:H()", "invalid"},
      {"T:H(0@1,0@1)", "invalid"},
      {"T:10", "invalid"},
      {"T:004", "invalid"},
      {"T:H(0,1)", "invalid"},
      {"T:H(0@.,1@1)", "invalid"},
      {"T:H(0@1.2.3,1@1)", "invalid"},
      {"T:H(0@1e2,1@1)", "invalid"},
      {"T:H(0@1, 1@1)", "invalid"},
      {"T:X(0@1)", "invalid"},
      {"T:H(0@1", "invalid"},
      {"T:0x", "invalid"},
      {"T:0;MAX=1", "invalid"},
      {"T:0;max=", "invalid"},
      {"T:0;max=1x", "invalid"},
      {"T:0;max= 0", "T:0;max=0"},
      {"T:0;max=5", "T:0;max=-1"},
      {"T:0;max=0", "T:0;max=0"},
      {"T:0;max=99999999999999999999", "T:0;max=-1"},
      {"T:H(0@1000000,1@1000000.1)", "invalid"},
      {"T:H(0@1000000,1@1)", "T:H(0@1000000.0000,1@1.0000);max=-1"},
      {"T:H(0@0,1@1)", "T:H(0@0.0000,1@1.0000);max=-1"},
      {"T:H(0@1,1@1,2@1,3@1,4@1,5@1,6@1,7@1,8@1,9@1)",
       "T:H(0@1.0000,1@1.0000,2@1.0000,3@1.0000,4@1.0000,5@1.0000,6@1.0000,7@1.0000,8@1.0000,9@1.0000);max=-1"},
      {"T:H(H(H(H(H(H(H(H(0@1)@1)@1)@1)@1)@1)@1)@1)", "T:0;max=-1"},
      {"T:H(H(H(H(H(H(H(H(H(0@1)@1)@1)@1)@1)@1)@1)@1)@1)", "invalid"},
      {"T:H(H(0@1,1@3)@2,2@2)", "T:H(0@0.5000,1@1.5000,2@2.0000);max=-1"},
      // Row form, read only.
      {"0.6:0@0.7,1@0.3|0.4:6@1;max=-1", "T:V(H(0@0.7000,1@0.3000)@0.6000,6@0.4000);max=-1"},
      {"1:0@1,1@1,2@1,3@1", "T:H(0@1.0000,1@1.0000,2@1.0000,3@1.0000);max=-1"},
      {"1:0@1,1@1,2@1,3@1,4@1", "invalid"},
      {"1:0@1|1:1@1|1:2@1|1:3@1", "invalid"},
      {"1:2.5@1", "invalid"},
      {"1:3.0@1| 2e0:04@1", "T:V(3@1.0000,4@2.0000);max=-1"},
      {"1:3.0@1| 2e0:03@1", "invalid"},
      {"1:0@1|", "invalid"},
      {"1:0@1,", "invalid"},
      {"1:0", "invalid"},
      {"0@1", "invalid"},
      {"1:0@1,0@1", "invalid"},
      {"1:0@-1", "invalid"},
      {"1:10@1", "invalid"},
      {";max=-1", "T:;max=-1"},
      {"1:0@-0,1@1", "T:H(0@0.0000,1@1.0000);max=-1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Roundtrip(c.text), c.expected) << c.text;
  }
}

// The row weights 2 and 1 are what divides the height, so the lone item's own 5 is dropped and the
// leaf gets 1.
TEST(LayoutText, RowWithOneItemBecomesALeafCarryingTheRowWeight) {
  ModuleLayout out;
  ASSERT_TRUE(ModuleLayout::Parse("2:0@1,1@1|1:3@5", out));
  ASSERT_EQ(out.root.children.size(), 2u);
  EXPECT_TRUE(out.root.vertical);
  EXPECT_EQ(out.root.children[1].module, 3);
  EXPECT_FLOAT_EQ(out.root.children[1].weight, 1.0f);
}

// The text breaks off after a valid first child, so a Parse that filled the output as it went
// would leave half a tree behind.
TEST(LayoutText, FailedParseLeavesTheOutputUntouched) {
  ModuleLayout out;
  out.Default();
  out.Add(1);
  out.maximised = 1;
  const std::string before = out.Serialize();
  EXPECT_FALSE(ModuleLayout::Parse("T:H(0@1,9", out));
  EXPECT_EQ(out.Serialize(), before);
}

// Compares texts, since the weights are rounded to four decimals on the way and the floats need
// not match exactly.
TEST(LayoutText, SerializeThenParseGivesTheSameTreeAndMaximised) {
  ModuleLayout a;
  a.Default();
  for (int m : {1, 2, 6, 4, 9, 3}) ASSERT_TRUE(a.Add(m));
  a.maximised = 4;
  ModuleLayout b;
  ASSERT_TRUE(ModuleLayout::Parse(a.Serialize(), b));
  EXPECT_EQ(b.Serialize(), a.Serialize());
  EXPECT_EQ(b.maximised, 4);
}

TEST(LayoutText, NumbersIgnoreACommaDecimalLocale) {
  const char* names[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
  const char* chosen = nullptr;
  for (const char* n : names)
    if (std::setlocale(LC_NUMERIC, n)) {
      chosen = n;
      break;
    }
  if (!chosen) GTEST_SKIP() << "no locale with a comma decimal separator is installed";
  ModuleLayout out;
  bool parsed = ModuleLayout::Parse("T:H(0@0.25,1@0.75)", out);
  std::string text = parsed ? out.Serialize() : "invalid";
  ModuleLayout rows;
  bool rowsParsed = ModuleLayout::Parse("0.5:0@0.25", rows);
  // The locale belongs to the whole process, so it goes back to C before anything is checked, and
  // later tests do not inherit it.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(text, "T:H(0@0.2500,1@0.7500);max=-1") << chosen;
  EXPECT_TRUE(rowsParsed) << chosen;
}

TEST(LayoutEdits, AddAndRemoveFollowTheModuleTable) {
  struct Case {
    std::vector<int> adds;
    std::vector<int> removes;
    const char* expected;
  };
  // Adding 2 beside weights that sum to 1 gives 0.32 / 0.68 = 0.4706, a 32 percent share without
  // touching the others. Module 3 splits the place of 0 inside the vertical group. Removing does
  // not rescale the remaining weights, and removing an absent module does nothing.
  const Case cases[] = {
      {{}, {}, "T:0;max=-1"},
      {{1}, {}, "T:H(0@0.7000,1@0.3000);max=-1"},
      {{1, 2}, {}, "T:H(0@0.7000,1@0.3000,2@0.4706);max=-1"},
      {{6}, {}, "T:V(0@0.5800,6@0.4200);max=-1"},
      {{6, 3}, {}, "T:V(H(0@0.8500,3@0.1500)@0.5800,6@0.4200);max=-1"},
      {{1, 2}, {1}, "T:H(0@0.7000,2@0.4706);max=-1"},
      {{}, {0}, "T:;max=-1"},
      {{1}, {0, 1}, "T:;max=-1"},
      {{6, 3}, {6}, "T:H(0@0.8500,3@0.1500);max=-1"},
      {{}, {7}, "T:0;max=-1"},
  };
  for (const auto& c : cases) {
    ModuleLayout l;
    l.Default();
    for (int m : c.adds) EXPECT_TRUE(l.Add(m));
    for (int m : c.removes) l.Remove(m);
    EXPECT_EQ(l.Serialize(), c.expected) << c.expected;
  }
}

// 0 is already placed by Default; the others lie outside 0 to 9.
TEST(LayoutEdits, AddRefusesPresentAndOutOfRangeModules) {
  for (int m : {0, 10, -1, 100}) {
    ModuleLayout l;
    l.Default();
    EXPECT_FALSE(l.Add(m)) << m;
    EXPECT_EQ(l.Serialize(), "T:0;max=-1") << m;
  }
}

TEST(LayoutEdits, AddToAnEmptyLayoutMakesTheRootThatLeaf) {
  ModuleLayout l;
  ASSERT_TRUE(l.Add(7));
  EXPECT_EQ(l.Serialize(), "T:7;max=-1");
}

// Removing another module keeps maximised, even though the tree collapses to a single leaf;
// removing module 1 itself must clear it, or it would name a module that is gone.
TEST(LayoutEdits, RemovingTheMaximisedModuleClearsMaximised) {
  ModuleLayout l;
  l.Default();
  l.Add(1);
  l.maximised = 1;
  l.Remove(0);
  EXPECT_EQ(l.maximised, 1);
  l.Remove(1);
  EXPECT_EQ(l.maximised, -1);
  EXPECT_EQ(l.Serialize(), "T:;max=-1");
}

TEST(LayoutEdits, AttachBesideALeafSplitsOrKeepsSiblings) {
  struct Case {
    bool keepSiblings;
    const char* expected;
  };
  // With keepSiblings the old weights stay and the new leaf ends up with 1.3333 of 3.3333, which
  // is 40 percent of the group. Without it the target alone pays, its 1 splitting into 0.6 and
  // 0.4.
  const Case cases[] = {
      // parent sum 2: share = 2 * 0.4 / 0.6
      {true, "T:H(0@1.0000,1@1.0000,2@1.3333);max=-1"},
      {false, "T:H(0@1.0000,1@0.6000,2@0.4000);max=-1"},
  };
  for (const auto& c : cases) {
    ModuleLayout l;
    ASSERT_TRUE(ModuleLayout::Parse("T:H(0@1,1@1)", l));
    LayoutNode leaf;
    leaf.module = 2;
    l.Attach(*ModuleLayout::Find(l.root, 1), 1, leaf, 0.4f, c.keepSiblings);
    EXPECT_EQ(l.Serialize(), c.expected);
  }
}

// Side 2 is above, which a horizontal group cannot express, so the target is replaced by a
// vertical group that inherits its weight of 1 and splits it.
TEST(LayoutEdits, AttachWrapsATargetOfTheOtherDirection) {
  ModuleLayout l;
  ASSERT_TRUE(ModuleLayout::Parse("T:H(0@1,1@1)", l));
  LayoutNode leaf;
  leaf.module = 2;
  l.Attach(*ModuleLayout::Find(l.root, 0), 2, leaf, 0.4f, false);
  EXPECT_EQ(l.Serialize(), "T:H(V(2@0.4000,0@0.6000)@1.0000,1@1.0000);max=-1");
}

// Find and ParentOf return pointers into the tree itself, so they are checked before RemoveFrom,
// which can shift or destroy the nodes they point at.
TEST(LayoutQueries, FindCountParentAndRemoveFrom) {
  ModuleLayout l;
  ASSERT_TRUE(ModuleLayout::Parse("T:H(0@1,V(1@1,2@1)@1)", l));
  EXPECT_EQ(ModuleLayout::Count(l.root), 3);
  EXPECT_EQ(ModuleLayout::Count(LayoutNode{}), 0);
  size_t index = 99;
  LayoutNode* two = ModuleLayout::Find(l.root, 2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(ModuleLayout::ParentOf(l.root, two, index), &l.root.children[1]);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(ModuleLayout::ParentOf(l.root, &l.root, index), nullptr);
  EXPECT_EQ(ModuleLayout::Find(l.root, 5), nullptr);
  EXPECT_TRUE(ModuleLayout::RemoveFrom(l.root, 1));
  EXPECT_FALSE(ModuleLayout::RemoveFrom(l.root, 1));
  EXPECT_EQ(ModuleLayout::Count(l.root), 2);
}

// Numbers outside the table fall back to the entry of module 9 instead of reading past its ends.
TEST(LayoutQueries, ModuleInfoOfOutOfRangeIsPhaseCorrelation) {
  for (int m : {9, 10, -1, -100}) EXPECT_STREQ(spectrum_ui::ModuleInfoOf(m).name, "PHASE CORRELATION") << m;
  EXPECT_STREQ(spectrum_ui::ModuleInfoOf(0).name, "SPECTRUM");
  EXPECT_TRUE(spectrum_ui::ModuleInfoOf(5).wide);
}
