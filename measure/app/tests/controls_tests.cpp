// What the Audio I/O, routing and header popups offer and what a choice changes, the chain
// edits that need no plug-in, latency detection over a looped-back fake interface, and the
// arithmetic of sliders, text entries and the plot range.
#include "kv/scoped_env.h"
#include "fake_backend.h"
#include "kelvane/translate.h"
#include "kv/gfx/headless.h"
#include "kv/sys.h"
#include "sk_app/controls.h"
#include "sk_app/strakel.h"
#include "sk_editor/headless_windows.h"
#include "test_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

using sk_app::AudioMenu;
using sk_app::Route;
using sk_app::ViewRange;
using sk_io_test::device;
using sk_io_test::FakeBackend;
using Item = iplug::igraphics::IPopupMenu::Item;
namespace fs = std::filesystem;

namespace {

// Both default flags follow from the channel counts, so dev("Mic", 0, 1) is a default input but no
// default output. Two devices of one driver can carry the same flag, as Card and Mic both do for
// input. The device's own rate is 48000 whatever the list holds, and an empty list stands for a
// device that names no rates.
sk_io::Device dev(const char* name, std::uint32_t outs, std::uint32_t ins, std::vector<std::uint32_t> rates = {}) {
    sk_io::Device d;
    d.name = name;
    d.outputs = outs;
    d.inputs = ins;
    d.rates = std::move(rates);
    d.rate = 48000;
    d.defaultOutput = outs > 0;
    d.defaultInput = ins > 0;
    return d;
}

sk_io::Driver drv(const char* name, std::vector<sk_io::Device> devices) {
    sk_io::Driver d;
    d.name = name;
    d.devices = std::move(devices);
    return d;
}

using Labels = std::vector<std::string>;

}  // namespace

// Card has channels both ways and Mic has none out, so Mic is missing from the output popup and
// present in the input one. The rate popup puts "device", which stands for rate 0, in front of the
// two rates that Card lists.
TEST(AudioMenus, EachPopupOffersTheListsLabelsAndMarksTheCurrentValue) {
    const std::vector<sk_io::Driver> drivers = {
        drv("ALSA", {dev("Card", 4, 2, {44100, 48000}), dev("Mic", 0, 1)}), drv("JACK", {dev("system", 8, 8)})};
    sk_io::Settings s;
    s.driver = "ALSA";
    s.output = "Card";
    s.input = "Mic";
    s.rate = 0;
    s.buffer = 256;
    struct Case {
        AudioMenu menu;
        Labels labels;
        const char* current;
    } cases[] = {
        {AudioMenu::Driver, {"ALSA", "JACK"}, "ALSA"},
        {AudioMenu::Output, {"Card"}, "Card"},
        {AudioMenu::Input, {"Card", "Mic"}, "Mic"},
        {AudioMenu::Rate, {"device", "44100", "48000"}, "device"},
        {AudioMenu::Buffer, {"64", "128", "256", "512", "1024", "2048"}, "256"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sk_app::audioMenuLabels(c.menu, drivers, s), c.labels) << int(c.menu);
        // Each label is asked in turn and only the current one may answer true, so a second mark
        // in the same popup fails as surely as a missing one. The comparison is by content, since
        // l is a std::string.
        for (const auto& l : c.labels) EXPECT_EQ(sk_app::audioLabelIsCurrent(c.menu, l, s), l == c.current) << l;
    }
    // A device that lists no rates offers all six; a set rate checks its number.
    s.output = "system";
    // The driver has to change along with the output, because "system" exists only under JACK. The
    // input still says Mic, which JACK does not have, and the rate popup must cope with that.
    s.driver = "JACK";
    s.rate = 96000;
    EXPECT_EQ(sk_app::audioMenuLabels(AudioMenu::Rate, drivers, s),
              (Labels{"device", "44100", "48000", "88200", "96000", "176400", "192000"}));
    EXPECT_TRUE(sk_app::audioLabelIsCurrent(AudioMenu::Rate, "96000", s));
    EXPECT_FALSE(sk_app::audioLabelIsCurrent(AudioMenu::Rate, "device", s));
    // Without any driver the device popups are empty.
    EXPECT_TRUE(sk_app::audioMenuLabels(AudioMenu::Output, {}, s).empty());
}

// Choosing JACK while ALSA is set empties both device names, since they belong to the old driver,
// but keeps rate and buffer. Choosing ALSA again is no change and keeps Card and Mic. The
// remaining rows alter one field each, and the label "device" is stored as rate 0.
TEST(AudioMenus, AChoiceChangesOnlyItsSettingAndANewDriverForgetsTheDevices) {
    sk_io::Settings base;
    base.driver = "ALSA";
    base.output = "Card";
    base.input = "Mic";
    base.rate = 48000;
    base.buffer = 512;
    struct Case {
        AudioMenu menu;
        const char* label;
        const char *driver, *output, *input;
        std::uint32_t rate, buffer;
    } cases[] = {
        {AudioMenu::Driver, "JACK", "JACK", "", "", 48000, 512},
        {AudioMenu::Driver, "ALSA", "ALSA", "Card", "Mic", 48000, 512},
        {AudioMenu::Output, "Other", "ALSA", "Other", "Mic", 48000, 512},
        {AudioMenu::Input, "Line", "ALSA", "Card", "Line", 48000, 512},
        {AudioMenu::Rate, "device", "ALSA", "Card", "Mic", 0, 512},
        {AudioMenu::Rate, "96000", "ALSA", "Card", "Mic", 96000, 512},
        {AudioMenu::Buffer, "64", "ALSA", "Card", "Mic", 48000, 64},
    };
    for (const Case& c : cases) {
        // Every row starts from its own copy of the base settings, so the rows do not build on one
        // another and can be reordered freely.
        sk_io::Settings s = base;
        sk_app::applyAudioLabel(c.menu, c.label, s);
        EXPECT_EQ((std::vector<std::string>{s.driver, s.output, s.input}),
                  (std::vector<std::string>{c.driver, c.output, c.input}))
            << c.label;
        EXPECT_EQ(s.rate, c.rate) << c.label;
        EXPECT_EQ(s.buffer, c.buffer) << c.label;
    }
}

