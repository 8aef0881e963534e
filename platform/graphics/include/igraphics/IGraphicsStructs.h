/*
 * Carries geometry, colour, text style, input and menu data between controls and the window
 * drivers. Rectangles, colours, text styles, key presses and mouse modifiers are plain copyable
 * values that own nothing. Menus form an ownership tree instead: a menu owns its items, and an
 * item may own a further menu, so destroying the root frees every level. A menu is filled with
 * AddItem, passed by reference to a driver's ShowPopupMenu, and read back through GetChosenItem.
 * The choice is kept as an index, so the item list must stay unchanged between choosing and
 * reading.
 */
#pragma once
// Value types of the control layer: rectangles, colours, text styles, mouse modifiers,
// key presses and pop-up menus, with the names our interface code uses.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace iplug {

// A key press: the character as UTF-8 (empty for keys without one), a virtual-key code
// and the modifier keys. Ctrl stands where the desktop's command key would.
struct IKeyPress {
    char utf8[5] = {};
    int VK = 0;
    bool S = false, C = false, A = false;
    IKeyPress() = default;
    IKeyPress(const char* s, int vk, bool shift = false, bool ctrl = false, bool alt = false)
        : VK(vk), S(shift), C(ctrl), A(alt) {
        // Copies at most four bytes, the longest UTF-8 sequence, so the zero-initialised fifth
        // byte stays as terminator. A null string leaves the text empty.
        for (int i = 0; s && i < 4 && s[i]; ++i) utf8[i] = s[i];
    }
};

// Virtual-key codes (the common desktop numbering).
enum EVirtualKey {
    kVK_NONE = 0x00, kVK_BACK = 0x08, kVK_TAB = 0x09, kVK_CLEAR = 0x0C, kVK_RETURN = 0x0D,
    kVK_SHIFT = 0x10, kVK_CONTROL = 0x11, kVK_MENU = 0x12, kVK_PAUSE = 0x13, kVK_CAPITAL = 0x14,
    kVK_ESCAPE = 0x1B, kVK_SPACE = 0x20, kVK_PRIOR = 0x21, kVK_NEXT = 0x22, kVK_END = 0x23,
    kVK_HOME = 0x24, kVK_LEFT = 0x25, kVK_UP = 0x26, kVK_RIGHT = 0x27, kVK_DOWN = 0x28,
    kVK_INSERT = 0x2D, kVK_DELETE = 0x2E,
    // Digits and letters count up from their first entry and match the ASCII codes of '0'-'9' and
    // 'A'-'Z' (kVK_9 is 0x39, kVK_Z is 0x5A), so inserting or reordering names here shifts the
    // codes after them.
    kVK_0 = 0x30, kVK_1, kVK_2, kVK_3, kVK_4, kVK_5, kVK_6, kVK_7, kVK_8, kVK_9,
    kVK_A = 0x41, kVK_B, kVK_C, kVK_D, kVK_E, kVK_F, kVK_G, kVK_H, kVK_I, kVK_J, kVK_K, kVK_L, kVK_M,
    kVK_N, kVK_O, kVK_P, kVK_Q, kVK_R, kVK_S, kVK_T, kVK_U, kVK_V, kVK_W, kVK_X, kVK_Y, kVK_Z,
    kVK_NUMPAD0 = 0x60, kVK_MULTIPLY = 0x6A, kVK_ADD = 0x6B, kVK_SUBTRACT = 0x6D, kVK_DECIMAL = 0x6E,
    kVK_DIVIDE = 0x6F,
    kVK_F1 = 0x70, kVK_F2, kVK_F3, kVK_F4, kVK_F5, kVK_F6, kVK_F7, kVK_F8, kVK_F9, kVK_F10, kVK_F11, kVK_F12,
};

inline constexpr int kNoParameter = -1;
inline constexpr int kNoValIdx = -1;
inline constexpr int kNoTag = -1;

