// The editor opened headless on the plug-in built into this program: frames of every page
// and state written to build/test-artifacts/equinel/, the groups that Mode and the gear show and
// hide, and the steppers' steps and typed values. Under LC_ALL=de_DE.UTF-8 (equinel.editor_de)
// the program takes the host's locale first, as a host process may.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "KVEquinel.h"
#include "draw.h"
#include "editor.h"
#include "igraphics/IGraphicsEditor.h"
#include "kv/gfx/headless.h"
#include "kv/testhost.h"

using namespace equinel;
using iplug::igraphics::IMouseMod;

namespace {

// Built as a global, before main runs the tests, so the tag is in the environment before the
// plug-in first opens its link block. The process id keeps simultaneous runs apart.
struct PrivateTag {
    std::string object;
    PrivateTag() {
        const std::string tag = "editor-tests-" + std::to_string(getpid());
        setenv("KV_EQUINEL_TWIN_TAG", tag.c_str(), 1);
        // Must equal the name that the twin build of process_link.cpp makes from the tag, or the
        // destructor unlinks the wrong one.
        object = "/KVEquinel.twin." + tag;
        const char* all = std::getenv("LC_ALL");
        // A program starts in the C locale whatever LC_ALL says; without this call the German run
        // would test nothing different.
        if (all && *all) std::setlocale(LC_ALL, "");
    }
    ~PrivateTag() { shm_unlink(object.c_str()); }
} gTag;

const std::string kOut = std::string(KV_BINARY_DIR) + "/test-artifacts/equinel";

// Opens the plug-in and its editor anew for each test. The fixture owns host, inst and view; the
// raw pointers lead into the instance and its open editor and are dead once TearDown has run,
// which closes the view before the instance.
class Editor : public ::testing::Test {
protected:
    kv::testhost::Host host;
    std::unique_ptr<kv::testhost::Instance> inst;
    std::unique_ptr<kv::testhost::EditorView> view;
    KVEquinel* plug = nullptr;
    iplug::igraphics::IGraphics* g = nullptr;
    kv::gfx::HeadlessWindow* win = nullptr;
    DisplayControl* display = nullptr;

