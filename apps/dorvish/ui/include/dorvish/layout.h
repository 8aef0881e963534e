// The analyzer's module layout: a tree of side-by-side and top-to-bottom splits with modules
// as leaves, its text form, and its placement on screen with dividers, groups and drops.
// Plain values: copies are deep, nothing is shared; used on the UI thread and copied whole.
#pragma once

#include <string>
#include <vector>

namespace spectrum_ui {

// Window points, origin top left, y downward. A point is inside when x <= px < x + w and
// y <= py < y + h; a rectangle whose width is not above 0 holds no point.
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  bool Contains(float px, float py) const {
    return w > 0 && x <= px && px < x + w && y <= py && py < y + h;
  }
  bool operator==(const Rect&) const = default;
};

struct ModuleInfo {
  const char* name;
  float minWidth;   // pixels
  float minHeight;  // pixels
  bool wide;        // Add puts it in a new full-width row
  float weight;     // share Add gives a new module
};

// Row i for 0 to 8, row 9 (PHASE CORRELATION) for every other value.
const ModuleInfo& ModuleInfoOf(int module);

struct LayoutNode {
  int module = -1;        // 0-9 for a leaf; negative for a group
  bool vertical = false;  // group: true stacks top to bottom ("V"), false side by side ("H")
  float weight = 1.0f;    // share of the parent group's extent
  std::vector<LayoutNode> children;

  bool IsLeaf() const { return module >= 0; }
};

struct PlacedModule {
  int module = -1;
  Rect rect;
};

struct ModuleDivider {
  Rect rect;              // the 6 px gap after child `index`
  std::vector<int> path;  // child indices from the root to the group (empty: the root)
  int index = 0;          // the divider lies between children index and index + 1
  bool vertical = false;  // the group's direction
};

struct LayoutGroup {
  std::vector<int> path;
  Rect rect;                 // as placement computes it, not rounded
  std::vector<int> modules;  // leaves below the group in tree order
  bool vertical = false;
};

struct Drop {
  bool valid = false;
  int target = -1;  // module beside which the drop lands (not a group drop)
  int side = 1;     // 0 left of, 1 right of, 2 above, 3 below
  bool group = false;
  std::vector<int> path;  // group drops: the group (empty for the whole layout)
  Rect rect;              // preview of where the module would land
  std::string label;
};

constexpr float kGap = 6.0f;

struct ModuleLayout {
  LayoutNode root;     // the canonical empty layout: a side-by-side group without children
  int maximised = -1;  // module shown alone over the whole area, or -1

  // SPECTRUM alone (T:0;max=-1).
  ModuleLayout& Default();
  // False (and no change) for an index outside 0-9 or a module already present.
  bool Add(int module);
  void Remove(int module);
  // Inserts `node` beside `target` (a node inside root): side 0 left, 1 right, 2 above, 3 below;
  // the node takes the fraction f. Does not tidy.
  void Attach(LayoutNode& target, int side, LayoutNode node, float f, bool keepSiblings);

  static void Tidy(LayoutNode& node);
  static LayoutNode* Find(LayoutNode& node, int module);
  static const LayoutNode* Find(const LayoutNode& node, int module);
  static int Count(const LayoutNode& node);
  static LayoutNode* ParentOf(LayoutNode& root, const LayoutNode* node, size_t& index);
  static bool RemoveFrom(LayoutNode& group, int module);

  // Tree form "T:...;max=N", numbers written without the locale.
  std::string Serialize() const;
  static void Write(const LayoutNode& node, std::string& out);
  // Tree form or row form; on failure `out` is untouched.
  static bool Parse(const std::string& text, ModuleLayout& out);
  static bool Read(const std::string& text, size_t& pos, LayoutNode& out, bool seen[10], int depth);
  static bool ParseRows(const std::string& head, ModuleLayout& out);

  // Placement in the modules area; leaves come out in tree order, snapped to whole pixels.
  std::vector<PlacedModule> Place(Rect area) const;
  std::vector<ModuleDivider> Dividers(Rect area) const;
  std::vector<LayoutGroup> Groups(Rect area) const;
  // d: pixels along the divider's axis, positive right or down; bounded by the minimum sizes.
  void DragDivider(const ModuleDivider& divider, float d, Rect area);
  // target negative: beside the whole layout.
  bool Move(int module, int target, int side);
  bool MoveToGroup(int module, std::vector<int> path, int side);

  static void PlaceNode(const LayoutNode& node, Rect r, std::vector<PlacedModule>& out);
  static std::vector<float> Weights(const LayoutNode& node);
  static std::vector<float> Sizes(float extent, const std::vector<float>& weights);
  static void DividersOf(const LayoutNode& node, Rect r, std::vector<int>& path,
                         std::vector<ModuleDivider>& out);
  static void GroupsOf(const LayoutNode& node, Rect r, std::vector<int>& path,
                       std::vector<LayoutGroup>& out);
  static float MinSize(const LayoutNode& node, bool height);
  static void Collect(const LayoutNode& node, std::vector<int>& out);
  static const LayoutNode* FindGroup(const LayoutNode& node, std::vector<int> set);
  static LayoutNode* FindGroup(LayoutNode& node, std::vector<int> set);

 private:
  void ApplyRootRule();
};

// Where a module dragged over the modules area would land. `placed` is what Place returned for
// the same layout and area; `dragged` is the module being dragged (or -1).
Drop DropAt(const ModuleLayout& layout, int dragged, Rect area,
            const std::vector<PlacedModule>& placed, float x, float y);

}  // namespace spectrum_ui
