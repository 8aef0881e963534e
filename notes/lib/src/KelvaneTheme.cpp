// The notes look: geometry, colours and fonts of the panels, marks and controls.
#include "notes/KelvaneTheme.h"

#if KV_NOTES_FONTS
#include "NotesFonts.h"
#endif

namespace kelvane {
namespace {

// Draws the panels, sticky note, brand mark and controls of the notes look, and supplies their
// fonts. Typefaces come from embedded data when KV_NOTES_FONTS is set and from the default
// sans-serif otherwise, and makeFont turns them into sized fonts. The free drawing functions take
// plain coordinates and keep nothing between calls but the cached typefaces and paper grain.
// LookAndFeel carries the same colours and the label font into JUCE's stock widgets: its
// constructor registers colours by id, and JUCE calls the overrides when it paints.
juce::Typeface::Ptr embedded([[maybe_unused]] const char* data, [[maybe_unused]] int size) {
#if KV_NOTES_FONTS
    if (data != nullptr && size > 0) return juce::Typeface::createSystemTypefaceFor(data, size_t(size));
#endif
    // The 12 only completes the Font used for the lookup; makeFont sets the real height later.
    return juce::Font::getDefaultTypefaceForFont(juce::Font(juce::Font::getDefaultSansSerifFontName(), 12.0f, 0));
}

// Moves the edges in by half a pixel so that a one-pixel stroke, centred on its path, stays inside
// the given box: a width of 100 becomes 99, and the stroke covers exactly 100 again. Boxes
// narrower than a pixel collapse to zero rather than going negative.
juce::Rectangle<float> shrunk(float x, float y, float w, float h) {
    return {x + 0.5f, y + 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f)};
}

}  // namespace

#if KV_NOTES_FONTS
// The function-local static loads the typeface on the first call, and later calls share it.
juce::Typeface::Ptr titleTypeface() { static auto t = embedded(NotesFonts::MichromaRegular_ttf, NotesFonts::MichromaRegular_ttfSize); return t; }
juce::Typeface::Ptr labelTypeface() { static auto t = embedded(NotesFonts::SairaMedium_ttf, NotesFonts::SairaMedium_ttfSize); return t; }
juce::Typeface::Ptr handTypeface() { static auto t = embedded(NotesFonts::CaveatMedium_ttf, NotesFonts::CaveatMedium_ttfSize); return t; }
#else
juce::Typeface::Ptr titleTypeface() { static auto t = embedded(nullptr, 0); return t; }
juce::Typeface::Ptr labelTypeface() { return titleTypeface(); }
juce::Typeface::Ptr handTypeface() { return titleTypeface(); }
#endif

// Tracking is given in pixels, but JUCE wants extra kerning as a share of the font height, hence
// the division: 2 at height 13 becomes about 0.154. Height must not be zero when tracking is
// positive.
juce::Font makeFont(juce::Typeface::Ptr typeface, float height, float tracking) {
    juce::Font f(typeface);
    f.setHeight(height);
    if (tracking > 0.0f) f.setExtraKerningFactor(tracking / height);
    return f;
}
juce::Font titleFont(float height, float tracking) { return makeFont(titleTypeface(), height, tracking); }
juce::Font labelFont(float height, float tracking) { return makeFont(labelTypeface(), height, tracking); }
juce::Font handFont(float height) { return makeFont(handTypeface(), height, 0.0f); }

// The last bar of drawBrandMark starts at 72 and is 7 wide on a grid 64 high, so the mark is 79/64
// of its height: 32 gives 39.5. Change this together with the bar table.
float brandMarkWidth(float height) { return height * 79.0f / 64.0f; }

// x is the left edge, but y is the vertical centre: each bar extends half its height above and
// below it.
void drawBrandMark(juce::Graphics& g, float x, float y, float height, juce::Colour a, juce::Colour b) {
    const float u = height / 64.0f;
    struct Bar { float left, height; bool second; };
    // Grid units: bars start every 12 and are 7 wide, which leaves gaps of 5. The bar of 64 spans
    // the full height.
    static constexpr Bar bars[] = {{0, 22.4f, false}, {12, 38.4f, false}, {24, 57.6f, true}, {36, 35.2f, false},
                                   {48, 64.0f, true}, {60, 44.8f, false}, {72, 25.6f, false}};
    for (const auto& bar : bars) {
        g.setColour(bar.second ? b : a);
        const float h = bar.height * u;
        g.fillRoundedRectangle(x + bar.left * u, y - h / 2.0f, 7.0f * u, h, 3.5f * u);
    }
}