namespace igraphics {

struct IRECT {
    float L = 0, T = 0, R = 0, B = 0;
    IRECT() = default;
    IRECT(float l, float t, float r, float b) : L(l), T(t), R(r), B(b) {}
    static IRECT MakeXYWH(float x, float y, float w, float h) { return IRECT(x, y, x + w, y + h); }
    float W() const { return R - L; }
    float H() const { return B - T; }
    float MW() const { return 0.5f * (L + R); }
    float MH() const { return 0.5f * (T + B); }
    // Only the all-zero rectangle counts as empty; one with zero width at L = R = 5 does not.
    bool Empty() const { return L == 0 && T == 0 && R == 0 && B == 0; }
    // The left and top edges are inside, the right and bottom ones outside, so a point on the
    // border shared by two adjacent rectangles belongs to just one of them.
    bool Contains(float x, float y) const { return x >= L && x < R && y >= T && y < B; }
    bool Intersects(const IRECT& o) const { return L < o.R && o.L < R && T < o.B && o.T < B; }
    IRECT Intersect(const IRECT& o) const {
        // Rectangles that merely touch do not intersect. (0,0,10,10) with (5,5,20,20) gives
        // (5,5,10,10), but with (10,0,20,10) it gives the all-zero rectangle, which Empty()
        // recognises.
        if (!Intersects(o)) return IRECT();
        return IRECT(std::max(L, o.L), std::max(T, o.T), std::min(R, o.R), std::min(B, o.B));
    }
    IRECT Union(const IRECT& o) const {
        // An empty side is skipped rather than merged, so a union can be accumulated from a
        // default IRECT without being stretched to the origin.
        if (Empty()) return o;
        if (o.Empty()) return *this;
        return IRECT(std::min(L, o.L), std::min(T, o.T), std::max(R, o.R), std::max(B, o.B));
    }
    IRECT GetPadded(float p) const { return IRECT(L - p, T - p, R + p, B + p); }
    // The four values are added to the edges as signed offsets, unlike the single-value overload:
    // growing by 2 on every side takes (-2, -2, 2, 2).
    IRECT GetPadded(float l, float t, float r, float b) const { return IRECT(L + l, T + t, R + r, B + b); }
    // Scales the coordinates about the origin, so the position moves along with the size:
    // (10,10,20,20) scaled by 2 becomes (20,20,40,40).
    IRECT GetScaled(float s) const { return IRECT(L * s, T * s, R * s, B * s); }
    IRECT GetTranslated(float x, float y) const { return IRECT(L + x, T + y, R + x, B + y); }
    // This and the next three cut a strip measured from one edge without clamping, so a strip
    // larger than the rectangle reaches past the opposite edge.
    IRECT GetFromRight(float w) const { return IRECT(R - w, T, R, B); }
    IRECT GetFromBottom(float h) const { return IRECT(L, B - h, R, B); }
    IRECT GetFromTop(float h) const { return IRECT(L, T, R, T + h); }
    IRECT GetFromLeft(float w) const { return IRECT(L, T, L + w, B); }
    bool operator==(const IRECT& o) const { return L == o.L && T == o.T && R == o.R && B == o.B; }
    bool operator!=(const IRECT& o) const { return !(*this == o); }
};

// Colour components 0-255, alpha first.
struct IColor {
    int A = 255, R = 0, G = 0, B = 0;
    IColor() = default;
    IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}
    // Replaces the alpha instead of multiplying the current one. Adding 0.5 rounds to nearest, so
    // 0.5 gives 128; the argument is expected in 0 to 1, as nothing clamps it.
    IColor WithOpacity(float alpha) const { return IColor(int(alpha * 255.0f + 0.5f), R, G, B); }
    bool operator==(const IColor& o) const { return A == o.A && R == o.R && G == o.G && B == o.B; }
};

