#pragma once
// The panel of KV Orvane: a toolkit-neutral model of its items and help regions in a
// 600 x 348 design space, its gestures, value texts, tooltips and drawing. It reaches
// parameters, text entry, meters and the scope only through PanelHost.
#include "Orvane.h"
#include "kv/canvas.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brann::ui {

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool contains(float px, float py) const { return x <= px && px < x + w && y <= py && py < y + h; }
};

struct Mods {
    bool shift = false;  // fine adjustment
    bool alt = false;    // reset to default on press
};

class PanelHost {
public:
    virtual ~PanelHost() = default;
    virtual double value(int param) = 0;  // plain value
    virtual void beginEdit(int param) = 0;
    virtual void setValue(int param, double plain) = 0;
    virtual void endEdit(int param) = 0;
    virtual void textEntry(int param, const Rect& rect, const std::string& text) = 0;
    virtual Meter meter() = 0;
    // Copies up to maxPairs of the newest scope pairs, oldest first, as 2n floats.
    virtual unsigned scope(float* dest, unsigned maxPairs) = 0;
};

// The usage line a knob's tooltip adds.
inline constexpr const char* kKnobUsage =
    "Drag or scroll, Shift for fine. Double-click resets, click the value to type.";

// A number in fixed notation with the given decimals, independent of the locale; plus
// puts a '+' before numbers that do not start with '-'.
std::string fixedText(double v, int decimals, bool plus);

// A push button: rounded rectangle and a centred tracked label.
void Button(NVGcontext* vg, const Rect& r, const char* label, bool on, bool warn);

class Panel {
public:
    enum Kind { kKnob = 0, kButton = 1, kRouting = 2, kIcon = 3 };
    struct Item {
        int kind;
        int param;
        Rect rect;
        std::string label;
        bool flag;
    };
    struct Hint {
        Rect rect;
        std::string text;
    };

    // now: a monotonic clock in seconds (injected so tooltip timing can be tested).
    explicit Panel(PanelHost& host, std::function<double()> now = nullptr);

    void mouseDown(float x, float y, Mods mods);
    void mouseDrag(float x, float y, Mods mods);
    void mouseUp(float x, float y);
    void doubleClick(float x, float y);
    void wheel(float x, float y, float delta, Mods mods);
    void mouseMove(float x, float y);
    void mouseOut();

    static std::string format(int param, double value, bool outputIsMs);
    static bool parse(int param, const char* text, double& out);
    // The item's help text, or none.
    std::optional<std::string> tooltip(const Item& item);
    // Whether a tooltip should show now.
    bool tooltipDue() const;

    void draw(NVGcontext* vg);
    void drawControl(NVGcontext* vg);
    void drawKnob(NVGcontext* vg, const Item& item, bool disabled);
    void drawIcon(NVGcontext* vg, const Item& item);
    void drawTooltip(NVGcontext* vg);

    // Routing state from parameter 0.
    int routing();
    bool inputIsMs() { return routing() >= 2; }
    bool outputIsMs() {
        int r = routing();
        return r == 1 || r == 3;
    }
    bool unavailable(const Item& item);

    std::vector<Item> items;
    std::vector<Hint> hints;
    int hoverItem = -1, hoverHint = -1;
    float tipX = 0, tipY = 0;
    bool tipShown = false;
    bool pressed = false;
    double hoverSince = 0;
    int dragItem = -1;
    bool dragMoved = false;
    float dragX = 0, dragY = 0;
    double dragValue = 0;
    double scopeGain = 1.0;
    std::vector<float> scopePoints;

private:
    int hitItem(float x, float y) const;
    int hitHint(float x, float y) const;
    void gesture(int param, double plain);  // begin, set (clamped to the table range), end
    double now() const;

    PanelHost& host;
    std::function<double()> clock;
};

}  // namespace brann::ui