// A route is a first channel counted from zero and a channel count. With three channels, 0 and 1
// form the pair {0, 2}; channel 2 has no partner, so it appears only as the single {2, 1}. No
// channels give no choices.
TEST(RoutingMenus, StereoPairsComeFirstThenEverySingleChannelAndUnresolvedSettingsOfferEight) {
    EXPECT_EQ(sk_app::routeChoices(2), (std::vector<Route>{{0, 2}, {0, 1}, {1, 1}}));
    EXPECT_EQ(sk_app::routeChoices(3), (std::vector<Route>{{0, 2}, {0, 1}, {1, 1}, {2, 1}}));
    EXPECT_EQ(sk_app::routeChoices(0), std::vector<Route>{});
    const std::vector<sk_io::Driver> noInput = {drv("ALSA", {dev("Card", 2, 0)})};
    const std::vector<sk_io::Driver> both = {drv("ALSA", {dev("Card", 6, 4)})};
    // The card has two outputs, yet the output side answers 8 as well: without an input device the
    // settings do not resolve, and the fallback covers both directions. Once both sides resolve,
    // the card's own counts of 6 and 4 come through.
    EXPECT_EQ(sk_app::routeChannels(noInput, {}, true), 8u);
    EXPECT_EQ(sk_app::routeChannels(noInput, {}, false), 8u);
    EXPECT_EQ(sk_app::routeChannels(both, {}, true), 6u);
    EXPECT_EQ(sk_app::routeChannels(both, {}, false), 4u);
}

// The factor multiplies the span: {0, 1} by 0.5 around 0.5 keeps a quarter on each side and gives
// {0.25, 0.75}. A centre of 7 is held at 1, which leaves {0.5, 1}. A factor of 100 would give a
// span of 100 and is cut to 16, while halving 1/64 changes nothing.
TEST(ViewArithmetic, ZoomKeepsItsCentreWithinItsSpanLimitsAndComesBackToExactlyTheWhole) {
    struct Case {
        ViewRange in;
        double factor, centre;
        ViewRange out;
    } cases[] = {
        {{0, 1}, 0.5, 0.5, {0.25, 0.75}},
        {{0.25, 0.75}, 2, 0.5, {0, 1}},
        {{0, 1}, 0.5, 0, {0, 0.5}},
        {{0, 1}, 0.5, 7, {0.5, 1}},                  // the centre is held inside the range
        {{0.5, 0.5 + 1.0 / 64}, 0.5, 0.5, {0.5, 0.5 + 1.0 / 64}},  // no narrower than 1/64
        {{0, 1}, 100, 0, {0, 16}},                    // no wider than 16
    };
    for (const Case& c : cases) {
        const ViewRange r = sk_app::zoomRange(c.in, c.factor, c.centre);
        EXPECT_NEAR(r.lo, c.out.lo, 1e-12) << c.in.lo << " " << c.factor;
        EXPECT_NEAR(r.hi, c.out.hi, 1e-12) << c.in.lo << " " << c.factor;
    }
    // Compared exactly, unlike the loop above with its tolerance of 1e-12: zooming back out has to
    // give {0, 1} itself, not a range that merely lies close to it.
    EXPECT_EQ(sk_app::zoomRange({0.25, 0.75}, 2, 0.5), (ViewRange{0, 1}));
    // The pan amount is a share of the visible span, not a distance on the axis. A span of 0.5
    // panned by 0.5 moves 0.25, from {0.25, 0.75} to {0.5, 1}. The range may leave the whole, as
    // the lower end of -0.25 in the next case shows.
    EXPECT_EQ(sk_app::panRange({0.25, 0.75}, 0.5), (ViewRange{0.5, 1.0}));
    EXPECT_EQ(sk_app::panRange({0, 1}, -0.25), (ViewRange{-0.25, 0.75}));
}

TEST(ViewArithmetic, SlidersAndTextEntriesAreHeldToTheirLimits) {
    EXPECT_EQ(sk_app::sliderLevel(-70), -60);
    EXPECT_EQ(sk_app::sliderLevel(3), 0);
    EXPECT_EQ(sk_app::sliderLevel(-17.3), -17.3);
    // The upper limit is the smaller of 20000 and 0.45 times the sample rate. At 48000 that
    // product is 21600, so 20000 holds; at 44100 it is 19845, which becomes the limit.
    EXPECT_EQ(sk_app::sliderTone(30000, 48000), 20000);
    EXPECT_EQ(sk_app::sliderTone(30000, 44100), 19845);
    EXPECT_EQ(sk_app::sliderTone(5, 48000), 20);
    // Blanks are taken from the two ends only, so the double blank inside the name survives.
    EXPECT_EQ(sk_app::trimBlanks(" \t My ref  two\t "), "My ref  two");
    EXPECT_EQ(sk_app::trimBlanks(" \t "), "");
    EXPECT_EQ(sk_app::trimBlanks("\nx\n"), "\nx\n");  // only blanks and tabs
}

