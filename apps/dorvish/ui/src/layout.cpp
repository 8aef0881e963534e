/*
 * The arrangement of the modules is a tree: a leaf is one module, and a group sets its children
 * side by side or, if vertical, on top of each other, sharing the room by weight. Changes go
 * through Attach or RemoveFrom, after which Tidy and ApplyRootRule restore the tree's normal form.
 * Placing modules, finding dividers and listing groups walk the tree with the same ChildRect, so
 * their rectangles agree. DropAt turns a pointer position into a proposed place, with the same
 * shares that Move and MoveToGroup use. Serialize writes the tree as text, and Parse reads that
 * form as well as a simpler one made of rows.
 */
#include "dorvish/layout.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace spectrum_ui {

namespace {

// The index is the module number. The flag marks wide modules, which Add puts in a strip below the
// others, and the last value is the share a module asks for when it is added.
const ModuleInfo kInfo[10] = {
    {"SPECTRUM", 300, 200, false, 0.60f},
    {"LOUDNESS", 230, 250, false, 0.30f},
    {"VU METER", 220, 130, false, 0.32f},
    {"LEVEL", 110, 160, false, 0.15f},
    {"GONIOMETER", 190, 200, false, 0.24f},
    {"OSCILLOSCOPE", 260, 140, true, 0.38f},
    {"SPECTROGRAM", 280, 150, true, 0.42f},
    {"STEREO SPECTRUM", 200, 200, false, 0.26f},
    {"SURROUND", 260, 240, false, 0.34f},
    {"PHASE CORRELATION", 300, 170, true, 0.40f},
};

// Lower bound used when sizes are worked out, so a weight of 0 still gets a sliver and the total
// cannot be 0.
constexpr float kMinWeight = 0.01f;
constexpr double kMaxWeight = 1000000.0;
// Limits the recursion in Read, where the root is at depth 0 and a node at depth 9 is refused.
constexpr int kMaxDepth = 9;

// Reads all of [first, last) as one decimal number, without the locale.
bool ReadDecimal(const char* first, const char* last, double& value) {
  if (first == last) return false;
  // Reading must end exactly at last, so "1.5x" or "1.2.3" fails instead of giving the number at
  // its start.
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  return ec == std::errc() && ptr == last;
}

// The C library's string-to-double manner (leading white space, a sign, an exponent), whole
// field, but never the locale's decimal separator.
bool ReadCNumber(const std::string& field, double& value) {
  size_t i = 0;
  while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i]))) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  // A second sign is refused here because from_chars accepts a minus itself, and "+-5" would
  // otherwise pass.
  if (i >= field.size() || field[i] == '+' || field[i] == '-') return false;
  if (!ReadDecimal(field.data() + i, field.data() + field.size(), value)) return false;
  if (negative) value = -value;
  if (value == 0) value = 0;  // "-0" would be written as "-0.0000", which the tree form refuses
  return true;
}

// Not-a-number fails both comparisons and is refused too, which matters because from_chars can
// read "nan" and "inf".
bool InWeightRange(double v) { return v >= 0.0 && v <= kMaxWeight; }

LayoutNode Leaf(int module, float weight) {
  LayoutNode n;
  n.module = module;
  n.weight = weight;
  return n;
}

float SumWeights(const LayoutNode& group) {
  float s = 0;
  for (const auto& c : group.children) s += c.weight;
  return s;
}

float Round(float v) { return std::round(v); }

// The rectangle of child i of a group placed in r, as PlaceNode computes it.
Rect ChildRect(const LayoutNode& group, Rect r, size_t i) {
  // The child starts after the sizes of those before it plus one gap for each. The values stay
  // unrounded here; PlaceNode rounds at the leaves, so rounding errors do not add up through the
  // levels.
  float extent = group.vertical ? r.h : r.w;
  auto sizes = ModuleLayout::Sizes(extent, ModuleLayout::Weights(group));
  float start = group.vertical ? r.y : r.x;
  for (size_t j = 0; j < i; ++j) start += sizes[j] + kGap;
  if (group.vertical) return {r.x, start, r.w, sizes[i]};
  return {start, r.y, sizes[i], r.h};
}