void drawOuterPanel(juce::Graphics& g, float x, float y, float w, float h) {
    const juce::Rectangle<float> r(x, y, w, h);
    // The shadow goes down first so that the panel covers its middle. It spreads beyond the box,
    // so the caller has to leave room around the panel.
    juce::DropShadow(juce::Colours::black.withAlpha(0.6f), 22, {0, 6}).drawForRectangle(g, r.toNearestInt());
    g.setGradientFill(juce::ColourGradient(col::panelTop, 0, y, col::panelBot, 0, y + h, false));
    g.fillRoundedRectangle(r, 10.0f);
    g.setColour(col::panelEdge);
    g.drawRoundedRectangle(shrunk(x, y, w, h), 10.0f, 1.0f);
}

void drawInsetPanel(juce::Graphics& g, float x, float y, float w, float h) {
    const juce::Rectangle<float> r(x, y, w, h);
    // The cast selects the 0 to 255 overload of withAlpha; the float overload expects 0 to 1.
    g.setColour(juce::Colour(60, 63, 68).withAlpha(uint8_t(120)));
    // One pixel larger on each side, with the radius larger by one as well, so a thin even rim
    // stays visible around the fill drawn next.
    g.fillRoundedRectangle(r.expanded(1.0f), 11.0f);
    g.setGradientFill(juce::ColourGradient(col::insetTop, 0, y, col::insetBot, 0, y + h, false));
    g.fillRoundedRectangle(r, 10.0f);
    g.setColour(col::insetEdge);
    g.drawRoundedRectangle(r, 10.0f, 1.5f);
    // The shade fades out after 8 pixels while the strip below is 10 high, so its lower edge does
    // not show.
    g.setGradientFill(juce::ColourGradient(juce::Colours::black.withAlpha(0.35f), 0, y, juce::Colours::transparentBlack, 0, y + 8, false));
    g.fillRoundedRectangle(x, y, w, 10.0f, 10.0f);
}

// The tile is built once, and the returned Image shares its pixels with the cached one, so callers
// must not draw into it. The fixed seed gives the same grain on every run.
juce::Image paperGrain() {
    static const juce::Image grain = [] {
        juce::Image img(juce::Image::ARGB, 192, 192, true);
        juce::Random rnd(4711);
        for (int yy = 0; yy < 192; ++yy)
            for (int xx = 0; xx < 192; ++xx) {
                // One random number picks both tone and strength: 0.9 gives white at alpha 0.064,
                // 0.2 gives brown at 0.048, and alpha never exceeds 0.08.
                const float r = rnd.nextFloat();
                const auto base = r > 0.5f ? juce::Colours::white : juce::Colour(120, 90, 10);
                img.setPixelAt(xx, yy, base.withAlpha(std::abs(r - 0.5f) * 0.16f));
            }
        return img;
    }();
    return grain;
}