namespace {

struct ControlsHome : kv::test::TempHome {
    ControlsHome() : TempHome("kv-strakel-controls") {}
};

// Draws nothing and only fills the control argument that the popup and action calls ask for. The
// tests hand it over together with rect.
struct Spot final : iplug::igraphics::IControl {
    Spot() : IControl(iplug::igraphics::IRECT(0, 0, 10, 10)) {}
    void Draw(iplug::igraphics::IGraphics&) override {}
};

// The app object with its graphics in a headless window, on a fake interface.
struct WindowTest : ::testing::Test {
    // The order of the members matters, because they are destroyed in reverse. The app keeps a
    // pointer to the backend and the window is built on the app's graphics, so the window goes
    // first, then the app, then the backend, and the home last.
    ControlsHome home;
    FakeBackend backend;
    std::unique_ptr<KVStrakel> app;
    std::unique_ptr<kv::gfx::HeadlessWindow> window;
    Spot spot;
    iplug::igraphics::IRECT rect{0, 0, 10, 10};
    // The fake is plugged in before the window opens, so whatever opening does with audio already
    // meets it. ALSA's card has four channels each way and is the source of the "Out 3/4" labels
    // below; JACK's device has no inputs, which the input popup test needs.
    void SetUp() override {
        backend.systems = {{RtAudio::LINUX_ALSA, "ALSA", {device(0, "hw:Card", 4, 4, 48000, 48000, true, true)}},
                           {RtAudio::UNIX_JACK, "JACK", {device(0, "system", 2, 0, 48000, 48000, true, false)}}};
        app = std::make_unique<KVStrakel>(iplug::InstanceInfo{});
        app->audioBackend = &backend;
        ASSERT_TRUE(app->OpenWindow(nullptr, nullptr));
        window = std::make_unique<kv::gfx::HeadlessWindow>(*app->GetUI());
    }
    // The headless window was made from the app's graphics, so it has to go before CloseWindow.
    // The app may already be null here, because the quitting test destroys it itself.
    void TearDown() override {
        window.reset();
        if (app) app->CloseWindow();
    }
    struct Shown {
        std::string text;
        int tag;
        bool checked, choosable;
    };
    // Copies the pending popup, so the result can be read after the menu has been answered or
    // dismissed. A separator becomes "--", and without a pending menu the list is empty, which the
    // callers see as a size of zero.
    std::vector<Shown> items() {
        std::vector<Shown> out;
        auto* m = window->pendingMenu();
        if (!m) return out;
        for (int i = 0; i < m->NItems(); ++i) {
            const Item* it = m->GetItem(i);
            out.push_back({it->GetIsSeparator() ? "--" : it->GetText(), it->GetTag(), it->GetChecked(),
                           it->GetIsChoosable()});
        }
        return out;
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const auto& i : items()) out.push_back(i.text);
        return out;
    }
    // Joins every checked item in menu order, for example "English|Tooltips|Petrol". A popup with
    // several groups is thus compared in one string, and an extra mark in any group makes the
    // comparison fail.
    std::string checkedText() {
        std::string out;
        for (const auto& i : items())
            if (i.checked) out += (out.empty() ? "" : "|") + i.text;
        return out;
    }
    // Relies on AddHardware appending to the chain, so the chain must not be full yet or back()
    // would be an older slot. The chain stores pointers, so the returned reference stays good
    // while further slots are added, but not once this slot is removed.
    sk_app::Slot& hardware(int chain, bool measured) {
        app->AddHardware(chain);
        sk_app::Slot& s = *app->chains[chain].back();
        s.roundTripMeasured = measured;
        s.roundTripRate = 48000;
        return s;
    }
    // The app takes in a finished job while it idles, so the test has to call OnIdle itself. The
    // loop ends as soon as the job is gone and gives up after 30000 passes of at least a
    // millisecond each. False means that the job was still there.
    bool idleUntilFinished() {
        for (int i = 0; i < 30000 && app->job; ++i) {
            app->OnIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return !app->job;
    }
};

}  // namespace

TEST_F(WindowTest, TheRatePopupMarksTheKeptRateAndAChoiceResolvesAndForgetsMeasuredRoundTrips) {
    // A measured insert and a stored result are put in place first, since the test is about losing
    // both: after the change of rate the insert counts as unmeasured and the results of chain 0
    // are empty.
    sk_app::Slot& insert = hardware(0, true);
    app->results[0][kelvane::Page::Frequency] = kelvane::Report();
    app->ShowAudioMenu(AudioMenu::Rate, spot, rect);
    // Rate 0 appears here as "Keep interface rate", where audioMenuLabels says "device". The popup
    // and the label functions therefore have to be matched by meaning and not by text.
    EXPECT_EQ(texts(), (Labels{"Keep interface rate", "44100", "48000", "96000"}));
    EXPECT_EQ(checkedText(), "Keep interface rate");
    ASSERT_TRUE(window->answerMenuByText("96000"));
    EXPECT_EQ(app->view.rate, 96000u);
    EXPECT_FALSE(insert.roundTripMeasured);
    EXPECT_TRUE(app->results[0].empty());
    EXPECT_EQ(app->status.text, "Audio I/O changed: detect the latency of every hardware insert again.");

    // Another driver: its devices are filled in again; nothing was measured, so no note.
    app->SetStatus(kelvane::Note("before"));
    app->ShowAudioMenu(AudioMenu::Driver, spot, rect);
    EXPECT_EQ(checkedText(), "ALSA");
    ASSERT_TRUE(window->answerMenuByText("JACK"));
    // The choice of a new driver empties the device names, so "system" can only be there because
    // the app resolved the settings against the new driver's list afterwards.
    EXPECT_EQ((Labels{app->view.driver, app->view.output}), (Labels{"JACK", "system"}));
    EXPECT_EQ(app->status.text, "before");

    // A driver without any input device: the input popup holds only the disabled item.
    app->ShowAudioMenu(AudioMenu::Input, spot, rect);
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].text, "No audio interface found.");
    EXPECT_FALSE(items()[0].choosable);
}

TEST_F(WindowTest, TheRoutingPopupListsPairsThenChannelsAndAChoiceClearsTheRoundTrip) {
    sk_app::Slot& insert = hardware(0, true);
    app->ShowRoutingMenu(0, 0, true, spot, rect);
    EXPECT_EQ(texts(), (Labels{"Out 1/2", "Out 3/4", "--", "Out 1", "Out 2", "Out 3", "Out 4"}));
    // A new insert sends on first channel 2 with count 2, which counted from one is "Out 3/4".
    EXPECT_EQ(checkedText(), "Out 3/4");
    ASSERT_TRUE(window->answerMenuByText("Out 3/4"));  // the same pair again still clears it
    EXPECT_FALSE(insert.roundTripMeasured);
    app->ShowRoutingMenu(0, 0, false, spot, rect);
    ASSERT_TRUE(window->answerMenuByText("In 2"));
    // "In 2" is stored as first channel 1 and count 1, because the labels count from one and the
    // fields from zero.
    EXPECT_EQ((std::vector<std::uint32_t>{insert.returnFirst, insert.returnCount}), (std::vector<std::uint32_t>{1, 1}));

    // Settings that do not resolve to both devices offer eight channels.
    app->drivers.clear();
    app->ShowRoutingMenu(0, 0, false, spot, rect);
    // Eight channels make four pairs, one separator and eight singles, thirteen items in all.
    EXPECT_EQ(items().size(), 4u + 1 + 8);
    EXPECT_EQ(items().back().text, "In 8");
    // The menu has to go before the next call. Otherwise it would still be pending, and the check
    // that a missing slot opens nothing would fail for the wrong reason.
    window->dismissMenu();
    app->ShowRoutingMenu(0, 5, false, spot, rect);  // no such slot
    EXPECT_EQ(window->pendingMenu(), nullptr);
}

