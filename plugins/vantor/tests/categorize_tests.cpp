// The categoriser: declared words decide in their order, then the name's keywords, then "Other".
#include <gtest/gtest.h>

#include <algorithm>

#include "pc/scan_rules.h"
#include "sk_ui/plugin_types.h"

TEST(Categorize, DeclaredWordsWinInTheirOrderThenTheNameThenOther) {
    // "Fx" and "Stereo" decide nothing, so "Big Room" gets Reverb from its name, while "Fx|Tools"
    // keeps Tools although "Comp" alone hints at Dynamics. Of two deciding words the first wins:
    // "Fx|Spatial|Reverb" is Spatial. In names, position does not decide: "Tremolo Echo" is Delay
    // although Tremolo stands first. Bars, commas and semicolons all separate words, and blanks
    // around a word and its case are ignored.
    struct Case {
        const char* words;
        const char* name;
        const char* category;
    } cases[] = {
        {"Fx|EQ", "Bright Curve", "EQ"},
        {"Fx|Stereo", "Big Room", "Reverb"},
        {"", "Tape Echo", "Delay"},
        {"Fx|Instrument", "Something", "Other"},
        {"Effects|Dynamics Processor", "Anything", "Dynamics"},
        {"Fx|Up-Downmix", "Anything", "Spatial"},
        {"Fx|Network", "Anything", "Tools"},
        {"Fx|Pitch Shift", "Anything", "Pitch"},
        {"Fx, Reverb", "Anything", "Reverb"},
        {"Fx|EQ  ", "Anything", "EQ"},
        {"Fx|  Equalizer", "Anything", "EQ"},
        {"Fx||EQ", "Anything", "EQ"},
        {"Fx|Mastering", "Anything", "Mastering"},
        {"Fx|Tools", "Comp", "Tools"},
        {"Fx", "Compressor", "Dynamics"},
        {"Fx", "Phaser", "Modulation"},
        {"Fx", "Phase Rotator", "Tools"},
        {"Fx", "Frequency Shifter", "EQ"},
        {"Fx", "Sampler", "Distortion"},
        {"", "Noise Gate", "Restoration"},
        {"", "Tremolo Echo", "Delay"},
        {"", "Vintage 1176", "Dynamics"},
        {"Fx|Spatial|Reverb", "Anything", "Spatial"},
        {"Fx;Surround", "Anything", "Spatial"},
        {"FX|MONO|Generator", "Anything", "Tools"},
    };
    const auto& types = sk_ui::PluginTypes();
    for (const Case& c : cases) {
        const std::string got = pc::Categorize(c.words, c.name);
        EXPECT_EQ(got, c.category) << "'" << c.words << "' / " << c.name;
        // Whatever the rules return must also be one of the types the interface lists, so a
        // category spelt differently in the two places fails here.
        EXPECT_NE(std::find(types.begin(), types.end(), got), types.end()) << got;
    }
}