// Nearest side among left, right, above, below; ties keep the earlier side.
int NearestSide(float dL, float dR, float dT, float dB, float& distance) {
  int side = 0;
  distance = dL;
  if (dR < distance) side = 1, distance = dR;
  if (dT < distance) side = 2, distance = dT;
  if (dB < distance) side = 3, distance = dB;
  return side;
}

}  // namespace

// A number outside 0 to 9 gets the entry of module 9, so the reference is valid for any input.
const ModuleInfo& ModuleInfoOf(int module) {
  return (module >= 0 && module <= 8) ? kInfo[module] : kInfo[9];
}

// The root is emptied first so that Add takes its branch for an empty layout and makes module 0
// the whole tree.
ModuleLayout& ModuleLayout::Default() {
  root = LayoutNode{};
  maximised = -1;
  Add(0);
  return *this;
}

// The root has no siblings, so its weight is set to 1. An empty root is replaced by a fresh node,
// which clears a direction left over from its former children.
void ModuleLayout::ApplyRootRule() {
  if (!root.IsLeaf() && root.children.empty()) root = LayoutNode{};
  root.weight = 1.0f;
}

// A wide module goes below everything. Another one goes to the right of the whole layout, or, if
// the root is a stack, to the right of its first row. From the default layout, adding module 1
// gives weights 0.7 and 0.3 side by side. False means a bad number or a module already present.
bool ModuleLayout::Add(int module) {
  if (module < 0 || module > 9 || Find(root, module)) return false;
  const ModuleInfo& info = ModuleInfoOf(module);
  LayoutNode leaf = Leaf(module, 1.0f);
  float f = info.weight;
  if (!root.IsLeaf() && root.children.empty()) {
    root = leaf;
  } else if (info.wide) {
    Attach(root, 3, leaf, f, true);
  } else if (root.IsLeaf() || !root.vertical) {
    Attach(root, 1, leaf, f, true);
  } else {
    Attach(root.children.front(), 1, leaf, f, true);
  }
  Tidy(root);
  ApplyRootRule();
  return true;
}

// RemoveFrom looks at children, so a root that is itself the module has to be handled apart. Tidy
// then dissolves a group left with one child.
void ModuleLayout::Remove(int module) {
  if (!Find(root, module)) return;
  if (root.module == module) {
    root = LayoutNode{};
  } else {
    RemoveFrom(root, module);
  }
  Tidy(root);
  ApplyRootRule();
  if (maximised == module) maximised = -1;
}

// Puts node beside target in one of three ways: as a new end child if target already runs in the
// wanted direction, as a neighbour if its parent does, or else by wrapping both in a new group.
// Sides 0 to 3 are left, right, above and below. f is the share that node should get. target must
// be a node of this tree, and callers tidy afterwards.
void ModuleLayout::Attach(LayoutNode& target, int side, LayoutNode node, float f, bool keepSiblings) {
  const bool wantVertical = side == 2 || side == 3;
  const bool after = side == 1 || side == 3;
  // Solves w / (s + w) = f, so the newcomer gets its share while the others keep their
  // proportions: s = 1 and f = 0.2 give 0.25, and 0.25 / 1.25 is 0.2.
  auto share = [f](float s) { return s <= 0 ? 1.0f : std::max(s * f / (1 - f), 0.05f); };

  if (!target.IsLeaf() && target.vertical == wantVertical && !target.children.empty()) {
    node.weight = share(SumWeights(target));
    if (after) target.children.push_back(std::move(node));
    else target.children.insert(target.children.begin(), std::move(node));
    return;
  }
  size_t index = 0;
  // The parent is found by the address of target, and index receives its position among the
  // siblings.
  LayoutNode* parent = &target == &root ? nullptr : ParentOf(root, &target, index);
  if (parent && parent->vertical == wantVertical) {
    // With keepSiblings the newcomer takes room from the whole row. Without it target alone gives
    // way: a weight of 1 with f = 0.4 becomes 0.6 and 0.4, and the others keep their size.
    if (keepSiblings) {
      node.weight = share(SumWeights(*parent));
    } else {
      node.weight = f * target.weight;
      target.weight = (1 - f) * target.weight;
    }
    // Inserting can move the children in memory, so target must not be used after this.
    parent->children.insert(parent->children.begin() + static_cast<long>(after ? index + 1 : index),
                            std::move(node));
    return;
  }
  // The new group takes over target's weight, so the split one level up does not change. Inside it
  // the two weights are 1 - f and f.
  LayoutNode group;
  group.vertical = wantVertical;
  group.weight = target.weight;
  LayoutNode old = std::move(target);
  old.weight = 1 - f;
  node.weight = f;
  if (after) {
    group.children.push_back(std::move(old));
    group.children.push_back(std::move(node));
  } else {
    group.children.push_back(std::move(node));
    group.children.push_back(std::move(old));
  }
  target = std::move(group);
}

