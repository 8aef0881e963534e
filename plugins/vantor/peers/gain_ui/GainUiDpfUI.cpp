// The editor of "Gain UI DPF": a dark field with an orange bar as wide as the level. A press
// sets the level to the pressed place's share of the width, through the host.
#include "DistrhoUI.hpp"

START_NAMESPACE_DISTRHO

class GainUiDpfUI : public UI {
public:
    GainUiDpfUI() : UI(DISTRHO_UI_DEFAULT_WIDTH, DISTRHO_UI_DEFAULT_HEIGHT) {}

protected:
    void parameterChanged(uint32_t, float value) override {
        level_ = value;
        repaint();
    }

    void onCairoDisplay(const CairoGraphicsContext& context) override {
        cairo_t* cr = context.handle;
        const double w = getWidth(), h = getHeight();
        cairo_set_source_rgb(cr, 0.0625, 0.125, 0.1875);  // #102030
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1.0, 0.5, 0.0);  // #ff8000
        cairo_rectangle(cr, 0, 0, w * level_, h);
        cairo_fill(cr);
    }

    bool onMouse(const MouseEvent& ev) override {
        if (ev.button != 1 || !ev.press) return false;
        float v = float(ev.pos.getX()) / float(getWidth());
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        editParameter(0, true);
        setParameterValue(0, v);
        editParameter(0, false);
        level_ = v;
        repaint();
        return true;
    }

private:
    float level_ = 0.25f;
};

UI* createUI() { return new GainUiDpfUI(); }

END_NAMESPACE_DISTRHO
