/*
 * Covers how a layout tree becomes pixels and how dragging changes it. Place, Dividers and Groups
 * walk the same tree over a given area, sharing each group's extent by weight after taking out 6
 * px gaps. DragDivider and the two move calls then edit the weights or the tree, and DropAt turns
 * a pointer position into the move on offer. Rectangles and dividers belong to the area they were
 * computed for, so the tests pass the same area to the calls that follow. Sides are 0 left, 1
 * right, 2 above and 3 below.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorvish/layout.h"

using spectrum_ui::ModuleLayout;
using spectrum_ui::Rect;

namespace {

// Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value; after a bad
// text the caller carries on with the layout it gets.
ModuleLayout Parsed(const char* text) {
  ModuleLayout l;
  EXPECT_TRUE(ModuleLayout::Parse(text, l)) << text;
  return l;
}

}  // namespace

TEST(Placement, SizesShareTheRoomAfterGapsWithAWeightFloor) {
  struct Case {
    float extent;
    std::vector<float> weights;
    std::vector<float> expected;
  };
  // Two equal weights in 606 lose one gap of 6 and get 300 each. Weights of zero or less count as
  // 0.01, so such a module keeps a sliver: 600 * 0.01 / 1.01 is about 5.9. Three modules in 10 px
  // would need 12 for gaps alone, and their sizes stop at 0 instead of going negative.
  const Case cases[] = {
      {606, {1, 1}, {300, 300}},
      {606, {0, 1}, {600 * 0.01f / 1.01f, 600 * 1.0f / 1.01f}},
      {10, {1, 1, 1}, {0, 0, 0}},
      {100, {}, {}},
      {106, {-5, 1}, {100 * 0.01f / 1.01f, 100 / 1.01f}},
  };
  for (const auto& c : cases) {
    auto sizes = ModuleLayout::Sizes(c.extent, c.weights);
    ASSERT_EQ(sizes.size(), c.expected.size()) << c.extent;
    for (size_t i = 0; i < sizes.size(); ++i) EXPECT_NEAR(sizes[i], c.expected[i], 1e-3) << c.extent << " " << i;
  }
}

TEST(Placement, LeavesAreSnappedToWholePixelsInTreeOrder) {
  std::vector<spectrum_ui::PlacedModule> out;
  spectrum_ui::LayoutNode leaf;
  leaf.module = 3;
  ModuleLayout::PlaceNode(leaf, {10.5f, 0.4f, 100.2f, 50}, out);
  ASSERT_EQ(out.size(), 1u);
  // 10.5 rounds up to 11 and 100.2 down to 100, which keeps module edges on whole pixels.
  EXPECT_EQ(out[0].rect, (Rect{11, 0, 100, 50}));

  auto placed = Parsed("T:H(0@1,V(1@1,2@1)@1)").Place({0, 0, 606, 406});
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0].module, 0);
  EXPECT_EQ(placed[0].rect, (Rect{0, 0, 300, 406}));
  EXPECT_EQ(placed[1].rect, (Rect{306, 0, 300, 200}));
  EXPECT_EQ(placed[2].rect, (Rect{306, 206, 300, 200}));

  // The gaps are kept even when no room is left, so the third module starts at 12, beyond the 10
  // px area, with no width.
  auto tiny = Parsed("T:H(0@1,1@1,2@1)").Place({0, 0, 10, 10});
  ASSERT_EQ(tiny.size(), 3u);
  EXPECT_EQ(tiny[1].rect.x, 6);
  EXPECT_EQ(tiny[2].rect.x, 12);
  EXPECT_EQ(tiny[2].rect.w, 0);
}

// The area has fractions on purpose: a maximised module gets it exactly as given, without the
// snapping that other leaves go through.
TEST(Placement, AMaximisedModuleTakesTheWholeAreaWithoutDividersOrGroups) {
  ModuleLayout l = Parsed("T:H(0@1,V(1@1,2@1)@1);max=2");
  const Rect area{0.5f, 10.25f, 700.3f, 500.7f};
  auto placed = l.Place(area);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].module, 2);
  EXPECT_EQ(placed[0].rect, area);
  EXPECT_TRUE(l.Dividers(area).empty());
  EXPECT_TRUE(l.Groups(area).empty());
  EXPECT_TRUE(ModuleLayout{}.Place(area).empty());
}

// A path lists the child indexes from the root down to the group, so an empty one is the root, and
// index is the child before the gap. A divider carries its group's direction: the root's H gives a
// bar 6 wide, the inner V one 6 high.
TEST(Placement, DividersComeGroupFirstThenInsideEachChild) {
  auto dividers = Parsed("T:H(0@1,V(1@1,2@1)@1)").Dividers({0, 0, 606, 406});
  ASSERT_EQ(dividers.size(), 2u);
  EXPECT_TRUE(dividers[0].path.empty());
  EXPECT_EQ(dividers[0].index, 0);
  EXPECT_FALSE(dividers[0].vertical);
  EXPECT_EQ(dividers[0].rect, (Rect{300, 0, 6, 406}));
  EXPECT_EQ(dividers[1].path, std::vector<int>{1});
  EXPECT_EQ(dividers[1].index, 0);
  EXPECT_TRUE(dividers[1].vertical);
  EXPECT_EQ(dividers[1].rect, (Rect{306, 200, 300, 6}));
}

// Sorted by depth, not in plain tree order, which would put {0, 1} before {1}. A lone module forms
// no group.
TEST(Placement, GroupsComeShortestPathFirst) {
  auto groups = Parsed("T:H(V(0@1,H(1@1,2@1)@1)@1,V(3@1,4@1)@1)").Groups({0, 0, 1000, 800});
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_TRUE(groups[0].path.empty());
  EXPECT_EQ(groups[0].modules, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(groups[1].path, std::vector<int>{0});
  EXPECT_EQ(groups[2].path, std::vector<int>{1});
  EXPECT_EQ(groups[2].modules, (std::vector<int>{3, 4}));
  EXPECT_EQ(groups[3].path, (std::vector<int>{0, 1}));
  EXPECT_TRUE(Parsed("T:0").Groups({0, 0, 100, 100}).empty());
}

TEST(Placement, MinSizeAddsAlongTheAxisAndTakesTheLargestAcross) {
  struct Case {
    const char* text;
    float width, height;
  };
  // Along the axis the minimums and gaps add up, 300 + 110 + 6 = 416 for modules 0 and 3 side by
  // side; across it the largest counts, so stacking them needs 300. The second argument of MinSize
  // picks height when true.
  const Case cases[] = {
      {"T:H(0@1,3@1)", 416, 200},
      {"T:V(0@1,3@1)", 300, 366},
      {"T:8", 260, 240},
      {"T:H(0@1,V(1@1,2@1)@1)", 300 + 230 + 6, 250 + 130 + 6},
  };
  for (const auto& c : cases) {
    ModuleLayout l = Parsed(c.text);
    EXPECT_EQ(ModuleLayout::MinSize(l.root, false), c.width) << c.text;
    EXPECT_EQ(ModuleLayout::MinSize(l.root, true), c.height) << c.text;
  }
}

TEST(Placement, DraggingADividerStopsAtTheNeighboursMinimum) {
  struct Case {
    const char* text;
    float width;
    float drag;
    const char* expected;
  };
  // At 606 both modules have 300 of the 600 shared. Module 0 is already at its minimum, so -50
  // moves nothing; 500 stops where module 3 keeps its 110, at 490 / 600 = 0.8167. At 206 the 200
  // to share is less than module 0 alone needs, so the split stays 50 to 150 whichever way it is
  // dragged. The weights are rewritten as fractions in either case.
  const Case cases[] = {
      {"T:H(0@1,3@1)", 606, -50, "T:H(0@0.5000,3@0.5000);max=-1"},
      {"T:H(0@1,3@1)", 606, 500, "T:H(0@0.8167,3@0.1833);max=-1"},
      {"T:H(0@1,3@1)", 606, 100, "T:H(0@0.6667,3@0.3333);max=-1"},
      {"T:H(0@1,1@3)", 206, 40, "T:H(0@0.2500,1@0.7500);max=-1"},
      {"T:H(0@1,1@3)", 206, -40, "T:H(0@0.2500,1@0.7500);max=-1"},
  };
  for (const auto& c : cases) {
    ModuleLayout l = Parsed(c.text);
    auto dividers = l.Dividers({0, 0, c.width, 400});
    ASSERT_EQ(dividers.size(), 1u);
    l.DragDivider(dividers[0], c.drag, {0, 0, c.width, 400});
    EXPECT_EQ(l.Serialize(), c.expected) << c.text << " " << c.drag;
  }
}

// A divider kept from an earlier layout may no longer fit the tree, so direction, index and path
// must all match. Since an accepted drag rewrites weights as fractions, even one that moved
// nothing would show in the text.
TEST(Placement, AStaleDividerChangesNothing) {
  ModuleLayout l = Parsed("T:H(0@1,V(1@1,2@1)@1)");
  const Rect area{0, 0, 606, 606};
  auto dividers = l.Dividers(area);
  const std::string before = l.Serialize();
  spectrum_ui::ModuleDivider wrongDirection = dividers[1];
  wrongDirection.vertical = false;
  spectrum_ui::ModuleDivider pastTheEnd = dividers[0];
  pastTheEnd.index = 1;
  spectrum_ui::ModuleDivider intoALeaf = dividers[1];
  intoALeaf.path = {0};
  for (const auto& d : {wrongDirection, pastTheEnd, intoALeaf}) {
    l.DragDivider(d, 30, area);
    EXPECT_EQ(l.Serialize(), before);
  }
}

TEST(Moves, MoveAndMoveToGroupRearrangeTheTree) {
  struct Case {
    const char* text;
    bool toGroup;
    int module, target;
    std::vector<int> path;
    int side;
    bool ok;
    const char* expected;
  };
  // A target of -1 or an empty path means the outer edge of the whole layout. The moved module
  // takes 0.4 beside a module, 0.3 at the outer edge and 0.35 beside an inner group, whose weight
  // of 1 becomes 0.35 and 0.65. A move that succeeds ends maximising. Onto itself, with an absent
  // module or target, a path that leads to no group or a side above 3, the move is refused and the
  // tree stays as it was.
  const Case cases[] = {
      {"T:0", false, 0, -1, {}, 1, false, "T:0;max=-1"},
      {"T:H(0@1,1@1)", false, 0, 0, {}, 1, false, "T:H(0@1.0000,1@1.0000);max=-1"},
      {"T:H(0@1,1@1)", false, 0, 1, {}, 4, false, "T:H(0@1.0000,1@1.0000);max=-1"},
      {"T:H(0@1,1@1)", false, 0, 5, {}, 1, false, "T:H(0@1.0000,1@1.0000);max=-1"},
      {"T:H(0@1,1@1)", false, 7, 1, {}, 1, false, "T:H(0@1.0000,1@1.0000);max=-1"},
      {"T:H(0@1,1@1,2@1);max=1", false, 1, 0, {}, 2, true,
       "T:H(V(1@0.4000,0@0.6000)@1.0000,2@1.0000);max=-1"},
      {"T:H(0@1,1@1,2@1)", false, 2, 0, {}, 1, true, "T:H(0@0.6000,2@0.4000,1@1.0000);max=-1"},
      {"T:H(0@1,1@1)", false, 0, -1, {}, 3, true, "T:V(1@0.7000,0@0.3000);max=-1"},
      {"T:H(0@1,V(1@1,2@1,3@1)@1,4@1)", true, 4, -1, {1}, 0, true,
       "T:H(0@1.0000,4@0.3500,V(1@1.0000,2@1.0000,3@1.0000)@0.6500);max=-1"},
      {"T:H(0@1,1@1)", true, 1, -1, {}, 3, true, "T:V(0@0.7000,1@0.3000);max=-1"},
      {"T:H(0@1,V(1@1,2@1)@1)", true, 2, -1, {0, 0}, 0, false, "T:H(0@1.0000,V(1@1.0000,2@1.0000)@1.0000);max=-1"},
      {"T:H(0@1,V(1@1,2@1)@1)", true, 0, -1, {0}, 1, false, "T:H(0@1.0000,V(1@1.0000,2@1.0000)@1.0000);max=-1"},
      {"T:H(0@1,V(1@1,2@1)@1)", true, 0, -1, {1}, 5, false, "T:H(0@1.0000,V(1@1.0000,2@1.0000)@1.0000);max=-1"},
  };
  for (const auto& c : cases) {
    ModuleLayout l = Parsed(c.text);
    bool ok = c.toGroup ? l.MoveToGroup(c.module, c.path, c.side) : l.Move(c.module, c.target, c.side);
    EXPECT_EQ(ok, c.ok) << c.text << " module " << c.module;
    EXPECT_EQ(l.Serialize(), c.expected) << c.text << " module " << c.module;
  }
}

TEST(Drops, DropAtPicksGroupEdgesThenModuleSides) {
  struct Case {
    const char* text;
    Rect area;
    int dragged;
    float x, y;
    bool valid, group;
    int target, side;
    std::vector<int> path;
    Rect rect;
    const char* label;
  };
  // The preview is the share the module would get: 0.3 of the whole layout, 0.35 of a group, 0.4
  // of a module. The inner group starts at 406 and is 400 wide, so x 421 offers 0.35 * 400 = 140,
  // while 431 is past its edge zone and offers 160 of module 2. The right border is outside the
  // area, so x 1206 finds nothing.
  const Case cases[] = {
      // Near the outer left edge: the whole layout.
      {"T:H(0@1,V(1@1,2@1,3@1)@1,4@1)", {0, 0, 1212, 800}, 4, 10, 400, true, true, -1, 0, {},
       {0, 0, 0.3f * 1212, 800}, "FULL HEIGHT"},
      {"T:H(0@1,V(1@1,2@1,3@1)@1,4@1)", {0, 0, 1212, 800}, 4, 600, 790, true, true, -1, 3, {},
       {0, 800 - 240, 1212, 240}, "FULL WIDTH"},
      // 15 px inside an inner group of three other modules.
      {"T:H(0@1,V(1@1,2@1,3@1)@1,4@1)", {0, 0, 1212, 800}, 4, 421, 400, true, true, -1, 0, {1},
       {406, 0, 140, 800}, "LEFT OF 3 MODULES"},
      // 25 px inside: no group, the module under the point.
      {"T:H(0@1,V(1@1,2@1,3@1)@1,4@1)", {0, 0, 1212, 800}, 4, 431, 400, true, false, 2, 0, {},
       {406, 269, 160, 262}, "LEFT OF VU METER"},
      // A group of the dragged module and one other is never offered.
      {"T:H(0@1,V(1@1,2@1)@1)", {0, 0, 1206, 800}, 1, 616, 600, true, false, 2, 0, {},
       {606, 403, 240, 397}, "LEFT OF VU METER"},
      // Lower part of a module away from every edge zone.
      {"T:H(0@1,1@1)", {0, 0, 1206, 800}, 1, 300, 700, true, false, 0, 3, {}, {0, 480, 600, 320},
       "BELOW SPECTRUM"},
      // No drop: over the dragged module, outside the area, a single module.
      {"T:H(0@1,1@1)", {0, 0, 1206, 800}, 1, 900, 400, false, false, -1, 1, {}, {}, ""},
      {"T:H(0@1,1@1)", {0, 0, 1206, 800}, 1, 1206, 400, false, false, -1, 1, {}, {}, ""},
      {"T:0", {0, 0, 1206, 800}, 3, 10, 400, false, false, -1, 1, {}, {}, ""},
  };
  for (const auto& c : cases) {
    ModuleLayout l = Parsed(c.text);
    // DropAt works on the rectangles it is handed, so they must come from Place with the same
    // layout and area.
    auto drop = spectrum_ui::DropAt(l, c.dragged, c.area, l.Place(c.area), c.x, c.y);
    const std::string what = std::string(c.text) + " at " + std::to_string(c.x) + "," + std::to_string(c.y);
    EXPECT_EQ(drop.valid, c.valid) << what;
    EXPECT_EQ(drop.group, c.group) << what;
    EXPECT_EQ(drop.target, c.target) << what;
    EXPECT_EQ(drop.side, c.side) << what;
    EXPECT_EQ(drop.path, c.path) << what;
    // The shares are float products such as 0.3 * 1212, so the rectangles are compared with a
    // tolerance.
    EXPECT_NEAR(drop.rect.x, c.rect.x, 1e-3) << what;
    EXPECT_NEAR(drop.rect.y, c.rect.y, 1e-3) << what;
    EXPECT_NEAR(drop.rect.w, c.rect.w, 1e-3) << what;
    EXPECT_NEAR(drop.rect.h, c.rect.h, 1e-3) << what;
    EXPECT_EQ(drop.label, c.label) << what;
  }
}