// Brings a node to normal form: no empty groups, no group with one child and no group inside
// another of the same direction. The node itself may end up empty; its parent then drops it, or
// ApplyRootRule resets it.
void ModuleLayout::Tidy(LayoutNode& node) {
  if (node.IsLeaf()) return;
  // Children come first, because one that shrinks to its single child can take on this node's
  // direction and then has to be merged below.
  for (auto& c : node.children) Tidy(c);
  std::vector<LayoutNode> list;
  for (auto& c : node.children) {
    if (!c.IsLeaf() && c.children.empty()) continue;
    if (!c.IsLeaf() && c.vertical == node.vertical) {
      // Merged children share out their group's weight: a group of weight 0.4 holding 1 and 3
      // gives 0.1 and 0.3. The lower bound avoids a division by zero.
      float s = std::max(SumWeights(c), 0.0001f);
      for (auto& g : c.children) {
        g.weight = c.weight * g.weight / s;
        list.push_back(std::move(g));
      }
      continue;
    }
    list.push_back(std::move(c));
  }
  // The node takes over its only child's content but keeps its own weight, which is measured
  // against its own siblings.
  if (list.size() == 1) {
    LayoutNode only = std::move(list.front());
    node.module = only.module;
    node.vertical = only.vertical;
    node.children = std::move(only.children);
  } else {
    node.children = std::move(list);
  }
}

LayoutNode* ModuleLayout::Find(LayoutNode& node, int module) {
  // Casting the const away is allowed because the node came in as non-const.
  return const_cast<LayoutNode*>(Find(static_cast<const LayoutNode&>(node), module));
}

const LayoutNode* ModuleLayout::Find(const LayoutNode& node, int module) {
  if (node.IsLeaf()) return node.module == module ? &node : nullptr;
  for (const auto& c : node.children)
    if (const LayoutNode* hit = Find(c, module)) return hit;
  return nullptr;
}

int ModuleLayout::Count(const LayoutNode& node) {
  if (node.IsLeaf()) return 1;
  int n = 0;
  for (const auto& c : node.children) n += Count(c);
  return n;
}

// Compares addresses, not contents, and sets index only when the node is found. The starting node
// has no parent here and gives a null pointer.
LayoutNode* ModuleLayout::ParentOf(LayoutNode& root, const LayoutNode* node, size_t& index) {
  for (size_t i = 0; i < root.children.size(); ++i) {
    if (&root.children[i] == node) {
      index = i;
      return &root;
    }
    if (LayoutNode* p = ParentOf(root.children[i], node, index)) return p;
  }
  return nullptr;
}

// The function returns right after the erase, since c no longer refers to the removed child. It
// can leave a group empty or with one child, which Tidy clears up.
bool ModuleLayout::RemoveFrom(LayoutNode& group, int module) {
  for (size_t i = 0; i < group.children.size(); ++i) {
    LayoutNode& c = group.children[i];
    if (c.IsLeaf()) {
      if (c.module == module) {
        group.children.erase(group.children.begin() + static_cast<long>(i));
        return true;
      }
    } else if (RemoveFrom(c, module)) {
      return true;
    }
  }
  return false;
}

std::string ModuleLayout::Serialize() const {
  std::string out = "T:";
  if (Count(root) > 0) Write(root, out);
  out += ";max=" + std::to_string(maximised);
  return out;
}

