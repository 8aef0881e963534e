/*
 * Places a list of cards in one column and draws them, either as separate flat cards or as blocks
 * with a song header and its channel cards. layout() works out positions from the width alone;
 * paint() calls it again for the current width and draws the blocks first, then the cards on top.
 * Card heights come from the same text layout that later draws the notes, so the spacing numbers
 * in layout() and paint() must change together.
 */
#include "NotesList.h"

#include "notes/KelvaneTheme.h"

namespace col = kelvane::col;

namespace {
juce::TextLayout noteLayout(const juce::String& note, float width) {
    juce::AttributedString s;
    s.append(note, kelvane::labelFont(15.0f, 0.2f), col::text);
    s.setJustification(juce::Justification::left);
    s.setLineSpacing(0.0f);
    s.setWordWrap(juce::AttributedString::byWord);
    juce::TextLayout layout;
    layout.createLayout(s, width);
    return layout;
}
}  // namespace

float textWidth(const juce::String& text, const juce::Font& font) {
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    // The range 0 to -1 covers all glyphs, and true counts white space too.
    return glyphs.getBoundingBox(0, -1, true).getWidth();
}

float noteHeight(const juce::String& note, float width) {
    // Without a note the card shrinks to its fixed part; otherwise 6 pixels are added to the text
    // height.
    return note.isEmpty() ? 0.0f : noteLayout(note, width).getHeight() + 6.0f;
}

NotesList::Layout NotesList::layout(float width) const {
    Layout out;
    const float w = width - 8.0f;
    // One song header anywhere switches the whole list to blocks. An empty list takes the flat
    // path and gets height 4.
    const bool grouped = std::any_of(cards.begin(), cards.end(), [](const Card& c) { return c.isSongHeader; });
    float y = 4.0f;
    if (!grouped) {
        for (size_t i = 0; i < cards.size(); ++i) {
            // Both numbers mirror paint(). The text loses 24 + 14 + 12 = 50 pixels of width, and 8
            // + 20 + 4 + 8 = 40 pixels of height go to padding, title and gap. A song header has
            // 12 + 24 + 4 + 12 = 52.
            const float h = 40.0f + noteHeight(cards[i].note, w - 50.0f);
            out.items.push_back({flatCard, i, {4.0f, y, w, h}, false});
            y += h + 10.0f;
        }
        out.height = y;
        return out;
    }
    size_t i = 0;
    // Each round takes a header, the cards up to the next header, or both, so i always advances.
    // Cards before the first header form a block with headerHeight 0.
    while (i < cards.size()) {
        const float top = y;
        float headerHeight = 0.0f;
        if (cards[i].isSongHeader) {
            const float h = 52.0f + noteHeight(cards[i].note, w - 50.0f);
            out.items.push_back({songHeader, i, {4.0f, top, w, h}, false});
            y = top + h;
            headerHeight = h;
            ++i;
        }
        if (i < cards.size() && !cards[i].isSongHeader) {
            bool first = true;
            while (i < cards.size() && !cards[i].isSongHeader) {
                const float h = 40.0f + noteHeight(cards[i].note, (w - 27.0f) - 50.0f);
                out.items.push_back({channelCard, i, {30.0f, y, w - 27.0f, h}, !first});
                y += h;
                first = false;
                ++i;
            }
            y += 4.0f;
        }
        // A header and two channel cards, all without notes, start at 4: the header ends at 56,
        // the cards at 96 and 136, and 4 pixels of padding make the block 136 high. The next one
        // starts at 158.
        out.blocks.push_back({{4.0f, top, w, y - top}, headerHeight});
        y += 18.0f;
    }
    out.height = y;
    return out;
}

void NotesList::paint(juce::Graphics& g) {
    const auto l = layout(float(getWidth()));
    for (const auto& b : l.blocks) {
        const auto r = b.bounds;
        g.setColour(col::panelTop.brighter(0.06f));
        g.fillRoundedRectangle(r, 8.0f);
        juce::Path band;
        band.addRoundedRectangle(r.getX(), r.getY(), r.getWidth(), b.headerHeight, 8.0f, 8.0f, true, true, false, false);
        g.setColour(col::panelBot.darker(0.25f));
        g.fillPath(band);
        g.setColour(col::panelEdge);
        g.fillRect(r.getX(), r.getY() + b.headerHeight - 1.0f, r.getWidth(), 1.0f);
        // Moved in by half a pixel, the 1 pixel line lies inside the block instead of straddling
        // its edge.
        g.drawRoundedRectangle(r.getX() + 0.5f, r.getY() + 0.5f, std::max(r.getWidth() - 1.0f, 0.0f),
                               std::max(r.getHeight() - 1.0f, 0.0f), 8.0f, 1.0f);
    }
    for (const auto& item : l.items) {
        const auto& card = cards[item.index];
        const auto [x, y, w, h] = std::tuple{item.bounds.getX(), item.bounds.getY(), item.bounds.getWidth(), item.bounds.getHeight()};
        if (item.kind == flatCard) {
            g.setColour(col::panelBot.darker(0.25f));
            g.fillRoundedRectangle(item.bounds, 7.0f);
        } else if (item.kind == channelCard && item.divider) {
            g.setColour(col::panelBot.darker(0.1f));
            g.fillRect(x, y, w, 1.0f);
        }
        g.setColour(card.colour);
        g.fillRoundedRectangle(x + 7.0f, y + 8.0f, item.kind == channelCard ? 4.0f : 5.0f, h - 16.0f, 2.0f);
        const float p = item.kind == songHeader ? 12.0f : 8.0f;
        const float tx = x + 24.0f, ty = y + p, tw = std::max(std::max(w - 24.0f, 0.0f) - 14.0f, 0.0f), ih = std::max(h - 2 * p, 0.0f);
        const auto titleFont = card.isSongHeader ? kelvane::labelFont(19.0f, 0.5f) : kelvane::labelFont(15.0f, 0.5f);
        const float th = std::min(ih, card.isSongHeader ? 24.0f : 20.0f);
        g.setColour(col::bright);
        g.setFont(titleFont);
        g.drawText(card.title, juce::Rectangle<float>(tx, ty, tw, th), juce::Justification::centredLeft, true);
        if (card.tag.isNotEmpty()) {
            const auto tagFont = kelvane::labelFont(9.5f, 1.4f);
            const float cw = textWidth(card.tag, tagFont) + 16.0f;
            const float nw = textWidth(card.title, titleFont);
            // The chip follows the title, but a long title cannot push it further right than the
            // text area allows. With tw 300 and cw 50, a title of 100 puts it at tx + 109, one of
            // 400 at tx + 251.
            const juce::Rectangle<float> chip(tx + std::min(tw - cw - 8.0f, nw) + 9.0f, ty + th / 2.0f - 7.5f, cw, 15.0f);
            g.setColour(card.tagColour);
            g.drawRoundedRectangle(chip, 7.5f, 1.0f);
            g.setFont(tagFont);
            g.drawText(card.tag, chip, juce::Justification::centred, true);
        }
        if (card.note.isNotEmpty()) {
            const float dx = std::min(tw, 12.0f), dy = std::min(ih - th, 4.0f);
            // The width tw - dx has to equal the one layout() measured with, or the lines would
            // wrap differently and no longer fit the height.
            noteLayout(card.note, tw - dx).draw(g, {tx + dx, ty + th + dy, tw - dx, ih - th - dy});
        }
    }
}