inline const IColor COLOR_TRANSPARENT(0, 0, 0, 0);
inline const IColor COLOR_BLACK(255, 0, 0, 0);
inline const IColor COLOR_WHITE(255, 255, 255, 255);
inline const IColor COLOR_GRAY(255, 127, 127, 127);
inline const IColor COLOR_TRANSLUCENT(10, 0, 0, 0);
inline const IColor COLOR_RED(255, 255, 0, 0);
inline const IColor COLOR_GREEN(255, 0, 255, 0);
inline const IColor COLOR_BLUE(255, 0, 0, 255);
inline const IColor DEFAULT_TEXT_FGCOLOR = COLOR_BLACK;
inline const IColor DEFAULT_TEXTENTRY_BGCOLOR = COLOR_WHITE;
inline const IColor DEFAULT_TEXTENTRY_FGCOLOR = COLOR_BLACK;

enum class EAlign { Near, Center, Far };
enum class EVAlign { Top, Middle, Bottom };

struct IText {
    float mSize = 14.0f;
    IColor mFGColor = DEFAULT_TEXT_FGCOLOR;
    char mFont[64] = "Roboto-Regular";
    EAlign mAlign = EAlign::Center;
    EVAlign mVAlign = EVAlign::Middle;
    float mAngle = 0;
    IColor mTextEntryBGColor = DEFAULT_TEXTENTRY_BGCOLOR;
    IColor mTextEntryFGColor = DEFAULT_TEXTENTRY_FGCOLOR;

    IText() = default;
    IText(float size, const IColor& color = DEFAULT_TEXT_FGCOLOR, const char* font = nullptr,
          EAlign align = EAlign::Center, EVAlign valign = EVAlign::Middle, float angle = 0,
          const IColor& teBG = DEFAULT_TEXTENTRY_BGCOLOR, const IColor& teFG = DEFAULT_TEXTENTRY_FGCOLOR)
        : mSize(size), mFGColor(color), mAlign(align), mVAlign(valign), mAngle(angle), mTextEntryBGColor(teBG),
          mTextEntryFGColor(teFG) {
        // A null font keeps the default name set in the member initialiser.
        if (font) {
            std::strncpy(mFont, font, sizeof mFont - 1);
            // strncpy adds no terminator when the name fills the 63 bytes it may copy, so the last
            // byte is set explicitly and longer names are cut.
            mFont[sizeof mFont - 1] = 0;
        }
    }
};

struct IMouseMod {
    bool L = false, R = false, S = false, C = false, A = false;
    IMouseMod() = default;
    // A single bool converts implicitly; IMouseMod(true) sets L alone, which is the headless
    // driver's default for presses and drags.
    IMouseMod(bool l, bool r = false, bool s = false, bool c = false, bool a = false) : L(l), R(r), S(s), C(c), A(a) {}
};

enum class ECursor {
    ARROW, IBEAM, WAIT, CROSS, UPARROW, SIZE, SIZENWSE, SIZENESW, SIZEWE, SIZENS, SIZEALL, INO, HAND,
    APPSTARTING, HELP,
};

enum class EUIResizerMode { Scale, Size };
enum class EFileAction { Open, Save };

