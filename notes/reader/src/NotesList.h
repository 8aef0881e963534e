// The scrolling content of the reader window: note cards as a flat list or as song blocks. It holds
// the cards and nothing else; the owner replaces them and sizes it. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class NotesList : public juce::Component {
public:
    struct Card {
        juce::String title;  // channel name, song title or "Projekt"
        juce::String tag;    // chip text beside the title; empty: none
        juce::String note;
        juce::Colour colour;     // the card's bar
        juce::Colour tagColour;  // chip outline and text
        bool isSongHeader = false;
    };
    enum Kind { flatCard = 0, songHeader = 1, channelCard = 2 };
    struct Item {
        Kind kind = flatCard;
        size_t index = 0;  // into cards
        juce::Rectangle<float> bounds;
        bool divider = false;  // a channel card that is not the first of its block
    };
    struct Block {
        juce::Rectangle<float> bounds;
        float headerHeight = 0;
    };
    struct Layout {
        std::vector<Item> items;
        std::vector<Block> blocks;
        float height = 0;
    };

    ~NotesList() override = default;
    Layout layout(float width) const;
    void paint(juce::Graphics& g) override;

    std::vector<Card> cards;
};

// Width of the text's glyphs on one line, blanks at both ends included.
float textWidth(const juce::String& text, const juce::Font& font);
// Height of a note laid out as the list draws it, at that width (0 for an empty note).
float noteHeight(const juce::String& note, float width);
