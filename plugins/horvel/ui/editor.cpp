// Layout of the KV Horvel editor and its display update.
#include "editor.h"

#include <cmath>
#include <cstdio>

#include "Horvel.h"
#include "brand/resize_grip_control.h"
#include "horvel/clock.h"
#include "controls.h"
#include "horvel/i18n.h"
#include "horvel/parse.h"
#include "igraphics/IGraphicsEditor.h"
#include "overlay.h"

namespace horvel::ui {

using namespace iplug::igraphics;
using iplug::kNoTag;

namespace {

// Prints whole values without decimals and others with two: 50 gives "50", 49.5 gives "49.50".
// moneyText rounds to whole units, so an amount of 49.99 reads 50 there and keeps its cents here.
std::string wholeOrCents(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, v == std::trunc(v) ? "%.0f" : "%.2f", v);
    // snprintf takes the decimal sign from the C locale, which may be a comma. Replacing it gives
    // the same text under either setting.
    for (char* p = buf; *p; ++p)
        if (*p == ',') *p = '.';
    return buf;
}

// "50 €", "$50", "£50", "50 CHF".
std::string moneyText(double v, int currency) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    // The index comes from a parameter value, so it is clamped first. 0 and anything below it end
    // in the default branch with the euro sign, anything above 3 reads as CHF.
    switch (std::clamp(currency, 0, 3)) {
        case 1: return std::string("$") + buf;
        case 2: return std::string("£") + buf;
        case 3: return std::string(buf) + " CHF";
        default: return std::string(buf) + " €";
    }
}

// Rounds to whole minutes before splitting them, so the minutes cannot show as 60: 1.9999 h is
// 119.994 minutes, becomes 120 and prints "2:00". Negative hours print as "0:00".
std::string hoursText(double hours, bool withUnit) {
    const long long m = std::llround(std::max(hours, 0.0) * 60);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld:%02lld", m / 60, m % 60);
    return withUnit ? std::string(buf) + " h" : std::string(buf);
}

}  // namespace

// Nothing is built here; the controls come into being when the layout callback runs. The callback
// holds plug by reference, so the plug-in has to outlive it.
void InstallEditor(Horvel& plug) {
    GraphicsEditorConfig config;
    config.width = kEditorWidth;
    config.height = kEditorHeight;
    config.fps = 30;
    config.scale = 1.0f;
    config.layout = [&plug](IGraphics* g) { LayoutEditor(g, plug); };
    InstallGraphicsEditor(plug, std::move(config));
}