void drawPostIt(juce::Graphics& g, float x, float y, float w, float h) {
    const float right = x + w, bottom = y + h;
    // Seeding anew on each call keeps the ragged edge still between repaints. The offsets depend
    // on the order of the jitter calls, so an extra call changes the outline after it.
    juce::Random rnd(1234);
    auto jitter = [&](float a) { return (rnd.nextFloat() - 0.5f) * 2.0f * a; };
    juce::Path outline;
    outline.startNewSubPath(x, y);
    for (int i = 1; i <= 14; ++i) outline.lineTo(x + float(i) * w / 14.0f, y + jitter(0.3f));
    // The right edge stops short of the last 26 pixels, which leaves room for the curve that
    // rounds off the lower right corner; the bottom edge resumes 26 pixels in from the right.
    for (int i = 1; i <= 13; ++i) outline.lineTo(right + jitter(0.8f), y + float(i) * (h - 26.0f) / 14.0f);
    outline.quadraticTo(right - 2.0f, bottom - 4.0f, right - 26.0f, bottom - 1.0f);
    for (int i = 13; i >= 0; --i) outline.lineTo(x + float(i) * (w - 26.0f) / 14.0f, bottom + jitter(0.9f));
    for (int i = 13; i >= 1; --i) outline.lineTo(x + jitter(0.8f), y + float(i) * h / 14.0f);
    outline.closeSubPath();

    // The shadow shape is narrower than the paper at the top and sticks out below, mostly at the
    // lower right, so the note seems to lift off there. Both shadows must be drawn before the
    // clip, which would cut them off.
    juce::Path quad;
    quad.startNewSubPath(x + 4, y + 4);
    quad.lineTo(right - 4, y + 4);
    quad.lineTo(right + 3, bottom + 7);
    quad.lineTo(x - 1, bottom + 4);
    quad.closeSubPath();
    juce::DropShadow(juce::Colours::black.withAlpha(0.55f), 16, {0, 3}).drawForPath(g, quad);
    juce::DropShadow(juce::Colours::black.withAlpha(0.45f), 10, {5, 8})
        .drawForRectangle(g, juce::Rectangle<float>(right - 57.2f, bottom - 41.6f, 52.0f, 39.0f).toNearestInt());

    juce::Graphics::ScopedSaveState state(g);
    // From here on, plain rectangle fills take the ragged shape of the outline. The saved state
    // removes the clip on return.
    g.reduceClipRegion(outline);
    const juce::Rectangle<float> all(x, y, w, h);
    g.setGradientFill(juce::ColourGradient(juce::Colour(255, 230, 112), x, y, juce::Colour(252, 216, 82), right, bottom, false));
    g.fillRect(all);
    g.setGradientFill(juce::ColourGradient(juce::Colour(255, 244, 170).withAlpha(0.55f), x + 0.35f * w, y + 0.45f * h,
                                           juce::Colours::white.withAlpha(0.0f), x + 1.05f * w, y + 0.45f * h, true));
    g.fillRect(all);
    // The tiles are anchored at the note's own corner, so the grain moves with the note.
    g.setTiledImageFill(paperGrain(), int(x), int(y), 1.0f);
    g.fillRect(all);
    // The darker band at the top takes 12 % of the height, capped at 34: a note 200 high gets 24.
    const float strip = std::max(0.0f, std::min(0.12f * h, 34.0f));
    g.setColour(juce::Colour(200, 160, 20).withAlpha(0.1f));
    g.fillRect(x, y, w, strip);
    g.setGradientFill(juce::ColourGradient(juce::Colour(150, 110, 0).withAlpha(0.1f), 0, y + strip,
                                           juce::Colours::transparentBlack, 0, y + strip + 10.0f, false));
    g.fillRect(x, y + strip, w, 10.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colours::transparentBlack, x + w / 2, y + h / 2,
                                           juce::Colour(120, 80, 0).withAlpha(0.12f), x, y, true));
    g.fillRect(all);
    // The light runs diagonally towards the rounded corner and ends at 80 % of the 78-pixel
    // square, since 15.6 is a fifth of 78.
    juce::ColourGradient light(juce::Colours::white.withAlpha(0.0f), right - 78, bottom - 78,
                               juce::Colours::white.withAlpha(0.35f), right - 15.6f, bottom - 15.6f, false);
    light.addColour(0.85, juce::Colour(230, 190, 60).withAlpha(0.25f));
    g.setGradientFill(light);
    g.fillRect(right - 78, bottom - 78, 78.0f, 78.0f);
}

void GearButton::paintButton(juce::Graphics& g, bool highlighted, bool) {
    const auto c = getLocalBounds().toFloat().getCentre();
    juce::Path p;
    p.startNewSubPath(c.x + 9.0f, c.y);
    // Sixteen steps of 22.5 degrees alternate between radius 9 and 6.5, which makes eight teeth.
    // Each step ends at the angle where the next begins, so the flanks run straight along the
    // radius.
    for (int i = 0; i < 16; ++i) {
        const float r = i % 2 == 0 ? 9.0f : 6.5f;
        const float a0 = juce::degreesToRadians(float(i) * 22.5f), a1 = juce::degreesToRadians(float(i + 1) * 22.5f);
        p.lineTo(c.x + r * std::cos(a0), c.y + r * std::sin(a0));
        p.lineTo(c.x + r * std::cos(a1), c.y + r * std::sin(a1));
    }
    p.closeSubPath();
    p.addEllipse(c.x - 3.0f, c.y - 3.0f, 6.0f, 6.0f);
    // Even-odd filling turns the inner circle into a hole, whatever direction the two outlines run
    // in.
    p.setUsingNonZeroWinding(false);
    g.setColour(getToggleState() ? col::cyan : highlighted ? col::text : col::label);
    g.fillPath(p);
}

LookAndFeel::LookAndFeel() {
    // Has to come before the loop: setting the scheme reinitialises JUCE's widget colours and
    // would overwrite the ones set below.
    setColourScheme(getDarkColourScheme());
    const std::pair<int, juce::Colour> colours[] = {
        {0x1005700, col::bg}, {0x1000201, col::text}, {0x1000202, col::cyan.withAlpha(0.25f)},
        {0x1000203, col::bright}, {0x1000204, col::orange}, {0x1000200, juce::Colours::transparentBlack},
        {0x1000205, juce::Colours::transparentBlack}, {0x1000206, juce::Colours::transparentBlack},
        {0x1002800, juce::Colours::transparentBlack}, {0x1000281, col::label}, {0x1000102, col::label},
        {0x1000103, col::orange}, {0x1006501, col::label}, {0x1000700, col::panelBot}, {0x1000600, col::text},
        {0x1000900, col::panelEdge}, {0x1000800, col::bright}, {0x1000400, col::faint}, {0x1001b00, col::panelBot},
        {0x1001c00, col::text}};
    for (const auto& [id, c] : colours) setColour(id, c);
}