TEST_F(WindowTest, HardwareInsertsAreNumberedAcrossChainsAndMovesAndRemovalsSayWhatHappened) {
    hardware(0, false);
    hardware(1, false);
    const sk_app::Slot& second = *app->chains[1][0];
    EXPECT_EQ(app->chains[0][0]->name, "Hardware 1");
    // The first insert sends on the pair 3/4 and returns on the single channel 3, hence {2, 2, 2,
    // 1}. The second starts both at channel index 4, although it sits in the other chain, because
    // numbers and channels are dealt out over both chains together.
    EXPECT_EQ((std::vector<std::uint32_t>{app->chains[0][0]->sendFirst, app->chains[0][0]->sendCount,
                                          app->chains[0][0]->returnFirst, app->chains[0][0]->returnCount}),
              (std::vector<std::uint32_t>{2, 2, 2, 1}));
    EXPECT_EQ(second.name, "Hardware 2");
    EXPECT_EQ((std::vector<std::uint32_t>{second.sendFirst, second.returnFirst}), (std::vector<std::uint32_t>{4, 4}));
    EXPECT_EQ(app->expandedSlot, 0);
    for (int i = 0; i < 7; ++i) app->AddHardware(0);
    EXPECT_EQ(app->chains[0].size(), 8u);  // a ninth is refused without a note
    // Chain A holds inserts 1, 3, 4 and 5 at indexes 0 to 3, since number 2 sits in chain B. Index
    // 3 is therefore the fifth insert made.
    EXPECT_EQ(app->chains[0][3]->sendFirst, 2u);  // the fifth of both chains starts again at 3/4

    app->SetStatus(kelvane::Note("before"));
    // A move onto its own position is no move, so it leaves the note alone.
    app->MoveSlot(0, 1, 1);
    EXPECT_EQ(app->status.text, "before");
    app->MoveSlot(0, 0, 2);
    EXPECT_EQ(app->chains[0][2]->name, "Hardware 1");
    // A note keeps its template and its arguments apart, so it can be put into the language of the
    // moment when it is shown. Index 2 is reported as position "3" and chain 0 as "A".
    EXPECT_EQ(app->status.text, "Moved {0} to position {1} in chain {2}.");
    EXPECT_EQ(app->status.args, (std::vector<std::string>{"Hardware 1", "3", "A"}));
    EXPECT_EQ(app->expandedSlot, -1);
    app->RemoveSlot(0, 2);
    EXPECT_EQ(app->status.args, (std::vector<std::string>{"Hardware 1", "A"}));
    EXPECT_EQ(app->chains[0].size(), 7u);
    // After the removal seven slots are left, with indexes 0 to 6, so index 7 is just past the end
    // and must change nothing.
    app->RemoveSlot(0, 7);
    EXPECT_EQ(app->chains[0].size(), 7u);
}

TEST_F(WindowTest, TheLanguagePopupSwitchesTheUiWithoutSavingAndTheSettingsPopupSaves) {
    // The system language is set by hand, so the "Sistema" line does not depend on the machine
    // that runs the test.
    app->systemLang = kelvane::Lang::Italian;
    app->language = "sys";
    app->ApplyLanguage();
    app->ShowLanguageMenu(spot, rect);
    EXPECT_EQ(texts(), (Labels{"Sistema (Italiano)", "English", "Deutsch", "Fran\u00e7ais", "Italiano",
                               "Espa\u00f1ol"}));
    EXPECT_EQ(checkedText(), "Sistema (Italiano)");
    ASSERT_TRUE(window->answerMenuByText("Deutsch"));
    EXPECT_EQ(app->language, "de");
    EXPECT_EQ(app->uiLang, kelvane::Lang::German);
    // The path is kept for the whole test, because the file's presence tells the two popups apart:
    // no file may exist after the language popup has been answered, while each choice in the
    // settings popup must write it.
    const std::string session = sk_app::settingsFile("session.txt");
    EXPECT_FALSE(fs::exists(session));

    app->ShowViewMenu(spot, rect);
    const auto shown = items();
    ASSERT_EQ(shown.size(), 22u);
    EXPECT_EQ(shown[0].text, kelvane::tr("Language", kelvane::Lang::German));
    EXPECT_FALSE(shown[0].choosable);
    // One mark is expected per group: language, tooltips, theme and line width. The expected texts
    // go through tr because the UI is German by now; "Deutsch" does not, since languages are
    // listed under their own names.
    EXPECT_EQ(checkedText(), "Deutsch|" + kelvane::tr("Tooltips", kelvane::Lang::German) + "|" +
                                 kelvane::tr("Kelvane", kelvane::Lang::German) + "|" +
                                 kelvane::tr("Normal", kelvane::Lang::German));
    // Switching to English comes first, because the table below finds its items by their English
    // texts.
    ASSERT_TRUE(window->answerMenuByText("English"));
    EXPECT_EQ(app->uiLang, kelvane::Lang::English);
    ASSERT_TRUE(fs::exists(session));

    // The rows build on each other and must stay in this order. Petrol sets theme 2 for the rest,
    // Bold sets the width to 1.6 until Thin replaces it, and Tooltips appears twice to show that
    // it switches off and on again.
    struct Case {
        const char* item;
        int theme;
        double lines;
        bool tips;
    } cases[] = {{"Petrol", 2, 1.0, true}, {"Bold", 2, 1.6, true}, {"Tooltips", 2, 1.6, false},
                 {"Tooltips", 2, 1.6, true}, {"Thin", 2, 0.75, true}};
    for (const Case& c : cases) {
        // The file is removed before each choice, so finding it afterwards proves that this very
        // choice saved it.
        fs::remove(session);
        app->ShowViewMenu(spot, rect);
        ASSERT_TRUE(window->answerMenuByText(c.item)) << c.item;
        EXPECT_EQ(app->view.theme, c.theme) << c.item;
        EXPECT_EQ(app->view.lines, c.lines) << c.item;
        EXPECT_EQ(app->view.tips, c.tips) << c.item;
        EXPECT_TRUE(fs::exists(session)) << c.item;
    }
    std::string text, error;
    ASSERT_TRUE(kv::sys::readFile(session, text, error));
    // The theme is stored by name and not as the number 2 that view.theme holds.
    EXPECT_NE(text.find("theme\tPetrol"), std::string::npos) << text;

    app->view.lines = 1.2;  // not offered: nothing checked among the widths
    app->ShowViewMenu(spot, rect);
    EXPECT_EQ(checkedText(), "English|Tooltips|Petrol");
}