void ModuleLayout::Write(const LayoutNode& node, std::string& out) {
  if (node.IsLeaf()) {
    out += std::to_string(node.module);
    return;
  }
  out += node.vertical ? "V(" : "H(";
  for (size_t i = 0; i < node.children.size(); ++i) {
    if (i) out += ',';
    Write(node.children[i], out);
    char buf[64];
    // Fixed notation with four decimals matches what Read accepts, digits and a point with no
    // exponent, and to_chars ignores the locale.
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(node.children[i].weight),
                             std::chars_format::fixed, 4);
    out += '@';
    out.append(buf, res.ptr);
  }
  out += ')';
}

// Reads one node starting at pos and leaves pos just behind it. A node is a module number or
// H(...) or V(...), where each child is followed by @ and its weight. seen is shared by the whole
// tree, so a module named twice is refused wherever it stands.
bool ModuleLayout::Read(const std::string& text, size_t& pos, LayoutNode& out, bool seen[10], int depth) {
  if (depth >= kMaxDepth || pos >= text.size()) return false;
  const char c = text[pos];
  if (std::isdigit(static_cast<unsigned char>(c))) {
    // The scan goes up to three digits so that a number that is too long is noticed and refused,
    // not cut after two.
    size_t end = pos;
    while (end < text.size() && end - pos < 3 && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end - pos > 2) return false;
    int value = 0;
    for (size_t i = pos; i < end; ++i) value = value * 10 + (text[i] - '0');
    if (value > 9 || seen[value]) return false;
    seen[value] = true;
    out = Leaf(value, 1.0f);
    pos = end;
    return true;
  }
  if (c != 'H' && c != 'V') return false;
  if (pos + 1 >= text.size() || text[pos + 1] != '(') return false;
  LayoutNode group;
  group.vertical = c == 'V';
  pos += 2;
  for (;;) {
    // There are ten modules, so an eleventh child is refused before it is read.
    if (group.children.size() == 10) return false;
    LayoutNode child;
    if (!Read(text, pos, child, seen, depth + 1)) return false;
    if (pos >= text.size() || text[pos] != '@') return false;
    // A sign or an exponent ends this scan; the character then fits neither ',' nor ')' and the
    // text is refused.
    size_t start = ++pos;
    while (pos < text.size() && (std::isdigit(static_cast<unsigned char>(text[pos])) || text[pos] == '.')) ++pos;
    double weight = 0;
    if (!ReadDecimal(text.data() + start, text.data() + pos, weight) || !InWeightRange(weight)) return false;
    child.weight = static_cast<float>(weight);
    group.children.push_back(std::move(child));
    if (pos >= text.size()) return false;
    if (text[pos] == ',') {
      ++pos;
      continue;
    }
    if (text[pos] != ')') return false;
    ++pos;
    break;
  }
  out = std::move(group);
  return true;
}

bool ModuleLayout::ParseRows(const std::string& head, ModuleLayout& out) {
  LayoutNode root;
  root.vertical = true;
  if (head.empty()) {
    out.root = LayoutNode{};
    return true;
  }
  auto split = [](const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      size_t at = s.find(sep, start);
      parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
      if (at == std::string::npos) break;
      start = at + 1;
    }
    return parts;
  };
  bool seen[10] = {};
  auto rows = split(head, '|');
  if (rows.size() > 3) return false;
  for (const auto& rowText : rows) {
    size_t colon = rowText.find(':');
    if (colon == std::string::npos) return false;
    double rowWeight = 0;
    if (!ReadCNumber(rowText.substr(0, colon), rowWeight) || !InWeightRange(rowWeight)) return false;
    LayoutNode row;
    row.weight = static_cast<float>(rowWeight);
    auto items = split(rowText.substr(colon + 1), ',');
    if (items.size() > 4) return false;
    for (const auto& item : items) {
      size_t at = item.find('@');
      if (at == std::string::npos) return false;
      double module = 0, weight = 0;
      // The module number is read as a decimal, so "1.0" passes and "1.5" does not. The range
      // tests come before the cast and before seen is indexed, which keeps the index within 0 to
      // 9.
      if (!ReadCNumber(item.substr(0, at), module) || !InWeightRange(module)) return false;
      if (module != std::floor(module) || module > 9 || seen[static_cast<int>(module)]) return false;
      if (!ReadCNumber(item.substr(at + 1), weight) || !InWeightRange(weight)) return false;
      seen[static_cast<int>(module)] = true;
      row.children.push_back(Leaf(static_cast<int>(module), static_cast<float>(weight)));
    }
    root.children.push_back(std::move(row));
  }
  out.root = std::move(root);
  return true;
}