// A pop-up menu: items with a text, a tag, flags and an optional submenu. The chosen item
// is recorded in the menu (or submenu) that holds it.
class IPopupMenu {
public:
    class Item {
    public:
        // Bits that combine with |, so a disabled, checked item has flags 5.
        enum Flags { kNoFlags = 0, kDisabled = 1 << 0, kTitle = 1 << 1, kChecked = 1 << 2, kSeparator = 1 << 3 };
        Item(const char* text, int flags = kNoFlags, int tag = -1) : mText(text ? text : ""), mFlags(flags), mTag(tag) {}
        Item(const char* text, IPopupMenu* submenu) : mText(text ? text : ""), mSubmenu(submenu) {}
        const char* GetText() const { return mText.c_str(); }
        void SetText(const char* t) { mText = t ? t : ""; }
        int GetFlags() const { return mFlags; }
        int GetTag() const { return mTag; }
        void SetTag(int tag) { mTag = tag; }
        bool GetEnabled() const { return !(mFlags & kDisabled); }
        bool GetChecked() const { return (mFlags & kChecked) != 0; }
        bool GetIsTitle() const { return (mFlags & kTitle) != 0; }
        bool GetIsSeparator() const { return (mFlags & kSeparator) != 0; }
        void SetEnabled(bool on) { mFlags = on ? (mFlags & ~kDisabled) : (mFlags | kDisabled); }
        void SetChecked(bool on) { mFlags = on ? (mFlags | kChecked) : (mFlags & ~kChecked); }
        IPopupMenu* GetSubmenu() const { return mSubmenu.get(); }
        // An item that holds a submenu only opens a further level, so it cannot be chosen itself
        // even though its flags leave it enabled.
        bool GetIsChoosable() const { return GetEnabled() && !GetIsTitle() && !GetIsSeparator() && !mSubmenu; }

    private:
        std::string mText;
        int mFlags = kNoFlags;
        int mTag = -1;
        std::unique_ptr<IPopupMenu> mSubmenu;
    };

    IPopupMenu() = default;
    explicit IPopupMenu(const char* rootTitle) : mRootTitle(rootTitle ? rootTitle : "") {}

    // The tag comes before the flags here, the reverse of Item's constructor: AddItem("x", 1) sets
    // tag 1, whereas Item("x", 1) would set kDisabled.
    Item* AddItem(const char* text, int tag = -1, int flags = Item::kNoFlags) {
        // Each item is allocated separately, so the returned pointer survives later additions that
        // make the vector grow; it dies with Clear() or the menu.
        mItems.push_back(std::make_unique<Item>(text, flags, tag));
        return mItems.back().get();
    }
    // Takes ownership of the submenu.
    Item* AddItem(const char* text, IPopupMenu* submenu) {
        mItems.push_back(std::make_unique<Item>(text, submenu));
        return mItems.back().get();
    }
    Item* AddSeparator() { return AddItem("", -1, Item::kSeparator); }
    void Clear() {
        mItems.clear();
        // Without this reset the old index could select an unrelated item once the menu is
        // refilled. The title and the callback are kept.
        mChosen = -1;
    }
    int NItems() const { return int(mItems.size()); }
    // The range check lets callers pass any index, including the -1 that means nothing is chosen,
    // and get null back.
    Item* GetItem(int i) const { return i >= 0 && i < NItems() ? mItems[size_t(i)].get() : nullptr; }
    const char* GetItemText(int i) const { return GetItem(i) ? GetItem(i)->GetText() : ""; }
    void CheckItem(int i, bool on) {
        if (auto* it = GetItem(i)) it->SetChecked(on);
    }
    void CheckItemAlone(int i) {
        // Visits every item so that earlier checks are removed; an index outside the list, such as
        // -1, therefore unchecks them all.
        for (int k = 0; k < NItems(); ++k) CheckItem(k, k == i);
    }
    // Stores the index unchecked; GetChosenItem() yields null if it is out of range.
    void SetChosenItemIdx(int i) { mChosen = i; }
    int GetChosenItemIdx() const { return mChosen; }
    Item* GetChosenItem() const { return GetItem(mChosen); }
    void SetRootTitle(const char* t) { mRootTitle = t ? t : ""; }
    const char* GetRootTitle() const { return mRootTitle.c_str(); }
    void SetFunction(std::function<void(IPopupMenu*)> f) { mFunc = std::move(f); }
    const std::function<void(IPopupMenu*)>& GetFunction() const { return mFunc; }

private:
    std::vector<std::unique_ptr<Item>> mItems;
    int mChosen = -1;
    std::string mRootTitle;
    // Only stored here, never called by the menu. It is empty until SetFunction(), and calling an
    // empty std::function throws, so test it first.
    std::function<void(IPopupMenu*)> mFunc;
};

}  // namespace igraphics
}  // namespace iplug