juce::Typeface::Ptr LookAndFeel::getTypefaceForFont(const juce::Font& font) {
    // Only fonts that ask for the default sans-serif by name are redirected; named typefaces go
    // through JUCE's own lookup.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName()) return labelTypeface();
    return juce::LookAndFeel_V4::getTypefaceForFont(font);
}

void LookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& b, const juce::Colour&, bool highlighted, bool down) {
    // The one-pixel margin keeps the border stroke within the button, and the clamps hold width
    // and height at zero for tiny buttons. The colour JUCE passes in is ignored.
    const auto r = b.getLocalBounds().toFloat().reduced(1.0f).withWidth(std::max(0.0f, b.getWidth() - 2.0f))
                       .withHeight(std::max(0.0f, b.getHeight() - 2.0f));
    const float radius = r.getHeight() / 2.0f;
    const bool on = b.getToggleState();
    g.setColour(down || on ? col::insetTop : col::panelBot.darker(0.15f));
    g.fillRoundedRectangle(r, radius);
    // Disabled wins over toggled on, and toggled on wins over hover.
    g.setColour(!b.isEnabled() ? col::faint.withAlpha(0.5f) : on ? col::orange.withAlpha(0.9f)
                : highlighted ? col::orange.withAlpha(0.6f) : col::panelEdge);
    g.drawRoundedRectangle(r, radius, 1.2f);
}

juce::Font LookAndFeel::getTextButtonFont(juce::TextButton&, int buttonHeight) {
    return buttonHeight < 26 ? labelFont(11.0f, 1.6f) : labelFont(13.0f, 2.0f);
}

void LookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool) {
    const float mid = b.getHeight() / 2.0f;
    const juce::Rectangle<float> box(2.0f, mid - 8.0f, 16.0f, 16.0f);
    g.setColour(col::insetTop);
    g.fillRoundedRectangle(box, 4.0f);
    g.setColour(highlighted ? col::label : col::panelEdge);
    g.drawRoundedRectangle(box, 4.0f, 1.2f);
    const bool on = b.getToggleState();
    if (on) {
        g.setColour(col::orange.withAlpha(0.35f));
        g.fillEllipse(box.withSizeKeepingCentre(12.0f, 12.0f));
        g.setColour(col::orange);
        g.fillEllipse(box.withSizeKeepingCentre(7.0f, 7.0f));
    }
    g.setColour(on ? col::text : col::label);
    g.setFont(labelFont(13.0f, 1.8f));
    g.drawText(b.getButtonText(), juce::Rectangle<float>(26.0f, 0.0f, std::max(0.0f, b.getWidth() - 26.0f), float(b.getHeight())),
               juce::Justification::centredLeft, true);
}

juce::Font LookAndFeel::getPopupMenuFont() { return labelFont(15.0f, 0.0f); }

void LookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int w, int h, float pos, float, float,
                                   juce::Slider::SliderStyle, juce::Slider& s) {
    const auto track = shrunk(float(x), float(y), float(w), float(h));
    g.setColour(col::insetTop);
    g.fillRoundedRectangle(track, 6.0f);
    g.setColour(col::insetEdge);
    g.drawRoundedRectangle(track, 6.0f, 1.2f);
    // pos is the pixel position of the value. The bar keeps 2 pixels clear at both ends: with x at
    // 0 and pos at 100 it runs from 2.5 to 98. Near the minimum the difference goes negative and
    // is held at zero.
    const float barW = std::max(0.0f, (pos - 2.0f) - (track.getX() + 2.0f));
    g.setColour(col::orange.withAlpha(0.85f));
    g.fillRoundedRectangle(track.getX() + 2.0f, track.getY() + 2.0f, barW, track.getHeight() - 4.0f, 4.5f);
    // The proportion includes any skew of the slider, so the figure is the position along the
    // track, not the raw value.
    const double v = s.valueToProportionOfLength(s.getValue());
    // The figure sits at the right end, so near full scale the orange bar runs beneath it and the
    // text changes colour to stay readable.
    g.setColour(v > 0.84 ? col::insetTop : col::text);
    g.setFont(labelFont(12.5f, 1.2f));
    g.drawText(juce::String(juce::roundToInt(v * 100.0)) + " %",
               juce::Rectangle<float>(track.getX() + 10.0f, track.getY(), std::max(0.0f, track.getWidth() - 20.0f), track.getHeight()),
               juce::Justification::centredRight, true);
}

}  // namespace kelvane