// Everything is read into scratch, so a text that is refused leaves out unchanged. The part after
// ';' may be missing, but if there is one it must begin with "max=".
bool ModuleLayout::Parse(const std::string& text, ModuleLayout& out) {
  size_t semi = text.find(';');
  std::string head = text.substr(0, semi);
  int candidate = -1;
  if (semi != std::string::npos) {
    std::string tail = text.substr(semi + 1);
    if (tail.compare(0, 4, "max=") != 0) return false;
    size_t i = 4;
    while (i < tail.size() && std::isspace(static_cast<unsigned char>(tail[i]))) ++i;
    bool negative = false;
    if (i < tail.size() && (tail[i] == '+' || tail[i] == '-')) negative = tail[i++] == '-';
    if (i >= tail.size()) return false;
    int64_t value = 0;
    for (; i < tail.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(tail[i]))) return false;
      // Capping at 2 to the 40th keeps a long run of digits from overflowing: ten times the cap
      // still fits 64 bits.
      value = std::min<int64_t>(value * 10 + (tail[i] - '0'), int64_t{1} << 40);
    }
    if (negative) value = -value;
    // A number out of range is not an error; it just means that no module is maximised.
    candidate = (value >= -1 && value <= 9) ? static_cast<int>(value) : -1;
  }
  ModuleLayout scratch;
  if (head.compare(0, 2, "T:") == 0) {
    if (head.size() > 2) {
      size_t pos = 2;
      bool seen[10] = {};
      if (!Read(head, pos, scratch.root, seen, 0) || pos != head.size()) return false;
    }
  } else if (!ParseRows(head, scratch)) {
    return false;
  }
  // The text may hold nested groups of one direction or rows without a partner, so the tree gets
  // the same clean-up as after an edit.
  scratch.root.weight = 1.0f;
  Tidy(scratch.root);
  scratch.ApplyRootRule();
  // A module can be maximised only if it is in the tree.
  if (candidate < 0 || !Find(scratch.root, candidate)) candidate = -1;
  out.root = std::move(scratch.root);
  out.maximised = candidate;
  return true;
}

// ---- placement ----

std::vector<float> ModuleLayout::Weights(const LayoutNode& node) {
  std::vector<float> w;
  for (const auto& c : node.children) w.push_back(c.weight);
  return w;
}

// The gaps come off first and the rest is split by weight: with 400 left, weights 3 and 1 give 300
// and 100. If the gaps need more than the extent, the sizes are 0, not negative.
std::vector<float> ModuleLayout::Sizes(float extent, const std::vector<float>& weights) {
  std::vector<float> sizes;
  if (weights.empty()) return sizes;
  float room = std::max(extent - kGap * static_cast<float>(weights.size() - 1), 0.0f);
  float total = 0;
  for (float w : weights) total += std::max(w, kMinWeight);
  for (float w : weights) sizes.push_back(std::max(w, kMinWeight) * room / total);
  return sizes;
}

void ModuleLayout::PlaceNode(const LayoutNode& node, Rect r, std::vector<PlacedModule>& out) {
  if (node.IsLeaf()) {
    // The edges are rounded, not the width. A left edge of 10.4 with a width of 20.3 ends at 30.7,
    // so it is placed from 10 to 31.
    float left = Round(r.x), top = Round(r.y);
    out.push_back({node.module, {left, top, Round(r.x + r.w) - left, Round(r.y + r.h) - top}});
    return;
  }
  for (size_t i = 0; i < node.children.size(); ++i) PlaceNode(node.children[i], ChildRect(node, r, i), out);
}