void LayoutEditor(IGraphics* g, Horvel& plug) {
    // A second call for a context that already has controls must do nothing, or every control and
    // tag would exist twice.
    if (g->NControls() > 0) return;
    g->EnableMouseOver(true);
    // Texts are looked up through T when they are drawn or formatted, so the language has to be
    // loaded before the first draw.
    i18n::Load(LanguageFile());
    g->LoadFont("Michroma", "Michroma-Regular.ttf");
    g->LoadFont("Saira", "Saira-Medium.ttf");
    // The same font file under a second face name; text that asks for either name looks alike.
    g->LoadFont("SairaMedium", "Saira-Medium.ttf");
    g->LoadFont("Rajdhani", "Rajdhani-SemiBold.ttf");

    // Covers the whole canvas and is attached first, because attach order is also drawing order:
    // everything attached later lies on top and gets the mouse first. The graphics context owns
    // the controls once they are attached.
    auto* display = new DisplayControl(IRECT(0, 0, float(g->Width()), float(g->Height())));
    g->AttachControl(display, kTagDisplay);

    auto* main = new MainButtonControl(layout::kMainButton, kTimerRunning);
    main->param = plug.GetParam(kTimerRunning);
    g->AttachControl(main, kTagMainButton, "main");
    g->AttachControl(new SettingsButtonControl(layout::kSettingsBtn, [&plug] { plug.SetSettingsOpen(true); }),
                     kTagSettingsButton, "main");
    // Hiding the earnings affects more than the display, for instance the project name control
    // below, which asks ShowEarnings too. Hence all controls are marked for redrawing, provided an
    // editor exists.
    g->AttachControl(new ClickAreaControl(layout::kEyeButton,
                                          [&plug] {
                                              plug.SetShowEarnings(!plug.ShowEarnings());
                                              if (plug.GetEditor()) plug.GetEditor()->SetAllControlsDirty();
                                          }),
                     kNoTag, "main");
    g->AttachControl(new ProjectNameControl(
                         layout::kProjectName, [&plug] { return plug.GetProjectName(); },
                         [&plug](const std::string& s) { plug.SetCustomProjectName(s); },
                         [&plug] { return !plug.ShowEarnings(); }),
                     kTagProjectName, "main");
    // Attached after the main controls so that it covers them, and before the settings controls so
    // that those stay visible and clickable on its panel.
    g->AttachControl(new OverlayControl(ToIRECT(olayout::kOverlay), plug), kTagOverlay, "overlay");

    // Ties a control to its parameter object and hands back the same pointer, so the call fits
    // inside AttachControl. The index given here must be the one given to the control's
    // constructor.
    auto bind = [&](auto* c, int param) {
        c->param = plug.GetParam(param);
        return c;
    };
    g->AttachControl(bind(new ToggleControl(olayout::kToggleTransport, kCountOnTransport), kCountOnTransport), kNoTag,
                     "settings");
    g->AttachControl(bind(new ToggleControl(olayout::kToggleAudio, kCountOnAudio), kCountOnAudio), kNoTag, "settings");
    g->AttachControl(bind(new StepperControl(
                              olayout::kIdleStepper, kIdlePause, 1, 5,
                              [](double v) { return std::to_string(std::llround(v)); }, ui::ParseNumber, nullptr, 1),
                          kIdlePause),
                     kNoTag, "settings");
    g->AttachControl(bind(new ToggleControl(olayout::kToggleAutoName, kNameFromDaw), kNameFromDaw), kNoTag, "settings");
    // The currency is read at the time the text is made, so a newly chosen currency appears with
    // the next formatting and the stepper need not be rebuilt.
    g->AttachControl(bind(new StepperControl(
                              olayout::kRateStepper, kHourlyRate, 1, 10,
                              [&plug](double v) { return moneyText(v, int(plug.GetParam(kCurrency)->Value())); },
                              ui::ParseNumber, wholeOrCents, 0.01),
                          kHourlyRate),
                     kNoTag, "settings");
    g->AttachControl(bind(new SegmentedControl(olayout::kCurrency, kCurrency, {"€", "$", "£", "CHF"}), kCurrency), kNoTag,
                     "settings");
    g->AttachControl(bind(new ToggleControl(olayout::kToggleCountdown, kCountdown), kCountdown), kNoTag, "settings");
    // The order of the names sets the value: 0 is time, 1 is money. UpdateEditor compares with 1
    // to decide which budget applies.
    g->AttachControl(bind(new SegmentedControl(olayout::kBudgetUnit, kBudgetUnit, {"TIME", "MONEY"}), kBudgetUnit),
                     kTagBudgetUnit, "settings");
    // The value is in hours, so 1.0 / 60 is one minute. Zero or less means no budget and reads as
    // OFF.
    g->AttachControl(bind(new StepperControl(
                              olayout::kBudgetStepper, kTimeBudget, 1.0 / 60, 1,
                              [](double v) { return v <= 0 ? std::string(i18n::T("OFF")) : hoursText(v, true); },
                              ui::ParseHours, [](double v) { return hoursText(v, false); }, 1.0 / 60),
                          kTimeBudget),
                     kTagTimeBudget, "settings");
    // Shares its rectangle with the time budget above, so one of the two has to be hidden.
    // UpdateEditor checks this and calls UpdateGroups when the unit and the visible stepper
    // disagree.
    g->AttachControl(bind(new StepperControl(
                              olayout::kBudgetStepper, kMoneyBudget, 1, 100,
                              [&plug](double v) {
                                  return v <= 0 ? std::string(i18n::T("OFF"))
                                                : moneyText(v, int(plug.GetParam(kCurrency)->Value()));
                              },
                              ui::ParseNumber, wholeOrCents, 0.01),
                          kMoneyBudget),
                     kTagMoneyBudget, "settings");
    g->AttachControl(bind(new SegmentedControl(olayout::kDateFormat, kDateFormat, {"D.M.Y", "Y-M-D", "M/D/Y"}), kDateFormat),
                     kNoTag, "settings");
    g->AttachControl(new ResetControl(olayout::kResetButton, [&plug] { plug.ResetProjectTime(); }), kTagReset, "settings");
    g->AttachControl(new ClickAreaControl(layout::kShrinkButton, [&plug] { plug.SetMini(true); }), kTagShrink);
    g->AttachControl(new ClickAreaControl(layout::kMiniExpand, [&plug] { plug.SetMini(false); }), kTagExpand);

    // Parameter-bound controls start from the parameters' values.
    g->ForAllControls([&](IControl* c) {
        // Controls without a parameter report a negative index and are skipped. SetValue works on
        // the normalized range 0 to 1, not on the plain value.
        if (c->GetParamIdx() >= 0) c->SetValue(plug.GetParam(c->GetParamIdx())->GetNormalized());
    });

    g->SetScaleConstraints(0.75f, 2.0f);
    auto* grip = new ResizeGripControl(IRECT(0, 0, float(g->Width()), float(g->Height())), 22);
    g->AttachCornerResizer(grip, EUIResizerMode::Scale);

    // Comes last because the controls and tags must exist before the first tab, the settings, is
    // announced.
    plug.OverlayTabChanged(0);
}

