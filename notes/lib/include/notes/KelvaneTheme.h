// The look of the notes apps: colours, the three embedded typefaces, panels, the brand mark, the
// sticky note, the gear button and the look-and-feel. Drawing runs on the message thread; the
// typefaces and the paper grain are made once, on first use, from any thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelvane {

namespace col {
inline const juce::Colour bg{17, 19, 23};
inline const juce::Colour panelTop{45, 47, 51};
inline const juce::Colour panelBot{35, 37, 40};
inline const juce::Colour panelEdge{62, 65, 70};
inline const juce::Colour insetTop{14, 16, 19};
inline const juce::Colour insetBot{19, 21, 24};
inline const juce::Colour insetEdge{6, 7, 9};
inline const juce::Colour footLine{52, 54, 58};
inline const juce::Colour orange{255, 183, 74};
inline const juce::Colour cyan{62, 232, 242};
inline const juce::Colour bright{240, 241, 243};
inline const juce::Colour text{214, 216, 220};
inline const juce::Colour label{176, 179, 185};
inline const juce::Colour dim{140, 143, 149};
inline const juce::Colour faint{88, 91, 97};
}  // namespace col

namespace postit {
inline const juce::Colour paperTop{255, 236, 128};
inline const juce::Colour paperBot{255, 222, 89};
inline const juce::Colour ink{38, 40, 58};
inline const juce::Colour hint{150, 128, 60};
}  // namespace postit

// Michroma Regular, Saira Medium, Caveat Medium; shared for the program's lifetime. When the font
// files were not there at build time, JUCE's default sans-serif stands in.
juce::Typeface::Ptr titleTypeface();
juce::Typeface::Ptr labelTypeface();
juce::Typeface::Ptr handTypeface();

// height is the font's height in pixels; tracking is extra pixels between letters.
juce::Font makeFont(juce::Typeface::Ptr typeface, float height, float tracking);
juce::Font titleFont(float height, float tracking);
juce::Font labelFont(float height, float tracking);
juce::Font handFont(float height);

float brandMarkWidth(float height);  // height * 79 / 64
void drawBrandMark(juce::Graphics& g, float x, float centreY, float height, juce::Colour a, juce::Colour b);
void drawOuterPanel(juce::Graphics& g, float x, float y, float w, float h);
void drawInsetPanel(juce::Graphics& g, float x, float y, float w, float h);
void drawPostIt(juce::Graphics& g, float x, float y, float w, float h);
juce::Image paperGrain();  // 192 x 192, made once

class GearButton : public juce::Button {
public:
    GearButton() : juce::Button("settings") {}
    ~GearButton() override = default;
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};

class LookAndFeel : public juce::LookAndFeel_V4 {
public:
    LookAndFeel();
    ~LookAndFeel() override = default;
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;
    void drawButtonBackground(juce::Graphics& g, juce::Button& b, const juce::Colour& colour, bool highlighted,
                              bool down) override;
    juce::Font getTextButtonFont(juce::TextButton& b, int buttonHeight) override;
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool down) override;
    void fillTextEditorBackground(juce::Graphics&, int, int, juce::TextEditor&) override {}
    void drawTextEditorOutline(juce::Graphics&, int, int, juce::TextEditor&) override {}
    juce::Font getPopupMenuFont() override;
    void drawLinearSlider(juce::Graphics& g, int x, int y, int w, int h, float pos, float minPos, float maxPos,
                          juce::Slider::SliderStyle style, juce::Slider& s) override;
};

}  // namespace kelvane
