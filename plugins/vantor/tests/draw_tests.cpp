// KV Vantor's editor drawing read back from the texts a frame draws, their colours and
// positions, for snapshots made in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "pc/ui/draw.h"

using pc::ui::DisplayData;

namespace {

// The trailing slash matters, because SetUp appends the bare file name to this string.
const std::string kFonts = std::string(KV_SOURCE_DIR) + "/third_party/fonts/";

// One frame's texts in drawing order. The joined string has no separators, so a label and the
// value drawn right after it read as one, which is why cases look for strings such as "DRY / WET75
// %".
struct Drawn {
    std::string all;  // every text joined
    std::vector<kv::canvas::DrawnText> texts;
    // The colour of the first text that starts the given string (characters are drawn one by one).
    NVGcolor ColourOf(const std::string& s) const {
        // From each start, texts are joined until they are at least as long as the wanted string,
        // then compared as a prefix. "NO. 2" drawn as five single characters is found at its "N",
        // and that character's colour is the answer.
        for (size_t i = 0; i < texts.size(); ++i) {
            std::string run;
            for (size_t k = i; k < texts.size() && run.size() < s.size(); ++k) run += texts[k].text;
            if (run.rfind(s, 0) == 0) return texts[i].colour;
        }
        // No match gives -1 in each channel. Is() rounds that to -255, which equals no 0 to 255
        // colour, so a missing text fails the colour check too.
        return NVGcolor{-1, -1, -1, -1};
    }
};

class DrawFrames : public testing::Test {
protected:
    // A font file that can't be opened is replaced by DejaVu under the same id, so drawing code
    // that asks for the face by name still finds one.
    void SetUp() override {
        vg = nvgCreateCanvas(NVG_ANTIALIAS);
        for (auto [id, file] : {std::pair{"Michroma", "Michroma-Regular.ttf"}, std::pair{"Saira", "Saira-Medium.ttf"},
                                std::pair{"Rajdhani", "Rajdhani-SemiBold.ttf"}})
            if (nvgCreateFont(vg, id, (kFonts + file).c_str()) < 0)
                nvgCreateFont(vg, id, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    }
    void TearDown() override { nvgDeleteCanvas(vg); }
    Drawn Draw(const DisplayData& d) {
        nvgBeginFrame(vg, 1000, 760, 1);
        // Recording has to be on before DrawAll runs, and the texts are taken out before the frame
        // ends.
        kv::canvas::recordTexts(vg, true);
        pc::ui::DrawAll(vg, d);
        Drawn out;
        out.texts = kv::canvas::takeTexts(vg);
        for (const auto& t : out.texts) out.all += t.text;
        nvgEndFrame(vg);
        return out;
    }
    NVGcontext* vg = nullptr;
};

// Canvas colours are floats from 0 to 1. Scaling by 255 and rounding brings back the 8-bit value
// despite float error; alpha is not compared.
bool Is(NVGcolor c, int r, int g, int b) {
    return std::lround(c.r * 255) == r && std::lround(c.g * 255) == g && std::lround(c.b * 255) == b;
}

}  // namespace

TEST_F(DrawFrames, EveryRegionShowsWhatItsSnapshotSays) {
    struct Case {
        const char* what;
        std::function<void(DisplayData&)> set;
        std::vector<std::string> shown, hidden;
        // Optional check for what plain text search can't tell, such as colour or drawing order;
        // nullptr skips it.
        std::function<bool(const Drawn&)> look;
    } cases[] = {
        {"the footer's settings line", [](DisplayData& d) { d.measure = 1; }, {"SHORT-TERM  |  50 ms  |  \xC2\xB1" "24 dB"},
         {}, nullptr},
        {"another settings line",
         [](DisplayData& d) {
             d.measure = 0;
             d.response = 1.5f;
             d.range = 12;
         },
         {"MOMENTARY  |  1.5 s  |  \xC2\xB1" "12 dB"}, {}, nullptr},
        {"a message wins over the blind hint",
         [](DisplayData& d) {
             d.blind = true;
             d.message = "CHAIN COPIED";
         },
         {"CHAIN COPIED"}, {"BLIND TEST  |"}, nullptr},
        {"the blind hint without a message", [](DisplayData& d) { d.blind = true; },
         {"BLIND TEST  |  SWITCH BLIND OFF TO REVEAL", "CLICK TO LISTEN"}, {"TRIM", "MATCH"}, nullptr},
        {"input loudness at -70", [](DisplayData& d) { d.inputLufs = -70; }, {"--.- LUFS"}, {}, nullptr},
        {"input loudness just above", [](DisplayData& d) { d.inputLufs = -69.96f; }, {"-70.0 LUFS"}, {}, nullptr},
        {"Chain Compare listening to B while B is bypassed",
         [](DisplayData& d) {
             // The label stays, but its colour must be the grey of a bypassed chain.
             d.chain = 1;
             d.bypass[1] = true;
         },
         {"LISTENING"}, {}, [](const Drawn& f) { return Is(f.ColourOf("LISTENING"), 176, 179, 185); }},
        {"Rack with A and C on", [](DisplayData& d) {
             d.mode = 1;
             d.rack[2] = true;
             d.bypass[2] = true;
         },
         {"ON", "OFF"}, {"LISTENING"}, nullptr},
        {"revealed numbers in amber",
         [](DisplayData& d) {
             d.revealed = true;
             // Column k shows number k + 1 and holds the chain blindOrder[k]. Here blindOrder[2]
             // is 3 and chain is 3, so "NO. 3" is the one listened to and has dark text, while
             // "NO. 2" stays amber.
             d.blindOrder[0] = 2;
             d.blindOrder[1] = 0;
             d.blindOrder[2] = 3;
             d.blindOrder[3] = 1;
             d.chain = 3;
         },
         {"NO. 3", "NO. 2", "NO. 1"}, {},
         [](const Drawn& f) { return Is(f.ColourOf("NO. 2"), 255, 183, 74) && Is(f.ColourOf("NO. 3"), 11, 26, 28); }},
        {"match gains and their limit",
         [](DisplayData& d) {
             // The limit colour goes with the rounded reading: -23.96 prints as -24.0 and turns
             // red, -23.9 stays amber. -0.04 rounds to zero and must lose its minus sign.
             d.matchDb[0] = -23.96f;
             d.matchDb[1] = -23.9f;
             d.matchDb[2] = 2.36f;
             d.matchDb[3] = -0.04f;
         },
         {"-24.0 dB", "-23.9 dB", "+2.4 dB", "0.0 dB"}, {"-0.0"},
         [](const Drawn& f) { return Is(f.ColourOf("-24.0 dB"), 255, 95, 87) && Is(f.ColourOf("-23.9 dB"), 255, 183, 74); }},
        {"dry/wet in Rack and in Chain Compare", [](DisplayData& d) {
             d.mode = 1;
             // 0.746 is 74.6 %, shown rounded as 75 %.
             d.mix[0] = 0.746f;
         },
         {"DRY / WET75 %"}, {"DRY / WETRACK"}, nullptr},
        {"dry/wet in Chain Compare whatever its value", [](DisplayData& d) { d.mix[0] = 0.746f; }, {"DRY / WETRACK"},
         {"75 %"}, nullptr},
        {"the scan button's states", [](DisplayData& d) {
             // In this state the plug-in count stands where the button otherwise says RESCAN or
             // SCANNING.
             d.scanState = 2;
             d.pluginCount = 37;
         },
         {"37"}, {"RESCAN", "SCANNING"}, nullptr},
        {"scanning", [](DisplayData& d) { d.scanState = 1; }, {"SCANNING"}, {"RESCAN"}, nullptr},
        {"settings for the integrated window",
         [](DisplayData& d) {
             d.settingsOpen = true;
             d.measure = 2;
             // Just below one second the value is still given in milliseconds, not rounded up to
             // 1.0 s.
             d.response = 0.999f;
         },
         {"SINCE PLAY  -  NEARLY FIXED GAIN", "999 ms", "RESET INTEGRATED"}, {"TRIM"},
         [](const Drawn& f) { return Is(f.ColourOf("RESET INTEGRATED"), 214, 216, 220); }},
        {"About over the browser and the footer",
         [](DisplayData& d) {
             // Both overlays are open at once. The look check compares last positions in the
             // joined text: the card's closing line coming after the last "INPUT" means the card
             // was drawn later and so lies on top.
             d.browser.open = true;
             d.aboutOpen = true;
             d.formatName = "CLAP";
         },
         {"LOAD INTO CHAIN A  -  SLOT 1", "0 OF 0 PLUGINS", "NO PLUGINS FOUND  -  PRESS RESCAN",
          "CLAP plug-in for Linux", "CLAP (CLever Audio Plug-in API)", "CLICK ANYWHERE TO CLOSE"},
         {"VST is a registered", "macOS"},
         [](const Drawn& f) { return f.all.rfind("CLICK ANYWHERE TO CLOSE") > f.all.rfind("INPUT"); }},
        {"a version of v alone", [](DisplayData& d) {
             d.aboutOpen = true;
             // A lone "v" carries no number, so the version line is left out.
             d.version = "v";
         },
         {"VST3 plug-in for Linux", "VST is a registered trademark"}, {"Version"}, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh display for each case keeps one case's settings out of the next.
        DisplayData d;
        c.set(d);
        const Drawn f = Draw(d);
        for (const std::string& s : c.shown) EXPECT_NE(f.all.find(s), std::string::npos) << c.what << ": " << s;
        for (const std::string& s : c.hidden) EXPECT_EQ(f.all.find(s), std::string::npos) << c.what << ": " << s;
        if (c.look) {
            EXPECT_TRUE(c.look(f)) << c.what;
        }
    }
}
