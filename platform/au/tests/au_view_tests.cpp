// The generic view under a private Xvfb display: one row per parameter, values that follow
// notifications, and a drag on a bar that sets the parameter and tells other listeners.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "au/AUCanvasView.h"
#include "kv/gfx/testing/xvfb.h"

// Last: X11 defines macros (None, Status, ...) that GoogleTest uses as names.
#include <X11/Xlib.h>
#include "kv/gfx/testing/xinput.h"

namespace {

AudioUnit NewUnit(const char (&sub)[5]) {
    AudioComponentDescription want;
    want.componentType = kAudioUnitType_Effect;
    want.componentSubType = FourCharCode(sub);
    want.componentManufacturer = FourCharCode("KvTs");
    AudioUnit unit = nullptr;
    if (AudioComponent c = AudioComponentFindNext(nullptr, &want)) AudioComponentInstanceNew(c, &unit);
    return unit;
}

std::vector<std::string> Texts(au::CanvasView& view) {
    std::vector<std::string> out;
    for (const auto& t : kv::canvas::takeTexts(view.Canvas())) out.push_back(t.text);
    return out;
}

bool Shows(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace

TEST(AudioUnitGenericView, ListsEachParameterAndFollowsItsNotifications) {
    std::string reason;
    if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
    AudioUnit unit = NewUnit("dlay");
    ASSERT_TRUE(unit);
    auto view = au::AUGenericViewCreate(unit);
    ASSERT_TRUE(view);
    Display* d = ::XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    ASSERT_TRUE(view->AddToParent(DefaultRootWindow(d)));
    int w = 0, h = 0;
    view->Frame(w, h);
    EXPECT_EQ(w, 360);
    EXPECT_EQ(h, 24 + 2 * 44);

    kv::canvas::recordTexts(view->Canvas(), true);
    view->Redraw();
    const auto first = Texts(*view);
    for (const char* text : {"Delay", "0.00 samples", "Gain", "0.00 dB"}) EXPECT_TRUE(Shows(first, text)) << text;

    // A change told to listeners is drawn at once; one nobody told is not.
    AudioUnitParameter gain{unit, 1, kAudioUnitScope_Global, 0};
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &gain, -12, 0), noErr);
    EXPECT_TRUE(Shows(Texts(*view), "-12.00 dB"));
    AudioUnitSetParameter(unit, 0, kAudioUnitScope_Global, 0, 480, 0);
    EXPECT_TRUE(Texts(*view).empty());
    AudioUnitParameter any{unit, kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
    AUParameterListenerNotify(nullptr, nullptr, &any);
    EXPECT_TRUE(Shows(Texts(*view), "480.00 samples"));

    // A click in the middle of the gain's bar sets the middle of its range, and others hear it.
    float heard = 1;
    AUParameterListenerRef other = nullptr;
    AUListenerCreate([](void* data, void*, const AudioUnitParameter*, AudioUnitParameterValue v) {
        *static_cast<float*>(data) = v;
    }, &heard, &other);
    AUListenerAddParameter(other, nullptr, &gain);
    ASSERT_TRUE(kv::gfx::testing::clickAt(view->Window(), 180, 12 + 44 + 24 + 5));
    AudioUnitParameterValue v = 0;
    for (int tries = 0; tries < 200 && heard == 1; ++tries) {
        view->HandleEvents();
        ::usleep(5000);
    }
    AudioUnitGetParameter(unit, 1, kAudioUnitScope_Global, 0, &v);
    EXPECT_NEAR(v, -24.f, 0.5f);  // -60 .. 12 dB
    EXPECT_EQ(heard, v);
    AUListenerDispose(other);
    view->RemoveFromParent();
    view.reset();
    ::XCloseDisplay(d);
    AudioComponentInstanceDispose(unit);
}