std::vector<PlacedModule> ModuleLayout::Place(Rect area) const {
  std::vector<PlacedModule> out;
  // A maximised module takes the whole area, and the tree keeps its shape for when it is restored.
  if (maximised != -1 && Find(root, maximised)) {
    out.push_back({maximised, area});
    return out;
  }
  if (Count(root) == 0) return out;
  PlaceNode(root, area, out);
  return out;
}

// Reports the gap after each child but the last. path holds the child numbers from the root down
// to the current group, and together with index it lets DragDivider find the same place again.
// Each step is taken back after the recursion, so path is unchanged on return.
void ModuleLayout::DividersOf(const LayoutNode& node, Rect r, std::vector<int>& path,
                              std::vector<ModuleDivider>& out) {
  if (node.IsLeaf()) return;
  for (size_t i = 0; i < node.children.size(); ++i) {
    Rect c = ChildRect(node, r, i);
    if (i + 1 < node.children.size()) {
      ModuleDivider d;
      d.rect = node.vertical ? Rect{c.x, c.y + c.h, c.w, kGap} : Rect{c.x + c.w, c.y, kGap, c.h};
      d.path = path;
      d.index = static_cast<int>(i);
      d.vertical = node.vertical;
      out.push_back(std::move(d));
    }
    path.push_back(static_cast<int>(i));
    DividersOf(node.children[i], c, path, out);
    path.pop_back();
  }
}

std::vector<ModuleDivider> ModuleLayout::Dividers(Rect area) const {
  std::vector<ModuleDivider> out;
  // With a maximised module there are no gaps to drag.
  if ((maximised != -1 && Find(root, maximised)) || Count(root) == 0) return out;
  std::vector<int> path;
  DividersOf(root, area, path, out);
  return out;
}

void ModuleLayout::Collect(const LayoutNode& node, std::vector<int>& out) {
  if (node.IsLeaf()) {
    out.push_back(node.module);
    return;
  }
  for (const auto& c : node.children) Collect(c, out);
}

// Lists each group before those inside it, with its rectangle and the modules it holds at any
// depth.
void ModuleLayout::GroupsOf(const LayoutNode& node, Rect r, std::vector<int>& path,
                            std::vector<LayoutGroup>& out) {
  if (node.IsLeaf()) return;
  LayoutGroup g;
  g.path = path;
  g.rect = r;
  Collect(node, g.modules);
  g.vertical = node.vertical;
  out.push_back(std::move(g));
  for (size_t i = 0; i < node.children.size(); ++i) {
    path.push_back(static_cast<int>(i));
    GroupsOf(node.children[i], ChildRect(node, r, i), path, out);
    path.pop_back();
  }
}

std::vector<LayoutGroup> ModuleLayout::Groups(Rect area) const {
  std::vector<LayoutGroup> out;
  if (maximised != -1 || Count(root) < 2 || root.IsLeaf()) return out;
  std::vector<int> path;
  GroupsOf(root, area, path, out);
  // Outer groups come first, so DropAt prefers them where edges lie close together. The stable
  // sort keeps the tree order among groups of equal depth.
  std::stable_sort(out.begin(), out.end(),
                   [](const LayoutGroup& a, const LayoutGroup& b) { return a.path.size() < b.path.size(); });
  return out;
}

// Along the direction of the split the children's minimum sizes and the gaps add up; across it the
// largest child decides.
float ModuleLayout::MinSize(const LayoutNode& node, bool height) {
  if (node.IsLeaf()) {
    const ModuleInfo& info = ModuleInfoOf(node.module);
    return height ? info.minHeight : info.minWidth;
  }
  float result = 0;
  if (node.vertical == height) {
    for (const auto& c : node.children) result += MinSize(c, height);
    if (!node.children.empty()) result += kGap * static_cast<float>(node.children.size() - 1);
  } else {
    for (const auto& c : node.children) result = std::max(result, MinSize(c, height));
  }
  return result;
}