TEST_F(WindowTest, LatencyDetectionOverALoopedBackInterfaceStoresTheRoundTripAtTheRate) {
    // Every frame sent on Out 3 comes back on In 3 300 frames later.
    constexpr std::uint64_t kLoop = 300;
    // Gives back what was played 300 frames earlier: frame 300 returns sample 0, and frame 299 is
    // silent. The test against kLoop comes before the subtraction because both are unsigned and an
    // early frame would wrap to a huge index. The other tests give silence where nothing has been
    // played yet. Index 0 stands for channel 3 here, where the insert's route begins.
    backend.input = [this](std::uint64_t frame, unsigned channel) {
        if (channel != 0 || frame < kLoop || backend.played.empty() || frame - kLoop >= backend.played[0].size())
            return 0.0f;
        return backend.played[0][frame - kLoop];
    };
    app->view.rate = 48000;
    app->liveFollow = false;  // else the changed chain is measured live right after
    hardware(0, false);
    // A new insert sends on a pair; one channel is enough here, since the loop returns only the
    // first.
    app->chains[0][0]->sendCount = 1;
    app->DetectLatency(0, 0);
    // Fatal when it fails, because the next lines read through the job pointer.
    ASSERT_TRUE(app->job);
    EXPECT_EQ(app->job->kind, 2);
    EXPECT_EQ(app->job->progress, "Detecting latency of Hardware 1\u2026");
    ASSERT_TRUE(idleUntilFinished()) << backend.callbacks << " callbacks, " << backend.opens << " opens, "
                                     << backend.elapsed.count() << " ms";
    const sk_app::Slot& s = *app->chains[0][0];
    ASSERT_EQ(app->status.text, "Latency measured for {0}: {1} samples.") << app->status.args.size();
    EXPECT_TRUE(s.roundTripMeasured);
    EXPECT_EQ(s.roundTripRate, 48000u);
    EXPECT_EQ(s.roundTripSamples, kLoop);
    // The loop hands the samples back unchanged, a gain of 1 and so 0 dB. The half decibel leaves
    // room for the way the level is estimated, while the delay itself has to match to the sample.
    EXPECT_NEAR(s.roundTripLevelDb, 0, 0.5);
    EXPECT_EQ(app->status.args, (std::vector<std::string>{"Hardware 1", "300"}));

    // A plug-in slot or a slot that is not there starts nothing.
    app->DetectLatency(0, 3);
    app->DetectLatency(0, -1);
    EXPECT_FALSE(app->job);
}

TEST_F(WindowTest, TheCornerGripResizesTheWindowAndTheViewFillsTheNewSize) {
    iplug::igraphics::IGraphics& g = *app->GetUI();
    const iplug::igraphics::IControl* grip = g.GetCornerResizer();
    ASSERT_TRUE(grip);
    EXPECT_EQ(g.GetResizerMode(), iplug::igraphics::EUIResizerMode::Size);
    // The window starts at 1440 by 960 and the grip is a square of 20 in its lower right corner.
    EXPECT_EQ(grip->GetRECT(), iplug::igraphics::IRECT(1420, 940, 1440, 960));
    EXPECT_EQ(g.GetControl(g.NControls() - 1), grip);  // on top of the view
    // The new size is the pointer's position itself: pressing 5 inside the corner and dragging to
    // 1300, 900 gives exactly 1300 by 900. The second row asks for 1000 by 600 and is held at the
    // minimum of 1180 by 800.
    struct Case {
        float x, y;
        int width, height;
    } cases[] = {{1300, 900, 1300, 900}, {1000, 600, 1180, 800}, {1600, 1000, 1600, 1000}};
    for (const Case& c : cases) {
        // Read afresh in every pass, because the previous row has moved the corner and a press at
        // the old place would miss the grip.
        const iplug::igraphics::IRECT corner = g.GetCornerResizer()->GetRECT();
        window->render();
        window->mouseDown(corner.R - 5, corner.B - 5);
        window->mouseDrag(c.x, c.y);
        window->mouseUp(c.x, c.y);
        EXPECT_EQ(g.Width(), c.width) << c.x;
        EXPECT_EQ(g.Height(), c.height) << c.y;
        EXPECT_EQ(g.GetControl(0)->GetRECT(), iplug::igraphics::IRECT(0, 0, float(c.width), float(c.height))) << c.x;
        EXPECT_EQ(g.GetCornerResizer()->GetRECT(),
                  iplug::igraphics::IRECT(float(c.width - 20), float(c.height - 20), float(c.width), float(c.height)));
    }
}

TEST_F(WindowTest, AfterARestartAnInsertMeasuredAtTheInterfacesKeptRateIsMeasuredAtThatRate) {
    // As after a restart: the interface list was never read, the rate follows the interface,
    // which runs at 44.1 kHz, and the restored insert was measured there.
    backend.systems[0].devices[0].currentSampleRate = 44100;
    app->view.rate = 0;
    app->liveFollow = false;
    app->chains[0].push_back(sk_app_test::tapeInsertMeasuredAt(44100));
    app->view.mode = 0;
    // Guards what the test is about: if the list had been read already, starting the measurement
    // would not have to find out the interface's rate by itself.
    ASSERT_FALSE(app->driversRead);
    app->StartMeasurement(kelvane::Page::Frequency, false);
    ASSERT_TRUE(app->job) << kelvane::formatNote(app->status, kelvane::Lang::English);
    EXPECT_TRUE(app->driversRead);
    // The view's rate is still 0, so 44100 can only have come from the interface. That equals the
    // rate at which the insert was measured, and the measurement may start.
    EXPECT_EQ(app->job->config.sampleRate, 44100);
    EXPECT_EQ(app->job->meta[0][1].second, "44100 Hz");
    // Only the start is of interest, so the measurement is stopped instead of being waited for.
    app->StopJobNow();
}