    // The steps build on each other, so they use ASSERT: a fatal failure here makes gtest skip the
    // test body instead of following a null pointer.
    void SetUp() override {
        std::string error;
        inst = host.createInProcess(equinel::createFactory(), "", error);
        ASSERT_TRUE(inst) << error;
        ASSERT_TRUE(inst->setup(48000, 512, 2, 2, true, &error)) << error;
        plug = static_cast<KVEquinel*>(static_cast<iplug::IPlugVST3*>(inst->component()));
        view = inst->openEditor(error);
        ASSERT_TRUE(view) << error;
        g = iplug::igraphics::GetEditorGraphics(*plug);
        ASSERT_TRUE(g);
        win = dynamic_cast<kv::gfx::HeadlessWindow*>(g->GetPlatform());
        ASSERT_TRUE(win);
        display = dynamic_cast<DisplayControl*>(g->GetControlWithTag(0));
        ASSERT_TRUE(display);
        // Loads the fonts under the ids LayoutEditor uses, here by full path from the source tree;
        // a file that is not there is passed over.
        for (auto [id, file] : {std::pair{"Michroma", "Michroma-Regular.ttf"}, std::pair{"Saira", "Saira-Medium.ttf"},
                                std::pair{"Rajdhani", "Rajdhani-SemiBold.ttf"}}) {
            const std::string path = std::string(KV_SOURCE_DIR "/third_party/fonts/") + file;
            if (std::filesystem::exists(path)) g->LoadFont(id, path.c_str());
        }
        std::filesystem::create_directories(kOut);
    }
    void TearDown() override {
        view.reset();
        inst.reset();
    }
    // Sets a value without a click. Set stores the number; OnParamChangeUI then tells the plug-in
    // of it as a change from the interface.
    void SetPlain(int param, double v) {
        plug->GetParam(param)->Set(v);
        plug->OnParamChangeUI(param, iplug::kUI);
    }
    double Plain(int param) const { return plug->GetParam(param)->Value(); }
    // A false result means that at least one control of the group is visible. An empty or misspelt
    // group would leave all at true, so any is checked as well.
    bool Hidden(const char* group) {
        bool all = true, any = false;
        g->ForControlInGroup(group, [&](iplug::igraphics::IControl* c) {
            any = true;
            all = all && c->IsHidden();
        });
        EXPECT_TRUE(any) << group;
        return all;
    }
    // The image is not compared with a reference: this fails only if the file can't be written or
    // the frame has another size.
    void Shoot(const std::string& name) {
        win->render();
        std::string error;
        EXPECT_TRUE(win->writePng(kOut + "/" + name + ".png", error)) << error;
        EXPECT_EQ(win->pixelWidth(), 560);
        EXPECT_EQ(win->pixelHeight(), 560);
    }
};

// The cases below use link state 0 for no receiver, 1 for linked and 3 for a channel in use.
ui::DisplayData Sender(int linkState, int shown, bool autoMode) {
    ui::DisplayData d;
    d.shownChannel = shown;
    d.autoMode = autoMode;
    d.linkState = linkState;
    d.momentaryLufs = -14.2;
    d.shortTermLufs = -15.06;
    d.integratedLufs = -16.4;
    d.receiverGainDb = 3.26;
    d.version = "v1.0.5";
    return d;
}

// Link state 0 is searching, without channel or pairing; 1 is linked and 2 paused, both on channel
// 2. The levels fit together: -20.1 plus 6.04 dB of gain is about the output of -14.05.
ui::DisplayData Receiver(int linkState) {
    ui::DisplayData d;
    d.receive = true;
    d.linkState = linkState;
    d.shownChannel = linkState ? 2 : 0;
    d.pairedBy = linkState ? 2 : 0;
    d.senderLufs = -14.0;
    d.inputLufs = -20.1;
    d.outputLufs = -14.05;
    d.gainDb = 6.04;
    d.latencyMs = 20.8;
    d.version = "v1.0.5";
    return d;
}

TEST_F(Editor, EveryPageAndStateIsDrawnAt560By560) {
    struct Frame {
        const char* name;
        ui::DisplayData d;
        bool receive;
    };
    std::vector<Frame> frames;
    frames.push_back({"sender-linked", Sender(1, 1, true), false});
    frames.push_back({"sender-no-receiver", Sender(0, 3, true), false});
    frames.push_back({"sender-channel-taken", Sender(3, 5, false), false});
    ui::DisplayData searching = Receiver(0);
    searching.senderLufs = ui::kNoLufs;
    searching.gainDb = 0;
    frames.push_back({"receiver-searching", searching, true});
    frames.push_back({"receiver-paired", Receiver(1), true});
    ui::DisplayData limit = Receiver(1);
    limit.atLimit = true;
    limit.gainDb = 3;
    limit.rangeDb = 3;
    frames.push_back({"receiver-at-limit", limit, true});
    frames.push_back({"receiver-paused", Receiver(2), true});
    ui::DisplayData dry = Receiver(1);
    dry.chainOff = true;
    dry.dryAvailable = true;
    frames.push_back({"receiver-chain-off", dry, true});
    ui::DisplayData noDry = dry;
    noDry.dryAvailable = false;
    frames.push_back({"receiver-chain-off-no-audio", noDry, true});
    ui::DisplayData settings = Receiver(1);
    settings.settingsOpen = true;
    settings.measure = 1;
    frames.push_back({"receiver-settings", settings, true});
    ui::DisplayData hostOnly = Sender(1, 1, true);
    hostOnly.hostOnly = true;
    frames.push_back({"sender-host-only", hostOnly, false});
    // The display draws from data, while the controls on top follow the Mode parameter and the
    // settings page, so both are set to the same state.
    for (const Frame& f : frames) {
        SetPlain(kParamMode, f.receive ? 1 : 0);
        plug->SetSettingsOpen(f.d.settingsOpen);
        display->data = f.d;
        Shoot(f.name);
    }
}

TEST_F(Editor, HeaderAndStatusTextsFollowTheSnapshot) {
    struct Case {
        ui::DisplayData d;
        std::string header, page;
    };
    ui::DisplayData searching = Receiver(0);
    ui::DisplayData named = Receiver(1);
    named.pairedBy = 1;
    ui::DisplayData limitPaused = Receiver(2);
    limitPaused.atLimit = true;
    limitPaused.match = true;
    ui::DisplayData fixedNone = Receiver(0);
    fixedNone.autoMode = false;
    fixedNone.shownChannel = 7;
    // Where two states meet, one wins: limitPaused is at the limit and paused, and must report the
    // pause. Link state 3 names the channel when one is shown, but reports all channels in use for
    // channel 0 in auto mode.
    const Case cases[] = {
        {searching, "SEARCHING  AUTO", "SEARCHING FOR THE SENDER"},
        {named, "LINKED  AUTO CH 2", "AUTO: PAIRED BY TRACK NAME, CH 2"},
        {limitPaused, "PAUSED  AUTO CH 2", "SENDER PAUSED - HOLDING GAIN"},
        {fixedNone, "NOT LINKED  CH 7", "NO SENDER ON CHANNEL 7"},
        {Sender(3, 5, false), "CH 5 BUSY", "CHANNEL 5 IS TAKEN - PICK ANOTHER"},
        {Sender(3, 0, true), "ALL CHANNELS BUSY", "ALL 16 CHANNELS ARE IN USE"},
        {Sender(1, 4, true), "LINKED  AUTO CH 4", "RECEIVER LINKED  |  +3.3 dB"},
        {Sender(0, 4, true), "NOT LINKED  AUTO CH 4", "CHANNEL 4  -  NO RECEIVER YET"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::HeaderStatus(c.d), c.header);
        EXPECT_EQ(c.d.receive ? ui::ReceiverStatus(c.d) : ui::SenderStatus(c.d), c.page) << c.header;
    }
}

// A gain that rounds to zero has no sign: -0.04 gives 0.0, not -0.0. The expected texts have a
// decimal point in the German run too, so the formatting must not follow the locale.
TEST_F(Editor, GainsAndSecondsAreFormattedAsShown) {
    const std::pair<double, const char*> gains[] = {{-0.04, "0.0"}, {-0.05, "-0.1"}, {3.26, "+3.3"}, {0, "0.0"}};
    for (auto [g, text] : gains) EXPECT_EQ(ui::FormatGain(g), text) << g;
    const std::pair<double, const char*> secs[] = {{0.05, "50 ms"}, {1.5, "1.5 s"}, {10, "10 s"}};
    for (auto [s, text] : secs) EXPECT_EQ(ui::FormatSeconds(s), text) << s;
}

// The clicks use fixed pixel positions, which must move with the layout. "rx" is shown on both
// receiver pages, "rxmain" only on the main one and "settings" only on the settings page.
TEST_F(Editor, TheModeSwitchAndTheGearShowAndHideTheGroupsAtOnce) {
    win->render();
    EXPECT_TRUE(Hidden("rx"));
    EXPECT_TRUE(Hidden("rxmain"));
    EXPECT_TRUE(Hidden("settings"));
    win->click(290, 121);  // RECEIVE
    EXPECT_EQ(Plain(kParamMode), 1);
    EXPECT_FALSE(Hidden("rx"));
    EXPECT_FALSE(Hidden("rxmain"));
    EXPECT_TRUE(Hidden("settings"));
    win->click(496, 184);  // the gear
    EXPECT_TRUE(plug->SettingsOpen());
    EXPECT_FALSE(Hidden("rx"));
    EXPECT_TRUE(Hidden("rxmain"));
    EXPECT_FALSE(Hidden("settings"));
    win->click(90, 121);  // SEND
    EXPECT_EQ(Plain(kParamMode), 0);
    EXPECT_TRUE(Hidden("rx"));
    EXPECT_TRUE(Hidden("rxmain"));
    EXPECT_TRUE(Hidden("settings"));
    // The Chain button toggles once per press; the release only ends the pressed look.
    SetPlain(kParamMode, 1);
    plug->SetSettingsOpen(false);
    // Chain starts at 1 here, so a second toggle on release would bring it back to 1 after
    // mouseUp.
    win->mouseDown(280, 448);
    EXPECT_EQ(Plain(kParamChain), 0);
    win->mouseUp(280, 448);
    EXPECT_EQ(Plain(kParamChain), 0);
    win->click(280, 448);
    EXPECT_EQ(Plain(kParamChain), 1);
}

TEST_F(Editor, SteppersStepThroughTheirValuesAndTakeTypedOnes) {
    // Response and Range are in the settings group, which is shown only in receive mode with the
    // page open.
    SetPlain(kParamMode, 1);
    plug->SetSettingsOpen(true);
    win->render();
    enum Action { Minus, Plus, ShiftMinus, ShiftPlus, AltValue, Type };
    struct Case {
        const char* what;
        int param;
        double start;
        Action action;
        const char* typed;
        double expected;
    };
    // 0.4 is not in the Response table, so plus and minus go to its neighbours 0.5 and 0.3. Steps
    // past an end stop there: 38 + 6 = 44 becomes 40, and 16 + 4 = 20 becomes 16.
    const Case cases[] = {
        {"response 0.3 plus", kParamResponse, 0.3, Plus, "", 0.5},
        {"response 0.3 minus", kParamResponse, 0.3, Minus, "", 0.2},
        {"response 0.3 shift-plus", kParamResponse, 0.3, ShiftPlus, "", 1.0},
        {"response 10 plus", kParamResponse, 10, Plus, "", 10},
        {"response 0.4 plus", kParamResponse, 0.4, Plus, "", 0.5},
        {"response 0.4 minus", kParamResponse, 0.4, Minus, "", 0.3},
        {"range 24 shift-plus", kParamRange, 24, ShiftPlus, "", 30},
        {"range 24 shift-minus", kParamRange, 24, ShiftMinus, "", 18},
        {"range 38 shift-plus", kParamRange, 38, ShiftPlus, "", 40},
        {"range typed minus 6", kParamRange, 24, Type, "-6", 6},
        {"response typed decimal comma", kParamResponse, 2, Type, "0,5", 0.5},
        {"response typed decimal point", kParamResponse, 2, Type, "0.5", 0.5},
        {"range typed words", kParamRange, 12, Type, "loud", 12},
        {"range alt-click", kParamRange, 12, AltValue, "", 24},
        {"channel auto minus", kParamChannel, 0, Minus, "", 0},
        {"channel 16 shift-plus", kParamChannel, 16, ShiftPlus, "", 16},
        {"channel 3 plus", kParamChannel, 3, Plus, "", 4},
    };
    for (const Case& c : cases) {
        SetPlain(c.param, c.start);
        const ui::Rect r = c.param == kParamResponse ? ui::layout::kResponse
                           : c.param == kParamRange  ? ui::layout::kRange
                                                     : ui::layout::kChannel;
        // The points follow the layout: half the height in from either end is the middle of the
        // minus or plus square.
        const float y = r.y + r.h / 2, minus = r.x + r.h / 2, plus = r.x + r.w - r.h / 2, value = r.x + r.w / 2;
        switch (c.action) {
            case Minus: win->click(minus, y); break;
            case Plus: win->click(plus, y); break;
            // The first flag is the left button, the third is shift and the fifth, used below, is
            // alt.
            case ShiftMinus: win->click(minus, y, IMouseMod(true, false, true)); break;
            case ShiftPlus: win->click(plus, y, IMouseMod(true, false, true)); break;
            case AltValue: win->click(value, y, IMouseMod(true, false, false, false, true)); break;
            case Type:
                win->click(value, y);
                ASSERT_TRUE(win->textEntryOpen()) << c.what;
                win->typeText(c.typed);
                break;
        }
        // The value has been normalised and converted back, so tiny rounding differences are
        // allowed.
        EXPECT_NEAR(Plain(c.param), c.expected, 1e-9) << c.what;
    }
}

// Also tries direction 0, which the buttons never send: a value in the table then stays. 7.5 is
// entry 12; a big step up asks for entry 15 and is held at 13, which is 10 s. The results are
// table entries, so they can be compared exactly.
TEST_F(Editor, ResponseStepsFollowTheTableFromAnyValue) {
    EXPECT_EQ(StepResponse(0.3, 0, false), 0.3);
    EXPECT_EQ(StepResponse(0.02, -1, true), 0.02);
    EXPECT_EQ(StepResponse(7.5, 1, true), 10);
    EXPECT_EQ(StepResponse(0.06, 1, false), 0.1);
    EXPECT_EQ(StepResponse(0.06, -1, false), 0.05);
}

}  // namespace