// The path is followed again from the root and checked at each step, since the layout may have
// changed after the divider was computed. If it no longer fits, nothing happens.
void ModuleLayout::DragDivider(const ModuleDivider& divider, float d, Rect area) {
  LayoutNode* node = &root;
  Rect r = area;
  for (int index : divider.path) {
    if (node->IsLeaf() || index < 0 || static_cast<size_t>(index) >= node->children.size()) return;
    r = ChildRect(*node, r, static_cast<size_t>(index));
    node = &node->children[static_cast<size_t>(index)];
  }
  const int i = divider.index;
  if (node->IsLeaf() || i < 0 || static_cast<size_t>(i) + 1 >= node->children.size() ||
      node->vertical != divider.vertical)
    return;
  auto sizes = Sizes(node->vertical ? r.h : r.w, Weights(*node));
  const size_t a0 = static_cast<size_t>(i), b0 = a0 + 1;
  // a and b are the amounts the two neighbours can give up before reaching their minimum size.
  // With sizes 400 and 300 and minimums 300 and 190, a drag of 150 is cut to 110, and one of -150
  // to -100. A neighbour already below its minimum gives nothing.
  float a = std::max(0.0f, sizes[a0] - MinSize(node->children[a0], divider.vertical));
  float b = std::max(0.0f, sizes[b0] - MinSize(node->children[b0], divider.vertical));
  float limited = d < -a ? -a : std::min(d, b);
  sizes[a0] += limited;
  sizes[b0] -= limited;
  float total = 0;
  for (float s : sizes) total += s;
  if (total <= 0) return;
  // All siblings get new weights, as fractions of the summed sizes, so those not next to the
  // divider keep their size.
  for (size_t k = 0; k < sizes.size(); ++k) node->children[k].weight = std::max(sizes[k] / total, kMinWeight);
}

// Returns the outermost node whose modules are exactly the given set, in whatever order they were
// given. A set of one finds a leaf.
const LayoutNode* ModuleLayout::FindGroup(const LayoutNode& node, std::vector<int> set) {
  std::sort(set.begin(), set.end());
  std::vector<int> have;
  Collect(node, have);
  std::sort(have.begin(), have.end());
  if (have == set) return &node;
  if (node.IsLeaf()) return nullptr;
  for (const auto& c : node.children)
    if (const LayoutNode* hit = FindGroup(c, set)) return hit;
  return nullptr;
}

LayoutNode* ModuleLayout::FindGroup(LayoutNode& node, std::vector<int> set) {
  return const_cast<LayoutNode*>(FindGroup(static_cast<const LayoutNode&>(node), std::move(set)));
}

// A negative target means the edge of the whole layout. The checks come first, so a refused
// request changes nothing.
bool ModuleLayout::Move(int module, int target, int side) {
  if (module == target || !Find(root, module) || side < 0 || side > 3 ||
      (target >= 0 && !Find(root, target)) || Count(root) < 2)
    return false;
  // The node is copied out because Remove destroys it, and the target is searched for afterwards
  // because tidying can move nodes in memory.
  LayoutNode copy = *Find(root, module);
  Remove(module);
  copy.weight = 1.0f;
  if (target < 0) {
    Attach(root, side, std::move(copy), 0.3f, false);
  } else {
    LayoutNode* t = Find(root, target);
    if (!t) return false;
    Attach(*t, side, std::move(copy), 0.4f, false);
  }
  Tidy(root);
  ApplyRootRule();
  // The maximised state is ended so that the new arrangement shows.
  maximised = -1;
  return true;
}

bool ModuleLayout::MoveToGroup(int module, std::vector<int> path, int side) {
  if (!Find(root, module) || side < 0 || side > 3 || Count(root) < 2) return false;
  const LayoutNode* node = &root;
  for (int index : path) {
    if (node->IsLeaf() || index < 0 || static_cast<size_t>(index) >= node->children.size()) return false;
    node = &node->children[static_cast<size_t>(index)];
  }
  // path describes the tree before the removal, which can shift child numbers. The group is
  // therefore remembered by its other modules and looked for again by that set. A group holding
  // only the moved module offers nothing to attach to.
  std::vector<int> remaining;
  Collect(*node, remaining);
  remaining.erase(std::remove(remaining.begin(), remaining.end(), module), remaining.end());
  if (remaining.empty()) return false;
  LayoutNode copy = *Find(root, module);
  Remove(module);
  copy.weight = 1.0f;
  LayoutNode* target = FindGroup(root, remaining);
  if (!target) return false;
  // These shares must stay equal to those in DropAt, which draws the preview.
  Attach(*target, side, std::move(copy), target == &root ? 0.30f : 0.35f, false);
  Tidy(root);
  ApplyRootRule();
  maximised = -1;
  return true;
}