TEST_F(WindowTest, TextEntriesSlidersAndCurveTogglesChangeOnlyWhatTheyName) {
    hardware(0, false);
    // The rows run on the same app, one after the other. Mode 1 renames the slot at the index: a
    // blank text or a missing slot 3 keeps "Tape". Mode 3 sets the name for the next reference,
    // and there a blank text does count, because it empties the pending name again.
    struct Case {
        int mode, index;
        const char* text;
        const char* name;
        const char* pending;
    } cases[] = {
        {1, 0, "  Tape  ", "Tape", ""},       {1, 0, " \t ", "Tape", ""},        {1, 3, "Other", "Tape", ""},
        {3, 0, " Next ref ", "Tape", "Next ref"}, {3, 0, "  ", "Tape", ""},
    };
    for (const Case& c : cases) {
        app->OnTextEntered(c.mode, c.index, c.text);
        EXPECT_EQ(app->chains[0][0]->name, c.name) << c.text;
        EXPECT_EQ(app->nextReferenceName, c.pending) << c.text;
    }
    // Cleared first, because earlier steps may have set it; only then does a true value show that
    // SetLevel asked for a live measurement.
    app->livePending = false;
    app->SetLevel(-70);
    EXPECT_EQ(app->GetParam(sk_app::kInputLevel)->Value(), -60);
    EXPECT_TRUE(app->livePending);
    app->view.rate = 44100;
    app->SetTone(30000);
    EXPECT_EQ(app->GetParam(sk_app::kTestFrequency)->Value(), 19845);

    app->ToggleCurve("A");
    app->ToggleCurve("B");
    app->ToggleCurve("A");
    // The set holds what is hidden, so A, toggled twice, is visible again and B, toggled once, is
    // not.
    EXPECT_EQ(app->hiddenCurves, std::set<std::string>{"B"});

    app->view.page = kelvane::Page::Impulse;
    app->ZoomBy(0.5, 0.5);
    EXPECT_TRUE(app->Zoomed());
    // Each zoom entry stands alone: zooming on the impulse page leaves entry 0 at the whole range.
    // The index is not that of the tabs, since entry 2 belongs to Impulse while tab 2 opens
    // Aliasing.
    EXPECT_EQ(app->zoom[2], (ViewRange{0.25, 0.75}));
    EXPECT_EQ(app->zoom[0], ViewRange{});
    app->view.diff = false;
    // 22 has nothing to reset, so it answers false and writes no session file. The two calls that
    // follow answer true, and the file exists once they are done.
    EXPECT_FALSE(app->ResetToDefault(22));
    EXPECT_FALSE(fs::exists(sk_app::settingsFile("session.txt")));
    EXPECT_TRUE(app->ResetToDefault(17));
    EXPECT_TRUE(app->ResetToDefault(13));
    EXPECT_FALSE(app->Zoomed());
    EXPECT_TRUE(app->view.diff);
    EXPECT_TRUE(fs::exists(sk_app::settingsFile("session.txt")));
}

// ---- the browser, the action dispatch and the frame state

namespace {
kelvane::host::PluginInfo plugin(const char* name, const char* vendor, const char* sub) {
    kelvane::host::PluginInfo p;
    p.modulePath = std::string("/x/") + name + ".vst3";
    // Pads the name with zeros on the left to 32 characters, so "Hall" gets 28 of them and
    // different names give different ids. The name must not be longer than 32 characters, or the
    // unsigned subtraction would wrap.
    p.uid = std::string(32 - std::string(name).size(), '0') + name;
    p.name = name;
    p.vendor = vendor;
    p.subCategories = sub;
    return p;
}
iplug::IKeyPress key(const char* text, int vk, bool ctrl = false) { return iplug::IKeyPress(text, vk, false, ctrl); }
}  // namespace

TEST_F(WindowTest, TheBrowserOpensOnTheReplacedSlotsTypeAndTakesSearchKeysAndArrows) {
    app->catalog.plugins = {plugin("Lo Cut", "Acme", "Fx|EQ"), plugin("Plate", "Acme", "Fx|Reverb"),
                            plugin("Hall", "Zed", "Fx|Reverb")};
    auto slot = std::make_unique<sk_app::Slot>();
    slot->info = plugin("Room", "Old", "Fx|Reverb");
    app->chains[1].push_back(std::move(slot));
    app->OpenBrowser(1, 0);
    ASSERT_TRUE(app->browser.open);
    EXPECT_EQ(app->browser.replaceName, "Room");
    // Group 0 lists everything, so at least 1 means that a type was picked. Fatal, because the
    // value is used as an index next. Plate and Hall are the two rows; Room sits in the chain but
    // not in the catalog.
    ASSERT_GE(app->browser.group, 1);
    EXPECT_EQ(app->browser.groups[size_t(app->browser.group)].label, "Reverb");
    EXPECT_EQ(app->browser.rows.size(), 2u);

    // A slot of -1 adds instead of replacing, so there is no type to start from and all three
    // plug-ins are listed.
    app->OpenBrowser(0, -1);
    EXPECT_EQ(app->browser.group, 0);
    EXPECT_EQ(app->browser.total, 3);
    EXPECT_FALSE(app->OnKey(key("a", 'A', true), false));  // Ctrl+A is not the browser's
    EXPECT_TRUE(app->OnKey(key("\u00e9", 0), false));
    EXPECT_EQ(app->browser.search, "\u00e9");
    // The letter takes two bytes in UTF-8, and one Backspace has to remove both; taking a single
    // byte would leave a broken text behind.
    EXPECT_TRUE(app->OnKey(key("", iplug::kVK_BACK), false));
    EXPECT_EQ(app->browser.search, "");
    EXPECT_TRUE(app->OnKey(key("p", 'P'), false));
    EXPECT_EQ(app->browser.rows.size(), 1u);  // Plate
    // Escape works in two steps: with a search text it only clears the text and brings back all
    // rows, and with an empty one, as at the end of this test, it closes the browser.
    EXPECT_TRUE(app->OnKey(key("", iplug::kVK_ESCAPE), false));
    EXPECT_TRUE(app->browser.open);
    EXPECT_EQ(app->browser.search, "");
    EXPECT_EQ(app->browser.rows.size(), 3u);
    // The moves build on each other over three rows, from row 0. The third Down stays at 2 because
    // that is the last row, and a page up or down from there ends at the first or last row.
    struct Case {
        int vk, chosen;
    } moves[] = {{iplug::kVK_DOWN, 1}, {iplug::kVK_DOWN, 2}, {iplug::kVK_DOWN, 2}, {iplug::kVK_UP, 1},
                 {iplug::kVK_PRIOR, 0}, {iplug::kVK_NEXT, 2}};
    for (const Case& m : moves) {
        EXPECT_TRUE(app->OnKey(key("", m.vk), false));
        EXPECT_EQ(app->browser.chosen, m.chosen) << m.vk;
    }
    app->BrowserScroll(false, 3);  // fewer rows than lines shown
    EXPECT_EQ(app->browser.rowScroll, 0);
    EXPECT_TRUE(app->OnKey(key("", iplug::kVK_ESCAPE), false));
    EXPECT_FALSE(app->browser.open);
}