// The display takes its rectangle from the current canvas size, so the canvas must have its new
// size before this is called.
void ApplyMiniLayout(IGraphics& g, bool mini) {
    if (auto* display = dynamic_cast<DisplayControl*>(g.GetControlWithTag(kTagDisplay))) {
        display->SetTargetAndDrawRECTs(IRECT(0, 0, float(g.Width()), float(g.Height())));
        display->OnResize();
        display->data.mini = mini;
    }
    // The two areas get opposite states, so exactly one way of switching the view is on offer.
    if (auto* c = g.GetControlWithTag(kTagShrink)) c->Hide(mini);
    if (auto* c = g.GetControlWithTag(kTagExpand)) c->Hide(!mini);
    g.ForAllControls([&](IControl* c) {
        // Touches just the controls with neither tag nor group. Shrink and expand have tags and
        // were dealt with above; the corner grip is spared so that the mini view can still be
        // scaled.
        if (c->GetTag() == kNoTag && c->GetGroup()[0] == '\0' && c != g.GetCornerResizer()) c->Hide(mini);
    });
}

void UpdateEditor(Horvel& plug, const DisplayState& st) {
    IGraphics* g = GetEditorGraphics(plug);
    if (!g) return;
    auto param = [&](int i) { return plug.GetParam(i)->Value(); };
    if (auto* reset = dynamic_cast<ResetControl*>(g->GetControlWithTag(kTagReset)); reset && reset->armed) {
        // Disarms a reset that was not confirmed in time. From a counter of 0, thirty calls pass
        // and the 31st disarms it, so the delay depends on how often this function is called.
        if (reset->counter++ >= 30) {
            reset->armed = false;
            reset->SetDirty(false);
        }
    }
    // The overlay fetches its data from the plug-in while drawing, so an open one is redrawn at
    // each update to stay current.
    if (plug.OverlayOpen())
        if (auto* o = g->GetControlWithTag(kTagOverlay)) o->SetDirty(false);
    const bool countdownOff = param(kCountdown) < 0.5;
    for (int tag : {kTagTimeBudget, kTagMoneyBudget, kTagBudgetUnit})
        if (auto* c = g->GetControlWithTag(tag); c && c->IsDisabled() != countdownOff) {
            // Reached just when the state differs, which spares a redraw at each update.
            c->SetDisabled(countdownOff);
            c->SetDirty(false);
        }
    if (auto* money = g->GetControlWithTag(kTagMoneyBudget)) {
        const bool unitMoney = int(param(kBudgetUnit)) == 1;
        if (plug.OverlayOpen() && plug.OverlayTab() == 0) {
            // Equality means the wrong state: hidden although money is chosen, or visible although
            // time is chosen.
            if (money->IsHidden() == unitMoney) plug.UpdateGroups();
        } else if (!money->IsHidden()) {
            // With the overlay closed or on another tab, a visible money stepper is left over and
            // the groups need sorting out again.
            plug.UpdateGroups();
        }
    }
    auto* display = dynamic_cast<DisplayControl*>(g->GetControlWithTag(kTagDisplay));
    if (!display) return;
    DisplayData& d = display->data;
    d.hourlyRate = param(kHourlyRate);
    d.currency = int32_t(param(kCurrency));
    d.running = param(kTimerRunning) >= 0.5;
    // With neither transport nor audio as a trigger, the timer runs by hand alone.
    d.manual = !st.settings.countOnTransport && !st.settings.countOnAudio;
    d.idleMinutes = int32_t(param(kIdlePause));
    d.overlayOpen = plug.OverlayOpen();
    d.version = "v1.3.0";
    d.showEarnings = plug.ShowEarnings();
    d.mini = plug.Mini();
    // Adding 1 to kTagShrink gives kTagExpand, so these two tags must stay neighbours in the enum.
    if (auto* area = g->GetControlWithTag(kTagShrink + (plug.Mini() ? 1 : 0))) d.sizeButtonHover = area->GetMouseIsOver();
    d.nameFromDaw = param(kNameFromDaw) >= 0.5 && !plug.CustomName();
    d.budgetSeconds = plug.BudgetSeconds();
    d.countdown = param(kCountdown) >= 0.5;
    // A money budget of 0 tells the display that the unit is time, even if an amount is still
    // stored in the parameter.
    d.moneyBudget = int(param(kBudgetUnit)) == 1 ? param(kMoneyBudget) : 0;
    {
        // The scope limits the lock to this one read; the getters below run after its release.
        std::lock_guard lock(plug.Mutex());
        d.projectSeconds = plug.ProjectTotal();
    }
    d.projectName = plug.GetProjectName();
    d.todaySeconds = plug.TodaySeconds();
    d.sessionSeconds = plug.SessionSeconds();
    d.teamLinked = !plug.TeamPath().empty();
    // For the leader the state is turned round: 0 becomes 2, 1 stays 1, 2 becomes 0. An instance
    // that is not the leader gets 3 whatever its state.
    d.status = st.leader ? 2 - st.state : 3;
    display->SetDirty(false);
}

}  // namespace horvel::ui