// Finds where a dragged module would land. Group edges are tested first, within 30 of the outer
// edge or 22 of an inner group's edge, and then the single module under the pointer. Over the
// dragged module itself, in a gap or outside the area, the drop is returned as first built.
Drop DropAt(const ModuleLayout& layout, int dragged, Rect area, const std::vector<PlacedModule>& placed,
            float x, float y) {
  static const char* const where[4] = {"LEFT OF", "RIGHT OF", "ABOVE", "BELOW"};
  static const char* const names[4] = {"LEFT OF ", "RIGHT OF ", "ABOVE ", "BELOW "};
  Drop drop;
  if (ModuleLayout::Count(layout.root) < 2 || !area.Contains(x, y)) return drop;
  if (dragged >= 0 && dragged <= 9) {
    for (const auto& p : placed)
      if (p.module == dragged && p.rect.Contains(x, y)) return drop;
  }
  for (const auto& g : layout.Groups(area)) {
    const Rect& r = g.rect;
    if (!r.Contains(x, y)) continue;
    float distance = 0;
    int side = NearestSide(x - r.x, r.x + r.w - x, y - r.y, r.y + r.h - y, distance);
    const bool whole = g.path.empty();
    if (!(distance < (whole ? 30.0f : 22.0f))) continue;
    int count = 0;
    // The dragged module does not count. An inner group with fewer than two others is skipped,
    // since dropping beside its single module covers that case.
    for (int m : g.modules) count += m != dragged;
    if (count < 2 && !whole) continue;
    drop.valid = true;
    drop.group = true;
    drop.path = g.path;
    drop.side = side;
    const float f = whole ? 0.30f : 0.35f;
    // The preview shows the share used by MoveToGroup but is capped: 0.30 of a width of 1600 would
    // be 480 and is drawn as 420.
    const float wP = std::min(420.0f, f * r.w), hP = std::min(300.0f, f * r.h);
    switch (side) {
      case 0: drop.rect = {r.x, r.y, wP, r.h}; break;
      case 1: drop.rect = {r.x + r.w - wP, r.y, wP, r.h}; break;
      case 2: drop.rect = {r.x, r.y, r.w, hP}; break;
      default: drop.rect = {r.x, r.y + r.h - hP, r.w, hP}; break;
    }
    if (whole) drop.label = side < 2 ? "FULL HEIGHT" : "FULL WIDTH";
    else drop.label = std::string(where[side]) + " " + std::to_string(count) + " MODULES";
    return drop;
  }
  for (const auto& p : placed) {
    const Rect& m = p.rect;
    if (!m.Contains(x, y)) continue;
    if (p.module == dragged) return drop;
    // Distances are taken as fractions of the module's size, so its shape does not favour a side.
    // In a module of 400 by 200, the point (100, 30) gives 0.25 from the left and 0.15 from the
    // top, so the drop goes above.
    const float u = (x - m.x) / m.w, v = (y - m.y) / m.h;
    float distance = 0;
    const int side = NearestSide(u, 1 - u, v, 1 - v, distance);
    drop.valid = true;
    drop.target = p.module;
    drop.side = side;
    // The preview covers 0.4 of the module, the share Move gives to the newcomer.
    switch (side) {
      case 0: drop.rect = {m.x, m.y, 0.4f * m.w, m.h}; break;
      case 1: drop.rect = {m.x + m.w - 0.4f * m.w, m.y, 0.4f * m.w, m.h}; break;
      case 2: drop.rect = {m.x, m.y, m.w, 0.4f * m.h}; break;
      default: drop.rect = {m.x, m.y + m.h - 0.4f * m.h, m.w, 0.4f * m.h}; break;
    }
    drop.label = std::string(names[side]) + ModuleInfoOf(p.module).name;
    return drop;
  }
  return drop;
}

}  // namespace spectrum_ui