TEST_F(WindowTest, ActionsSwitchPagesPanelsAndRowsAsTheirIndexSays) {
    app->liveFollow = false;
    struct Case {
        int index;
        kelvane::Page page;
    } tabs[] = {{7, kelvane::Page::Reverb}, {-1, kelvane::Page::Frequency}, {2, kelvane::Page::Aliasing}};
    // An index of -1 lands on the first page instead of failing.
    for (const Case& t : tabs) {
        app->OnAction(sk_ui::Act::PageTab, t.index, spot, rect, false);
        EXPECT_EQ(app->view.page, t.page) << t.index;
        EXPECT_FALSE(app->job);  // chain A is empty: nothing to measure
    }
    app->openPanel = 2;
    app->OnAction(sk_ui::Act::CompareMode, 2, spot, rect, false);
    // An open chain panel follows the comparison: mode 2 turns panel 2 into panel 3, and mode 1
    // turns it back. An index of 9 in between leaves the mode at 2.
    EXPECT_EQ(app->openPanel, 3);
    app->OnAction(sk_ui::Act::CompareMode, 9, spot, rect, false);
    EXPECT_EQ(app->view.mode, 2);
    app->OnAction(sk_ui::Act::CompareMode, 1, spot, rect, false);
    EXPECT_EQ(app->openPanel, 2);

    hardware(1, false);
    hardware(1, false);
    EXPECT_EQ(app->expandedSlot, 1);  // a new insert shows its setup
    // The action carries only the row; the chain comes from the open panel, and panel 2 means
    // chain 1. The slot actions below depend on that too. The same action a second time opens the
    // setup again.
    app->OnAction(sk_ui::Act::EditSlot, 1, spot, rect, false);
    EXPECT_EQ(app->expandedSlot, -1);
    app->OnAction(sk_ui::Act::EditSlot, 1, spot, rect, false);
    EXPECT_EQ(app->expandedSlot, 1);
    app->OnAction(sk_ui::Act::ReplaceSlot, 1, spot, rect, false);
    EXPECT_EQ(app->expandedSlot, -1);
    app->OnAction(sk_ui::Act::MuteSlot, 0, spot, rect, false);
    EXPECT_TRUE(app->chains[1][0]->muted);

    app->OnAction(sk_ui::Act::AddPlugin, 0, spot, rect, false);
    EXPECT_TRUE(app->browser.open);
    EXPECT_EQ(app->browser.chain, 1);
    // Close takes away one layer per call, the browser first and the panel beneath it with the
    // next.
    app->OnAction(sk_ui::Act::Close, 0, spot, rect, false);
    EXPECT_FALSE(app->browser.open);
    EXPECT_EQ(app->openPanel, 2);  // the panel under the browser stays
    app->OnAction(sk_ui::Act::Close, 0, spot, rect, false);
    EXPECT_EQ(app->openPanel, 0);

    app->OnAction(sk_ui::Act::SettingsMenu, 0, spot, rect, false);
    EXPECT_NE(window->pendingMenu(), nullptr);
    window->dismissMenu();
    app->OnAction(sk_ui::Act::About, 0, spot, rect, false);
    EXPECT_TRUE(app->aboutOpen);
    app->OnAction(sk_ui::Act::AboutCard, 1, spot, rect, false);
    EXPECT_FALSE(app->aboutOpen);
    EXPECT_EQ(window->openedUrls().size(), 1u);
}

TEST_F(WindowTest, TheFrameShowsInsertRoundTripsReferencePagesAndTheAudioHint) {
    sk_ui::UiState before;
    // Nothing has been resolved yet, so dashes stand where the device and the driver would be
    // named.
    app->FillState(before);
    EXPECT_FALSE(before.audio.resolved);
    EXPECT_EQ(before.audio.hint,
              "Uses the interface from Audio I/O (-, -, 48 kHz). The return is aligned by the measured latency.");
    EXPECT_EQ(before.audio.inUse, "No hardware insert in a chain yet.");
    EXPECT_EQ(before.emptyText, "No Frequency measurement yet. Press Measure.");
    EXPECT_EQ(before.chainA.latencyText, "0 samples");
    EXPECT_EQ(before.chainA.bitsText, "");
    EXPECT_EQ(before.jobText, "");

    app->view.rate = 48000;
    sk_app::Slot& insert = hardware(0, true);
    // 960 samples at 48000 Hz are 0.02 s, shown as 20.0 ms. The level of 0.04 dB rounds to +0.0
    // and keeps its sign.
    insert.roundTripSamples = 960;
    insert.roundTripLevelDb = 0.04;
    sk_app::Reference all, two;
    all.name = "All";
    two.name = "Two";
    for (int p = 0; p < 7; ++p) all.pages[kelvane::Page(p)] = kelvane::Report();
    // Impulse is stored before Frequency on purpose: the label still reads "Frequency, Impulse",
    // so it follows the order of the pages and not that of storing. A reference with pages 0 to 6
    // shows no list at all.
    two.pages[kelvane::Page::Impulse] = kelvane::Report();
    two.pages[kelvane::Page::Frequency] = kelvane::Report();
    app->references = {all, two};
    app->selectedReference = 1;

    sk_ui::UiState s;
    app->FillState(s);
    ASSERT_EQ(s.chainA.rows.size(), 1u);
    EXPECT_EQ(s.chainA.rows[0].latencyText, "Round trip 960 samples (20.0 ms) \u00b7 return level +0.0 dB");
    EXPECT_TRUE(s.chainA.rows[0].latencyValid);
    EXPECT_EQ((Labels{s.chainA.rows[0].sendLabel, s.chainA.rows[0].returnLabel}), (Labels{"Out 3/4", "In 3"}));
    EXPECT_EQ(s.chainA.channelText, "");
    EXPECT_TRUE(s.audio.resolved);
    EXPECT_EQ(s.audio.hint,
              "Uses the interface from Audio I/O (hw:Card, ALSA, 48 kHz). The return is aligned by the measured latency.");
    EXPECT_EQ(s.audio.inUse, "In use: A: Hardware 1 (Out 3/4 \u2192 In 3)");
    ASSERT_EQ(s.references.size(), 2u);
    EXPECT_EQ(s.references[0].pages, "");
    EXPECT_EQ(s.references[1].pages, "Frequency, Impulse");
    EXPECT_TRUE(s.references[1].selected);
    EXPECT_TRUE(s.idle);
    EXPECT_FALSE(s.canExport);

    // The rate is set directly and not through the popup, so the insert still counts as measured.
    // The row turns invalid only because its round trip belongs to 48000, which is compared when
    // the state is filled.
    app->view.rate = 44100;
    app->openPanel = 4;
    sk_ui::UiState later;
    app->FillState(later);
    EXPECT_FALSE(later.chainA.rows[0].latencyValid);
    EXPECT_EQ(later.chainA.rows[0].latencyText, "Sample rate changed: detect the latency again.");
    EXPECT_EQ(later.audio.hint.substr(0, 30), "4 inputs / 4 outputs available");
}

