// The geometry of KV Levrin's three pages: the MASTER page computed from the window size,
// the fixed rectangles of the track page (380 x 724) and the EQ page (1040 x 760).
#pragma once

#include <cmath>

#include "ui/kit.h"

namespace levrin::ui {

// Whole-pixel geometry around a base height of 844, with nothing cached elsewhere: a resize needs
// a new object. The constructor splits the extra height g between map (d) and mixer (g - d), so
// the mixer panel ends 44 above the bottom, fractions aside.
struct MasterLayout {
    MasterLayout(float width, float height) {
        const float g = std::floor(height - 844);
        // Growing gives the map half, shrinking takes 40 percent from it, both rounded towards
        // zero. Height 944: g = 100, d = 50, map 220, mixer 398. Height 744: g = -100, d = -40,
        // map 130, mixer 288.
        const float d = g >= 0 ? std::floor(0.5f * g) : std::ceil(0.4f * g);
        // Four equal columns: 67 is two margins of 20 plus three gaps of 9. Width 1067 gives m =
        // 250.
        const float m = std::floor((width - 67) * 0.25f);
        const float W = width;
        this->width = W;
        this->height = height;
        mapTop = 256;
        mapHeight = 170 + d;
        mixerTop = 452 + d;
        mixerHeight = g + 348 - d;
        masterPill = {W - 150, 22, 96, 28};
        modeSwitch = {W - 312, 22, 148, 28};
        learnAll = {20, 86, m, 32};
        stageAll = {m + 29, 86, m, 32};
        resetAll = {2 * m + 38, 86, m, 32};
        sessionPanel = {20, 130, W - 40, 62};
        trimOn = {20, 220, 104, 28};
        trimAmount = {130, 220, 200, 28};
        lufsMatch = {340, 220, 132, 28};
        mapPanel = {20, 256, W - 40, 170 + d};
        pinkMap = {26, 262, W - 52, 158 + d};
        mixerPanel = {20, 452 + d, W - 40, g + 348 - d};
        mixer = {24, 458 + d, W - 240, g + 338 - d};
        dcaFader = {W - 194, 544 + d, 56, g + 164 - d};
        planeFader = {W - 100, 544 + d, 56, g + 164 - d};
        bypassAll = {W - 209, 520 + d, 86, 20};
        gear = {W - 46, 22, 28, 28};
        settingsPanel = {W - 350, 56, 330, 140};
        tintSlider = {W - 336, 92, 302, 26};
        backButton = {W - 448, 22, 124, 28};
        makeMaster = {W - 114, 496 + d, 84, 20};
        // Set from the right edge, so the pixels lost by rounding m down widen only the gap before
        // it: at width 1070 that gap is 12, not 9.
        originalMatch = {W - 20 - m, 86, m, 32};
        matchPill = {W - 211, 496 + d, 84, 20};
        masterColumnX = W - 120;
        dcaColumnX = W - 208;
    }
    // The tops and heights repeat those of mapPanel and mixerPanel and must change with them.
    float width, height, mapTop, mapHeight, mixerTop, mixerHeight;
    Rect masterPill, modeSwitch, learnAll, stageAll, resetAll, sessionPanel, trimOn, trimAmount, lufsMatch, mapPanel,
        pinkMap, mixerPanel, mixer, dcaFader, planeFader, bypassAll, gear, settingsPanel, tintSlider, backButton,
        makeMaster, originalMatch, matchPill;
    float masterColumnX, dcaColumnX;
};

namespace track {
// kFoldPanel covers the learn and stage buttons and kList, and the target, ceiling and group
// rectangles inside it share that space, so only one of the two sets can be usable at a time.
inline constexpr Rect kUndo{304, 19, 26, 24}, kRedo{334, 19, 26, 24}, kPrev{20, 52, 22, 24}, kNext{46, 52, 22, 24},
    kMasterBtn{266, 52, 96, 24}, kRole{20, 88, 134, 30}, kDetect{160, 90, 98, 26}, kDetectAll{262, 90, 98, 26},
    kModeBar{20, 124, 92, 30}, kFoldBar{118, 124, 242, 30}, kFoldPanel{20, 158, 340, 206}, kTargetS{32, 184, 316, 26},
    kCeiling{32, 236, 196, 26}, kPeakBtn{236, 236, 112, 26}, kGroupBox{32, 288, 64, 28}, kGroupMute{102, 288, 96, 28},
    kLearnWell{20, 166, 164, 14}, kLearn{20, 186, 80, 32}, kLearnAll{104, 186, 80, 32}, kStage{196, 186, 80, 32},
    kStageAll{280, 186, 80, 32}, kList{24, 264, 332, 96}, kFader{24, 416, 88, 206}, kPinkMix{174, 556, 184, 24},
    kReset{242, 597, 56, 24}, kResetAll{302, 597, 56, 24}, kLock{282, 630, 76, 26}, kMute{33, 633, 24, 20},
    kSolo{61, 633, 24, 20}, kBypass{89, 633, 56, 20};
}  // namespace track

namespace eqv {
// kUnmask ends at x = 976, as does the UNMASK menu (636 + 340) that starts 6 below it; move them
// together.
inline constexpr Rect kTabs{20, 238, 340, 22}, kMini{20, 260, 340, 104}, kAmount{528, 22, 120, 24},
    kFreeze{662, 21, 54, 26}, kUndo{734, 21, 30, 26}, kRedo{768, 21, 30, 26}, kUnmask{806, 20, 170, 28},
    kShrink{986, 21, 30, 26}, kGraph{20, 80, 1000, 632}, kPanel{26, 86, 352, 164}, kPhase{16, 727, 250, 22};
}  // namespace eqv

namespace phv {
// All four lie inside eqv::kMini, 8 in from its left and right edges.
inline constexpr Rect kLearn{28, 290, 118, 26}, kInvert{316, 290, 36, 26}, kOn{28, 330, 92, 26},
    kSpectral{126, 330, 112, 26};
}  // namespace phv

}  // namespace levrin::ui