namespace {
// An interface that hangs: playRecord ignores cancel and returns only when released.
struct HangingDuplex final : kelvane::AudioDuplex {
    // Both flags are shared, so the test can read and set them after it has let go of the
    // interface and while the worker may still be inside playRecord.
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> entered = std::make_shared<std::atomic<bool>>(false);
    void playRecord(const std::vector<double>& play, std::vector<double>& recording, double,
                    const kelvane::Cancel&) override {
        *entered = true;
        while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        recording.assign(play.size(), 0.0);
    }
    void playRecordStereo(const std::vector<double>& l, const std::vector<double>&, std::vector<double>& rl,
                          std::vector<double>& rr, double rate, const kelvane::Cancel& cancel) override {
        playRecord(l, rl, rate, cancel);
        rr = rl;
    }
    std::string describe() const override { return "hanging"; }
};
}  // namespace

TEST_F(WindowTest, QuittingDuringAHardwareJobThatNeverReturnsLeavesTheWorkerItsOwnJob) {
    hardware(0, true);
    auto duplex = std::make_shared<HangingDuplex>();
    // The flags are taken out before duplex is reset below. After that reset the interface is kept
    // alive through the job, as it would be in the app.
    auto release = duplex->release;
    auto entered = duplex->entered;
    auto job = std::make_shared<sk_app::MeasureJob>();
    job->kind = 2;
    job->usesHardware = true;
    job->config.sampleRate = 48000;
    job->duplex = duplex;
    app->StartJob(job);
    duplex.reset();
    // Quitting must hit the worker inside the hanging call, so the test waits up to about two
    // seconds for the flag that playRecord sets on entry.
    for (int i = 0; i < 2000 && !*entered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(*entered);
    // Quit: the app waits for the worker a while, then lets it go with the job it holds.
    window.reset();
    app->CloseWindow();
    app.reset();
    // Still unfinished, which proves that the app went away without waiting for the end. The test
    // can ask because it shares ownership of the job with whoever still holds it.
    EXPECT_FALSE(job->done);
    // The interface comes back after all; the worker finishes into its own job.
    *release = true;
    for (int i = 0; i < 5000 && !job->done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(job->done);
}

TEST_F(WindowTest, ADpfBuiltPeerFoundByTheScanLoadsIntoChainBAndIsComparedWithA) {
    const fs::path peer = fs::path(TEST_PLUGINS) / "Interop Gain DPF.vst3";
    const fs::path gain = fs::path(TEST_PLUGINS) / "KV Test Gain.vst3";
    if (!fs::exists(peer)) GTEST_SKIP() << "the DPF peer is not built (dpf-source missing): " << peer;
    if (!fs::exists(gain) || !fs::exists(STRAKEL_CLI)) GTEST_SKIP() << "test module or scan helper not built";
    // The scan looks into the user's plug-in folder, which on Linux is .vst3 under the home
    // directory. The copy is recursive because a VST3 plug-in is a folder and not a single file.
    fs::create_directories(home.root / ".vst3");
    fs::copy(peer, home.root / ".vst3" / peer.filename(), fs::copy_options::recursive);
    sk_editor::HeadlessWindowSystem editors;
    app->editorWindows = &editors;
    app->scanHelper = STRAKEL_CLI;
    app->view.rate = 48000;
    app->view.mode = 1;
    app->liveFollow = false;
    kelvane::host::PluginInfo info;
    info.modulePath = gain.string();
    ASSERT_TRUE(app->AddPlugin(0, info, nullptr, false, -1));
    // Both flags are cleared, so the idle calls during the scan start no measurement of their own.
    // A pre-test flag found set further down must then come from adding the second plug-in.
    app->preTestPending = app->livePending = false;

    app->OnAction(sk_ui::Act::Scan, 0, spot, rect, false);
    // The scan is taken in by OnIdle like a job, so it is driven the same way, with a limit of
    // 120000 passes or at least two minutes.
    for (int i = 0; i < 120000 && app->scan; ++i) {
        app->OnIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(app->scan);
    const auto found = std::find_if(app->catalog.plugins.begin(), app->catalog.plugins.end(), [](const auto& p) {
        return p.modulePath.find(".vst3/Interop Gain DPF.vst3") != std::string::npos;
    });
    ASSERT_NE(found, app->catalog.plugins.end()) << kelvane::formatNote(app->status, kelvane::Lang::English);

    // Panel 2 makes the browser add to chain B, the second side of comparison mode 1.
    app->openPanel = 2;
    app->OnAction(sk_ui::Act::AddPlugin, 0, spot, rect, false);
    ASSERT_TRUE(app->browser.open);
    // The three letters narrow the list to one row, so Return takes it without any arrow key.
    for (const char* letter : {"d", "p", "f"}) app->OnKey(iplug::IKeyPress(letter, 0), false);
    ASSERT_EQ(app->browser.rows.size(), 1u);
    app->OnKey(iplug::IKeyPress("", iplug::kVK_RETURN), false);
    ASSERT_EQ(app->chains[1].size(), 1u) << kelvane::formatNote(app->status, kelvane::Lang::English);
    EXPECT_EQ(app->chains[1][0]->info.modulePath, found->modulePath);
    EXPECT_FALSE(app->preTestPending);  // only chain A gets its Pre-Test

    app->OnAction(sk_ui::Act::Measure, 0, spot, rect, false);
    ASSERT_TRUE(app->job) << kelvane::formatNote(app->status, kelvane::Lang::English);
    ASSERT_TRUE(idleUntilFinished());
    const kelvane::Report* shown = app->ShownReport();
    ASSERT_NE(shown, nullptr) << kelvane::formatNote(app->status, kelvane::Lang::English);
    EXPECT_TRUE(shown->comparison);
    // One plot marked as a difference is enough; how many the report draws is left open.
    EXPECT_TRUE(std::any_of(shown->plots.begin(), shown->plots.end(), [](const auto& p) { return p.difference; }));
    app->chains[1].clear();  // editor windows go before their window system
    app->chains[0].clear();
}
