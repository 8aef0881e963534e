/*
 * Measures working time from inside an audio host and keeps it as a log of entries. The audio
 * callback does no more than raise shared atomic flags when the transport runs or sound passes;
 * the idle tick turns them into time stamps, opens or closes a counted segment and books the
 * change in total into the log. The instances share one SharedState, and the one registered first
 * does the booking. The same tick then refreshes the project name, the team file, the album table
 * and the editor. Editor actions change log and names under mutex_ and mark a sync as due, so most
 * file work waits for a later tick. Saving and loading use one fixed field order that both sides
 * must keep.
 */
#include "Horvel.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>

#include "horvel/clock.h"
#include "editor.h"
#include "horvel/teamfile.h"
#include "igraphics/IGraphicsEditor.h"
#include "kv/sys.h"

using namespace horvel;
using iplug::igraphics::IGraphics;

namespace horvel {

// The function-local static is built once, on first use, and C++ makes that first call
// thread-safe. Instances in the same loaded module therefore see the same flags, stamps and
// instance list.
SharedState& Shared() {
    static SharedState s;
    return s;
}

// Hosts store this id in projects to find the plug-in again, so changing any of the four words
// would make saved projects lose it. The last two words are the codes that makeConfig uses as
// mfrID and uniqueID.
const kv::vst::Uid& classId() {
    static const kv::vst::Uid id(0x4B564876, 0x31C7E2A9, uint32_t(iplug::FourCC("Kelv")), uint32_t(iplug::FourCC("Horv")));
    return id;
}

Steinberg::IPluginFactory* createFactory() {
    using namespace kv::vst;
    using namespace Steinberg::Vst;
    auto* f = new PluginFactory(makeFactoryInfo("Kelvane Audio", "https://kelvane.audio", "support@kelvane.audio"));
    f->registerClass(makeClassInfo(classId(), kVstAudioEffectClass, "KV Horvel", kSimpleModeSupported, "Fx|Analyzer", "",
                                   "1.3.0", "VST 3.8.1"),
                     iplug::MakePlug<Horvel>);
    return f;
}

}  // namespace horvel

namespace {

iplug::Config makeConfig() {
    iplug::Config c;
    c.nParams = kNumParams;
    c.nPresets = 1;
    // Input-output channel pairs: mono, mono to stereo, and stereo. ProcessBlock covers the middle
    // case by repeating the last input.
    c.channelIOStr = "1-1 1-2 2-2";
    c.pluginName = c.productName = "KV Horvel";
    c.mfrName = "Kelvane Audio";
    // Packed with one byte each for the second and third number: 65536 + 768 + 0 = 66304, or
    // 0x10300. The version text in createFactory and the credit line in ExportReport carry the
    // same number and have to change with it.
    c.vendorVersion = 1 * 65536 + 3 * 256 + 0;
    c.uniqueID = iplug::FourCC("Horv");
    c.mfrID = iplug::FourCC("Kelv");
    c.latency = 0;
    c.plugDoesChunks = true;
    c.plugType = iplug::kEffect;
    c.plugHasUI = true;
    c.plugWidth = c.plugMinWidth = c.plugMaxWidth = kEditorWidth;
    c.plugHeight = c.plugMinHeight = c.plugMaxHeight = kEditorHeight;
    c.plugHostResize = false;
    c.bundleID = "audio.kelvane.horvel";
    c.appGroupID = "audio.kelvane.shared";
    return c;
}

// Zero stands for "nothing read", so a short read, a device that does not open and a genuine zero
// all take the fallback, which mixes the time in seconds with a stack address.
uint32_t randomId() {
    uint32_t v = 0;
    if (std::FILE* f = std::fopen("/dev/urandom", "rb")) {
        if (std::fread(&v, sizeof v, 1, f) != 1) v = 0;
        std::fclose(f);
    }
    if (!v) v = uint32_t(std::time(nullptr)) ^ uint32_t(reinterpret_cast<uintptr_t>(&v));
    return v;
}

// An unset variable and an empty one both give an empty string, so callers need one test, and
// std::string is never built from a null pointer.
std::string envText(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

// Every character a file name may not hold on some system becomes a hyphen.
std::string safeFileName(std::string name) {
    // Works byte by byte: "A/B: mix" becomes "A-B- mix". Bytes of multi-byte UTF-8 characters are
    // all 0x80 or above, so they match nothing in the list and stay intact.
    for (char& c : name)
        if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '-';
    return name;
}

// The size test comes first because s.size() - tail.size() would wrap around for a shorter s. The
// comparison is case-sensitive.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// stat follows symbolic links, so a link to a plain file passes, while folders, devices and pipes
// do not. Reading a pipe could block the caller for good.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Declares the parameters, all closed to automation, then sets up services, names and the editor.
// Parameters come first because later steps and the tick read them through Param.
Horvel::Horvel(const iplug::InstanceInfo& info) : IPlugVST3(info, makeConfig()) {
    GetParam(kTimerRunning)->InitBool("Timer running", true, "", iplug::IParam::kFlagCannotAutomate, "", "Paused", "Running");
    GetParam(kCountOnTransport)->InitBool("Count on transport", true, "", iplug::IParam::kFlagCannotAutomate, "", "Off", "On");
    GetParam(kCountOnAudio)->InitBool("Count on audio", true, "", iplug::IParam::kFlagCannotAutomate, "", "Off", "On");
    GetParam(kHourlyRate)->InitDouble("Hourly rate", 50, 0, 1000, 1, "", iplug::IParam::kFlagCannotAutomate);
    GetParam(kCurrency)->InitEnum("Currency", 0, {"EUR", "USD", "GBP", "CHF"}, iplug::IParam::kFlagCannotAutomate);
    GetParam(kIdlePause)->InitInt("Idle pause", 5, 1, 60, "min", iplug::IParam::kFlagCannotAutomate);
    GetParam(kNameFromDaw)->InitBool("Project name from DAW", true, "", iplug::IParam::kFlagCannotAutomate, "", "Off", "On");
    // Held in hours with a step of one minute, 1/60 h. BudgetSeconds multiplies by 3600, so 1.5
    // means 5400 seconds.
    GetParam(kTimeBudget)->InitDouble("Time budget", 0, 0, 1000, 1.0 / 60.0, "h", iplug::IParam::kFlagCannotAutomate);
    GetParam(kTimeBudget)->SetDisplayPrecision(2);
    GetParam(kDateFormat)->InitEnum("Date format", 0, {"DD.MM.YYYY", "YYYY-MM-DD", "MM/DD/YYYY"},
                                    iplug::IParam::kFlagCannotAutomate);
    GetParam(kCountdown)->InitBool("Countdown mode", false, "", iplug::IParam::kFlagCannotAutomate, "", "Off", "On");
    GetParam(kBudgetUnit)->InitEnum("Budget unit", 0, {"Time", "Money"}, iplug::IParam::kFlagCannotAutomate);
    GetParam(kMoneyBudget)->InitDouble("Money budget", 0, 0, 1000000, 1, "", iplug::IParam::kFlagCannotAutomate);

    const Services services = CurrentServices();
    album_ = services.makeAlbumLink();
    reports_ = services.reports;

    userFolder_ = UserFolder();
    // An empty folder means there is nowhere to keep the last album; LinkAlbum makes the same test
    // before saving.
    if (!userFolder_.empty()) lastAlbumPath_ = reports_->LoadLastAlbum(userFolder_);
    i18n::Load(LanguageFile());

    char id[16];
    // Zero padding fixes the prefix at eight hex digits, which with the terminator takes nine of
    // the 16 bytes.
    std::snprintf(id, sizeof id, "%08x", randomId());
    log_.idPrefix = id;

    // Tries two variable names and ends with a fixed word, so person_ is not empty at the start. A
    // loaded state replaces it if it holds a name.
    person_ = envText("USER");
    if (person_.empty()) person_ = envText("USERNAME");
    if (person_.empty()) person_ = "Me";

    // Kept as a replaceable function object; PollProjectName accepts an empty one and then works
    // with an empty title.
    windowTitle = [] { return GetHostMainWindowTitle(); };

    {
        // The order of registration decides who leads: IsLeader looks at the front of the list, so
        // an instance added at the back takes over only once those before it are gone.
        SharedState& s = Shared();
        std::lock_guard lock(s.mutex);
        s.instances.push_back(this);
    }
    ui::InstallEditor(*this);
}

// Leaving the list hands the lead to the next instance, which notices at its next tick. The lock
// is needed because other instances read the list in IsLeader.
Horvel::~Horvel() {
    SharedState& s = Shared();
    std::lock_guard lock(s.mutex);
    std::erase(s.instances, this);
}

// ---- counting

ClockSettings Horvel::CurrentSettings() const {
    ClockSettings c;
    c.countOnTransport = Param(kCountOnTransport) >= 0.5;
    c.countOnAudio = Param(kCountOnAudio) >= 0.5;
    // Whole minutes, at least one: 5.9 is cut to 5 and gives 300 seconds, and 0 would give 60.
    c.idleSeconds = std::max(1.0, std::trunc(Param(kIdlePause))) * 60.0;
    return c;
}

bool Horvel::IsLeader() const {
    SharedState& s = Shared();
    std::lock_guard lock(s.mutex);
    return !s.instances.empty() && s.instances.front() == this;
}

// Takes no lock itself, so the caller must hold mutex_, as FillOverlayModel does. An entry whose
// end lies before its start adds nothing: with 100 seconds before the log, entries 0 to 600 and
// 900 to 800 give 700.
double Horvel::ProjectTotal() const {
    double total = timeBeforeLog_;
    for (const LogEntry& e : log_.entries)
        if (!e.deleted) total += std::max(0.0, e.end - e.start);
    return total;
}

// Passes audio through and looks for activity on the way. It takes no lock, allocates nothing and
// reads no clock; it leaves two flags behind, and OnIdle gives them a time.
void Horvel::ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) {
    const int nIn = NInChansConnected(), nOut = NOutChansConnected();
    bool audible = false;
    if (nIn <= 0) {
        for (int c = 0; c < nOut; ++c) std::fill(outputs[c], outputs[c] + nFrames, 0.0);
    } else {
        // The loudest sample of all inputs decides. A NaN sample does not count, because std::max
        // keeps its first argument when the comparison is false.
        double peak = 0;
        for (int c = 0; c < nIn; ++c)
            for (int i = 0; i < nFrames; ++i) peak = std::max(peak, std::fabs(inputs[c][i]));
        audible = peak > kAudibleThreshold;
        for (int c = 0; c < nOut; ++c) {
            // Outputs beyond the last input repeat it: with one input and two outputs, both
            // indexes give min(c, 0) = 0.
            const iplug::sample* src = inputs[std::min(c, nIn - 1)];
            // Hosts may pass the same buffer for input and output. The data is then already in
            // place, and std::copy does not allow a destination that starts inside its source
            // range.
            if (outputs[c] != src) std::copy(src, src + nFrames, outputs[c]);
        }
    }
    SharedState& s = Shared();
    // Writes true but never false, so a quiet block cannot wipe out what an earlier block or
    // another instance saw. Relaxed order is enough because no other data is published through the
    // flags.
    if (GetTransportIsRunning()) s.transportSeen.store(true, std::memory_order_relaxed);
    if (audible) s.audioSeen.store(true, std::memory_order_relaxed);
}

// Order matters here: editor size, then activity stamps, then the clock under mutex_, and the
// slower syncs after the lock is released. The audio callback is not involved in any of it.
void Horvel::OnIdle() {
    IGraphics* g = iplug::igraphics::GetEditorGraphics(*this);
    if (g) {
        const int vw = mini_ ? kMiniWidth : kEditorWidth, vh = mini_ ? kMiniHeight : kEditorHeight;
        // Set by UnserializeState when a project loads while the editor is open. Zero means
        // nothing is waiting, so the new scale is applied once.
        if (pendingScale_ > 0) {
            g->Resize(vw, vh, pendingScale_, true);
            pendingScale_ = 0;
        }
        if (g->Width() != vw || g->Height() != vh) UpdateGroups();
    }

    const double now = clock::Steady();
    // Activity the audio threads saw since the last tick happened by now: stamped on every
    // call, so the stamp is late by at most one idle period of the host.
    SharedState& s = Shared();
    const int64_t stamp = int64_t(now * 1e6);
    // exchange reads and clears in a single step, so a flag raised at the same moment is kept for
    // the next call. Whichever instance ticks first takes the flag, but the stamp is shared, so
    // the leader still sees the activity.
    if (s.transportSeen.exchange(false, std::memory_order_relaxed)) s.lastTransportMicros.store(stamp, std::memory_order_relaxed);
    if (s.audioSeen.exchange(false, std::memory_order_relaxed)) s.lastAudioMicros.store(stamp, std::memory_order_relaxed);
    // From here on the tick runs at most ten times a second, however often the host calls.
    if (now - lastIdle_ < 0.1) return;
    lastIdle_ = now;

    const ClockSettings settings = CurrentSettings();
    // Turns a stamp into seconds: 2500000 becomes 2.5. A negative stamp means that no activity was
    // ever seen and gives -1.
    auto read = [](const std::atomic<int64_t>& a) {
        const int64_t v = a.load(std::memory_order_relaxed);
        return v < 0 ? -1.0 : double(v) * 1e-6;
    };
    // Ends up as the latest activity among the sources switched on: transport at 10.0 and audio at
    // 12.5 give 12.5 with both on, and 10.0 with audio off. It stays -1 if there was none.
    double h = -1;
    if (settings.countOnTransport) {
        h = std::max(-1.0, read(s.lastTransportMicros));
        if (settings.countOnAudio) h = std::max(h, read(s.lastAudioMicros));
    } else if (settings.countOnAudio) {
        h = std::max(h, read(s.lastAudioMicros));
    }
    // Asked before mutex_ is taken, so the shared mutex and the instance mutex are not held
    // together.
    const bool leader = IsLeader();

    int state = kClockOff;
    {
        std::lock_guard lock(mutex_);
        const bool on = Param(kTimerRunning) >= 0.5;
        // Moves the open segment into countedSeconds_. The caller chooses where it ends: at now
        // when counting is stopped, or at segmentEnd_ when activity ran out.
        auto close = [&](double until) {
            countedSeconds_ += std::max(0.0, until - segmentStart_);
            segmentOpen_ = false;
        };
        // Pausing by hand books up to this moment, so the seconds since the last activity stay
        // counted, unlike after an idle timeout.
        if (on != running_) {
            if (!on && segmentOpen_) close(now);
            running_ = on;
        }
        // An instance that does not lead keeps moving notBefore_ up to now. If it becomes leader
        // later, activity stamped before that point fails the test h > notBefore_, so time the
        // former leader booked is not booked again.
        if (!leader) {
            if (segmentOpen_) close(now);
            notBefore_ = now;
        } else if (on && (settings.countOnTransport || settings.countOnAudio)) {
            // With an idle pause of 300 seconds and the last activity at 100, the clock is still
            // active at 400 and no longer at 400.1.
            const bool active = h >= 0 && h > notBefore_ && now - h <= settings.idleSeconds;
            if (active) {
                if (!segmentOpen_) {
                    segmentOpen_ = true;
                    // The segment starts at the activity, not at the tick that noticed it, so the
                    // delay of the tick is not lost.
                    segmentStart_ = std::max(h, notBefore_);
                    segmentEnd_ = segmentStart_;
                }
                segmentEnd_ = std::max(h, segmentEnd_);
            } else if (segmentOpen_) {
                // The idle wait after the last activity is taken back.
                close(segmentEnd_);
            }
        } else if (on) {
            // With both activity sources switched off, a running timer counts all time, with no
            // idle limit.
            if (!segmentOpen_) {
                segmentOpen_ = true;
                segmentStart_ = now;
            }
            segmentEnd_ = now;
        }
        // The open segment is included, so the log grows with each tick instead of jumping at the
        // close. The total can also fall: activity from 0 to 600 with a 300-second pause runs up
        // to about 900, then closes at 600, and a delta near -300 is booked.
        const double total = countedSeconds_ + (segmentOpen_ ? std::max(0.0, now - segmentStart_) : 0.0);
        const double delta = total - lastTotal_;
        lastTotal_ = total;
        if (delta != 0 && leader) {  // NaN counts as a change
            log_.AddDelta(delta, clock::Wall(), person_);
            // The clamp matters after a reset or a load has set the session to zero: an idle wait
            // taken back afterwards could otherwise push it below.
            sessionSeconds_ = std::max(0.0, sessionSeconds_ + delta);
        }
        // For a running timer, 1 means waiting for activity and 2 means a segment is open.
        state = on ? 1 + int(segmentOpen_) : kClockOff;
    }

    // These calls take mutex_ themselves, so they come after the block above has released it. The
    // name goes first so that both syncs already use it.
    PollProjectName(now);
    SyncTeam(now);
    SyncAlbum(now);
    if (message_ && now > messageExpiry_) message_ = nullptr;
    UpdateUI(state, leader, settings);
}

void Horvel::UpdateUI(int state, bool leader, const ClockSettings& settings) {
    display_.state = state;
    display_.leader = leader;
    display_.settings = settings;
    ++display_.updates;
    ui::UpdateEditor(*this, display_);
}

// The budget unit decides which of the two budget fields is visible, so a parameter change has to
// refresh the groups.
void Horvel::OnParamChangeUI(int, iplug::EParamSource) {
    if (GetEditor()) UpdateGroups();
}

// ---- small operations

void Horvel::ShowMessage(const char* key) {
    // Keeps the pointer, not a copy, so the text must outlive the display time; callers here pass
    // string literals. OnIdle clears it once four seconds have passed.
    message_ = key;
    messageExpiry_ = clock::Steady() + 4.0;
}

// Like the getters below, returns a copy made under the lock, so the caller can use it while the
// tick goes on changing the original.
std::string Horvel::GetProjectName() const {
    std::lock_guard lock(mutex_);
    return projectName_;
}
std::string Horvel::TeamStatus() const {
    std::lock_guard lock(mutex_);
    return teamStatus_;
}
std::string Horvel::TeamPath() const {
    std::lock_guard lock(mutex_);
    return teamPath_;
}
std::string Horvel::Person() const {
    std::lock_guard lock(mutex_);
    return person_;
}
WorkLog Horvel::LogCopy() const {
    std::lock_guard lock(mutex_);
    return log_;
}
double Horvel::TimeBeforeLog() const {
    std::lock_guard lock(mutex_);
    return timeBeforeLog_;
}
double Horvel::TodaySeconds() const {
    const std::string today = WorkLog::LocalDate(clock::Wall());
    std::lock_guard lock(mutex_);
    return log_.SecondsOn(today, person_);
}
double Horvel::SessionSeconds() const {
    std::lock_guard lock(mutex_);
    return sessionSeconds_;
}

// With a team file linked, entries stay and are marked deleted with a time; without one, the list
// is emptied. countedSeconds_ and lastTotal_ are left alone, because only their change is booked,
// so old time does not return at the next tick.
void Horvel::ResetProjectTime() {
    const double now = clock::Wall();
    std::lock_guard lock(mutex_);
    if (!teamPath_.empty()) {
        // Walks a copy, so whatever SetDeleted does to log_.entries cannot invalidate the loop.
        for (const LogEntry& e : std::vector<LogEntry>(log_.entries))
            if (!e.deleted) log_.SetDeleted(e.id, true, now);
        teamSyncDue_ = true;
    } else {
        log_.entries.clear();
    }
    timeBeforeLog_ = 0;
    sessionSeconds_ = 0;
    // The entry last written to is now gone or deleted, so its id must not stay behind as the
    // current one.
    log_.currentId.clear();
}

void Horvel::SetShowEarnings(bool show) {
    showEarnings_ = show;
    if (GetEditor()) GetEditor()->SetAllControlsDirty();
}

void Horvel::SetSettingsOpen(bool open) {
    overlayOpen_ = open;
    languageMenuShown_ = false;
    message_ = nullptr;
    UpdateGroups();
}

void Horvel::CloseOverlay() {
    overlayOpen_ = false;
    languageMenuShown_ = false;
    message_ = nullptr;
    UpdateGroups();
}

void Horvel::OverlayTabChanged(int tab) {
    overlayTab_ = tab;
    message_ = nullptr;
    UpdateGroups();
}

void Horvel::LanguageMenuShown(bool shown) {
    languageMenuShown_ = shown;
    UpdateGroups();
}

void Horvel::SetLanguage(int language) {
    i18n::Choose(language, LanguageFile());
    if (GetEditor()) GetEditor()->SetAllControlsDirty();
}

void Horvel::SetMini(bool mini) {
    if (mini) {
        mini_ = true;
        // The small view has no room for the overlay. Leaving it does not bring the overlay back,
        // because the flag is cleared rather than remembered.
        overlayOpen_ = false;
    } else {
        mini_ = false;
    }
    UpdateGroups();
}

// Works out all visibility afresh from the flags and the budget unit, so callers change a flag
// first and then call this. Without an editor it does nothing, and the flags keep their values.
void Horvel::UpdateGroups() {
    IGraphics* g = iplug::igraphics::GetEditorGraphics(*this);
    if (!g) return;
    const bool overlayShown = overlayOpen_ && !mini_;
    const bool settingsShown = overlayShown && overlayTab_ == 0 && !languageMenuShown_;
    const int unit = int(Param(kBudgetUnit));
    g->ForControlInGroup("main", [&](auto* c) { c->Hide(mini_ || overlayShown); });
    g->ForControlInGroup("overlay", [&](auto* c) { c->Hide(!overlayShown); });
    g->ForControlInGroup("settings", [&](auto* c) { c->Hide(!settingsShown); });
    // Comes after the group calls so that it has the last word: unit 1 shows the money field, the
    // other unit the time field, and neither shows outside the settings tab.
    if (auto* c = g->GetControlWithTag(ui::kTagTimeBudget)) c->Hide(unit == 1 || !settingsShown);
    if (auto* c = g->GetControlWithTag(ui::kTagMoneyBudget)) c->Hide(!settingsShown || unit != 1);
    ApplyMiniLayout();
    g->SetAllControlsDirty();
}

void Horvel::ApplyMiniLayout() {
    IGraphics* g = iplug::igraphics::GetEditorGraphics(*this);
    if (!g) return;
    const int vw = mini_ ? kMiniWidth : kEditorWidth, vh = mini_ ? kMiniHeight : kEditorHeight;
    // Keeps the current draw scale and changes the base size alone. OnIdle compares the same sizes
    // and calls UpdateGroups on a mismatch, so both places must choose them alike.
    if (g->Width() != vw || g->Height() != vh) g->Resize(vw, vh, g->GetDrawScale(), true);
    ui::ApplyMiniLayout(*g, mini_);
}

// ---- project name

HostKind Horvel::HostKindNow() const { return HostKindFromHostId(int(GetHost())); }

// While the option stays on, a typed name stops the polling. Switching it off clears
// nameFromHostLast_, and the first poll after switching it on again drops customName_, so the
// host's title takes over.
void Horvel::PollProjectName(double now) {
    const bool on = Param(kNameFromDaw) >= 0.5;
    if (!on) {
        nameFromHostLast_ = false;
        return;
    }
    if (nameFromHostLast_ && customName_) return;
    if (!nameFromHostLast_) customName_ = false;
    nameFromHostLast_ = true;
    if (now - lastNamePoll_ < 2.0) return;
    lastNamePoll_ = now;
    const std::string name = ProjectNameFromTitle(windowTitle ? windowTitle() : std::string(), HostKindNow());
    // A title that yields no name keeps the last one instead of blanking it.
    if (name.empty()) return;
    std::lock_guard lock(mutex_);
    projectName_ = name;
}

// Clearing the field gives up the custom name, and moving lastNamePoll_ back cuts the two-second
// wait short, so the host's name can return soon.
void Horvel::SetCustomProjectName(const std::string& text) {
    const std::string name = TrimName(text);
    {
        std::lock_guard lock(mutex_);
        projectName_ = name;
    }
    customName_ = !name.empty();
    lastNamePoll_ = -1;
    teamSyncDue_ = true;
}

// ---- team file

void Horvel::SyncTeam(double now) {
    // The path is copied under a short lock, so an instance without a team file leaves here with
    // no further work.
    std::string path;
    {
        std::lock_guard lock(mutex_);
        path = teamPath_;
    }
    if (path.empty()) return;
    // A due sync skips the five-second wait. The due mark is cleared before the attempt, so a
    // folder that is unavailable is tried again after five seconds and not on every tick.
    if (!teamSyncDue_ && now - lastTeamSync_ < 5.0) return;
    teamSyncDue_ = false;
    lastTeamSync_ = now;
    // Held throughout the file work because Sync gets log_ and projectName_ directly. Editor calls
    // wait meanwhile, but ProcessBlock does not use this mutex.
    std::lock_guard lock(mutex_);
    bool changed = false;
    const bool ok = teamfile::Sync(path, log_, projectName_, changed);
    const std::string time = WorkLog::LocalTime(clock::Wall());
    const char* format =
        i18n::T(ok ? "Synced %s" : "Cannot write the team file (%s) - is the folder available?");
    std::string status;
    // The placeholder is replaced by hand, so a translated text is never run as a printf format;
    // any other percent sign is copied as it stands. "Synced %s" with the time text "14:05" gives
    // "Synced 14:05".
    for (const char* c = format; *c; ++c) {
        if (c[0] == '%' && c[1] == 's') {
            status += time;
            ++c;
        } else {
            status += *c;
        }
    }
    if (status.size() > 255) {
        // Cutting at 255 bytes can split a UTF-8 character, so trailing continuation bytes go
        // first and then their lead byte. If the cut falls after the C3 of "é" (C3 A9), that C3 is
        // removed; a multi-byte character ending exactly at the limit goes as well.
        status.resize(255);
        while (!status.empty() && (static_cast<unsigned char>(status.back()) & 0xC0) == 0x80) status.pop_back();
        if (!status.empty() && static_cast<unsigned char>(status.back()) >= 0xC0) status.pop_back();
    }
    teamStatus_ = status;
}

void Horvel::TeamCreate() {
    IGraphics* g = iplug::igraphics::GetEditorGraphics(*this);
    if (!g) return;
    std::string name = GetProjectName();
    if (name.empty()) name = i18n::T("Project");
    std::string file = safeFileName(name + ".horvel"), folder;
    g->PromptForFile(file, folder, iplug::igraphics::EFileAction::Save, "horvel",
                     [this](const std::string& chosen, const std::string&) {
                         // An empty name means the dialog was cancelled, and nothing has been
                         // changed up to here.
                         if (chosen.empty()) return;
                         std::string path = endsWith(chosen, ".horvel") ? chosen : chosen + ".horvel";
                         bool ok = false;
                         {
                             std::lock_guard lock(mutex_);
                             teamPath_ = path;
                             // A file that is not ours is never replaced.
                             ok = teamfile::Check(path) == teamfile::Target::Writable &&
                                  teamfile::WriteAtomic(path, teamfile::Build(log_, projectName_));
                         }
                         ShowMessage(ok ? "TEAM FILE CREATED" : "COULD NOT CREATE THE FILE");
                         teamSyncDue_ = true;
                     });
}

void Horvel::TeamJoin() {
    IGraphics* g = iplug::igraphics::GetEditorGraphics(*this);
    if (!g) return;
    std::string file, folder;
    g->PromptForFile(file, folder, iplug::igraphics::EFileAction::Open, "horvel",
                     [this](const std::string& chosen, const std::string&) {
                         if (chosen.empty()) return;
                         std::string text;
                         // rfind with position 0 tests the beginning of the text alone. A file
                         // that cannot be read or starts differently leaves the present link
                         // untouched.
                         if (!teamfile::ReadWhole(chosen, text) || text.rfind("HORVEL-TEAM", 0) != 0) {
                             ShowMessage("THIS IS NOT A HORVEL TEAM FILE");
                             return;
                         }
                         {
                             std::lock_guard lock(mutex_);
                             teamPath_ = chosen;
                             // The name in the file fills an empty project name but does not
                             // replace one already set.
                             if (projectName_.empty()) projectName_ = teamfile::ProjectOf(text);
                         }
                         ShowMessage("JOINED THE TEAM FILE");
                         teamSyncDue_ = true;
                     });
}

// With an empty path SyncTeam returns early, which is all that stops the syncing; entries and file
// are not touched.
void Horvel::TeamUnlink() {
    {
        std::lock_guard lock(mutex_);
        teamPath_.clear();
        teamStatus_.clear();
    }
    ShowMessage("UNLINKED - THE LOG STAYS AS IT IS");
}

// ---- log edits

void Horvel::EditLogEntry(const std::string& id, int field, const std::string& text) {
    // The field number picks the column: 1 person, 2 start, 3 end, 5 comment. Start and end arrive
    // as typed text and are checked before anything in the entry changes.
    const double now = clock::Wall();
    std::lock_guard lock(mutex_);
    LogEntry* e = log_.Find(id);
    if (!e) return;
    teamSyncDue_ = true;
    if (field == 1) {
        log_.SetUser(id, TrimName(text), now);
    } else if (field == 5) {
        // Written straight through the pointer, so the modification time has to be set here too.
        e->comment = text;
        e->modified = now;
    } else if (field == 2 || field == 3) {
        const std::string t = TrimName(text);
        int hour = -1, minute = -1;
        char tail = 0;
        (void)tail;
        // Reads "%d:%d": digits, a colon, digits; whatever follows the minutes is ignored.
        auto readInt = [](const std::string& s, size_t& i, int& out) {
            size_t j = i;
            bool neg = false;
            if (j < s.size() && (s[j] == '-' || s[j] == '+')) neg = s[j++] == '-';
            const size_t digits = j;
            // The loop below stops once v reaches 100000, so v is at most 999999 and fits an int
            // however many digits are typed. Digits left over stand where the colon should be,
            // which turns down an overlong hour.
            long v = 0;
            while (j < s.size() && s[j] >= '0' && s[j] <= '9' && v < 100000) v = v * 10 + (s[j++] - '0');
            if (j == digits) return false;
            out = int(neg ? -v : v);
            i = j;
            return true;
        };
        // "9:05 pm" reads as hour 9, minute 5, with the rest ignored. "9 :05" fails because the
        // colon must follow the hour directly, and "-1:30" parses but falls to the range check.
        size_t i = 0;
        while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
        bool ok = readInt(t, i, hour) && i < t.size() && t[i] == ':';
        if (ok) {
            ++i;
            while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
            ok = readInt(t, i, minute);
        }
        ok = ok && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
        double when = -1;
        if (ok) {
            // The entry's own start or end supplies the date, so an edit moves the time within
            // that day. Typing 00:10 for an end at 23:50 means shortly after midnight of the same
            // day, not of the next.
            const std::time_t base = std::time_t(std::llround(field == 2 ? e->start : e->end));
            std::tm tm{};
            ok = localtime_r(&base, &tm) != nullptr;
            if (ok) {
                tm.tm_hour = hour;
                tm.tm_min = minute;
                tm.tm_sec = 0;
                // Lets mktime work out daylight saving for the new time. Keeping the old flag
                // could shift the result by an hour on a day when the clocks change.
                tm.tm_isdst = -1;
                const std::time_t made = std::mktime(&tm);
                // mktime reports failure as -1, so the test also turns down times before 1970.
                ok = made >= 0;
                when = double(made);
            }
        }
        if (!ok) {
            ShowMessage("PLEASE ENTER A TIME LIKE 14:30");
            return;
        }
        const bool set = field == 2 ? log_.SetStart(id, when, now) : log_.SetEnd(id, when, now);
        if (!set) ShowMessage("START MUST BE BEFORE END");
    }
}

// One action both deletes and restores. The entry stays in the log, and FillOverlayModel leaves it
// out unless deleted rows are wanted.
void Horvel::ToggleLogEntryDeleted(const std::string& id) {
    std::lock_guard lock(mutex_);
    if (const LogEntry* e = log_.Find(id)) log_.SetDeleted(id, !e->deleted, clock::Wall());
    teamSyncDue_ = true;
}

// Starts with a one-hour entry ending now, with an empty comment, which the user then corrects
// through EditLogEntry.
void Horvel::AddLogEntry() {
    const double now = clock::Wall();
    {
        std::lock_guard lock(mutex_);
        log_.AddManual(person_, now - 3600, now, "", now);
    }
    ShowMessage("ENTRY ADDED - CLICK START, END OR COMMENT TO EDIT");
    teamSyncDue_ = true;
}

// Dropping the current id lets go of the entry in progress, which was made under the former name.
void Horvel::SetUserName(const std::string& name) {
    std::lock_guard lock(mutex_);
    person_ = TrimName(name);
    log_.currentId.clear();
}

// ---- album

double Horvel::BudgetSeconds() const {
    // Zero means no budget: either countdown is off or a money budget cannot be converted. A
    // budget of 500 at 50 an hour gives 10 hours, or 36000 seconds.
    if (Param(kCountdown) < 0.5) return 0;
    if (int(Param(kBudgetUnit)) == 1) {
        const double money = Param(kMoneyBudget), rate = Param(kHourlyRate);
        return money > 0 && rate > 0 ? money / rate * 3600.0 : 0;
    }
    return Param(kTimeBudget) * 3600.0;
}

// The result indexes the currency code and symbol tables in ExportReport, so it is held to the
// four choices of the parameter.
int Horvel::Currency() const { return std::clamp(int(Param(kCurrency)), 0, 3); }

void Horvel::SyncAlbum(double now) {
    // Copies what the album needs under mutex_ and calls Tick after releasing it, so table work
    // does not hold up users of the log. Hand-overs are at least a second apart unless
    // lastAlbumHandOver_ has been set back.
    if (album_->TablePath().empty()) return;
    if (now - lastAlbumHandOver_ < 1.0) return;
    lastAlbumHandOver_ = now;
    album::SongInput in;
    {
        std::lock_guard lock(mutex_);
        in.projectName = projectName_;
        in.logText = log_.Serialize();
        in.timeBeforeLog = timeBeforeLog_;
    }
    in.budgetSeconds = BudgetSeconds();
    in.dateFormat = int(Param(kDateFormat));
    album_->Tick(now, in);
}

void Horvel::LinkAlbum(const std::string& path, bool create, bool replace) {
    // Only outcome 0 changes the remembered album; the other outcomes end in a message. Setting
    // lastAlbumHandOver_ back lets the SyncAlbum call that follows deliver the song without
    // waiting for the next tick.
    const int outcome = album_->Connect(path, create, clock::Steady(), replace);
    switch (outcome) {
        case 0:
            lastAlbumPath_ = path;
            if (!userFolder_.empty()) reports_->SaveLastAlbum(userFolder_, path);
            lastAlbumHandOver_ = -1;
            SyncAlbum(clock::Steady());
            ShowMessage(create ? "ALBUM CREATED" : "ADDED TO THE ALBUM");
            break;
        case 1: ShowMessage("THIS TABLE WAS NOT MADE BY HORVEL"); break;
        case 3: ShowMessage("COULD NOT CREATE THE FILE"); break;
        case 4: ShowMessage("THE ALBUM DATA FILE CANNOT BE READ"); break;
        default: ShowMessage("ALBUM NOT FOUND"); break;
    }
}

void Horvel::AlbumNew() {
    IGraphics* g = iplug::igraphics::GetEditorGraphics(*this);
    if (!g) return;
    std::string file = safeFileName(std::string(i18n::T("Artist - Album")) + ".xlsx"), folder;
    g->PromptForFile(file, folder, iplug::igraphics::EFileAction::Save, "xlsx",
                     [this](const std::string& chosen, const std::string&) {
                         if (chosen.empty()) return;
                         // The save dialog asked before replacing the file chosen; a name the
                         // extension is added to is another file, which nobody was asked about.
                         const bool exact = endsWith(chosen, ".xlsx");
                         LinkAlbum(exact ? chosen : chosen + ".xlsx", true, exact);
                     });
}

void Horvel::AlbumChoose() {
    IGraphics* g = iplug::igraphics::GetEditorGraphics(*this);
    if (!g) return;
    std::string file, folder;
    g->PromptForFile(file, folder, iplug::igraphics::EFileAction::Open, "xlsx",
                     [this](const std::string& chosen, const std::string&) {
                         if (!chosen.empty()) LinkAlbum(chosen, false);
                     });
}

void Horvel::AlbumAddLast() {
    if (!lastAlbumPath_.empty()) LinkAlbum(lastAlbumPath_, false);
}

// Both tests are needed: "A.XLSX" fails the case-sensitive ending, and a folder named "x.xlsx"
// fails the file test.
bool horvel::IsOpenableTable(const std::string& path) { return endsWith(path, ".xlsx") && isRegularFile(path); }

void Horvel::AlbumOpen() {
    const std::string path = album_->TablePath();
    if (path.empty() || !iplug::igraphics::GetEditorGraphics(*this)) return;
    // The linked path can come from a loaded project: only an existing spreadsheet file is
    // handed to the desktop, never a program or a folder.
    if (!IsOpenableTable(path)) return;
    kv::sys::openWithDesktop(path);
}

void Horvel::AlbumCsv() {
    IGraphics* g = iplug::igraphics::GetEditorGraphics(*this);
    const std::string table = album_->TablePath();
    if (!g || table.empty()) return;
    const int cur = Currency();
    // Made before the dialog opens and captured by value, so the file shows the table as it was at
    // the click. The flag is true for EUR and CHF and false for USD and GBP, the same rule as the
    // semicolon setting in ExportReport.
    const std::string text = album_->Csv(int(Param(kDateFormat)), cur != 1 && cur != 2);
    std::string base = table.substr(table.find_last_of("/\\") == std::string::npos ? 0 : table.find_last_of("/\\") + 1);
    // Only the last extension goes: "Album.v2.xlsx" becomes "Album.v2" and is offered as
    // "Album.v2.csv". A name that starts with its only dot is kept whole, since cutting there
    // would leave nothing.
    if (const size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);
    std::string file = safeFileName(base + ".csv"), folder;
    g->PromptForFile(file, folder, iplug::igraphics::EFileAction::Save, "csv",
                     [this, text](const std::string& chosen, const std::string&) {
                         if (chosen.empty()) return;
                         WriteExport(endsWith(chosen, ".csv") ? chosen : chosen + ".csv", text);
                     });
}

void Horvel::AlbumUnlink() {
    album_->Unlink();
    ShowMessage("UNLINKED - THE SONG STAYS IN THE TABLE");
}

// Setting the hand-over time back makes the new title reach the table without waiting out the
// second.
void Horvel::SetAlbumSongTitle(const std::string& title) {
    album_->SetSongTitle(TrimName(title));
    lastAlbumHandOver_ = -1;
}

// ---- logo and reports

void Horvel::ChooseLogo() {
    IGraphics* g = iplug::igraphics::GetEditorGraphics(*this);
    if (!g) return;
    std::string file, folder;
    g->PromptForFile(file, folder, iplug::igraphics::EFileAction::Open, "png jpg jpeg",
                     [this](const std::string& chosen, const std::string&) {
                         if (chosen.empty()) return;
                         exportfmt::Image image;
                         // Loads into a separate image first, so a file that cannot be read leaves
                         // the previous logo and its path in place.
                         if (isRegularFile(chosen) && reports_->LoadLogo(chosen, image)) {
                             logo_ = std::move(image);
                             logoPath_ = chosen;
                             ShowMessage("LOGO ADDED TO THE PDF REPORT");
                         } else {
                             ShowMessage("COULD NOT READ THIS IMAGE (PNG OR JPG PLEASE)");
                         }
                     });
}

// Both have to go: reports use the image, while the saved state holds the path and would bring the
// logo back on loading.
void Horvel::RemoveLogo() {
    logo_ = {};
    logoPath_.clear();
}

void Horvel::WriteExport(const std::string& path, const std::string& text) {
    // Through a temporary file: a failed write never truncates what the user chose.
    ShowMessage(teamfile::WriteAtomic(path, text) ? "EXPORTED" : "EXPORT FAILED");
}

// The meaning of format depends on the target: for the clipboard 0 is plain text and anything else
// a tab-separated table; for a file 0 is PDF, 1 CSV and anything else XLSX.
void Horvel::ExportReport(int format, bool toClipboard) {
    IGraphics* g = iplug::igraphics::GetEditorGraphics(*this);
    if (!g) return;
    const int cur = Currency();
    const double created = clock::Wall();
    // Shared ownership lets the dialog's callback use the data after this function has returned,
    // without another copy of the log. The report shows the log as it was at the click, even if
    // the clock runs on during the dialog.
    auto input = std::make_shared<exportfmt::ReportInput>();
    {
        std::lock_guard lock(mutex_);
        input->log = log_;
        input->timeBeforeLog = timeBeforeLog_;
        input->projectName = projectName_;
    }
    input->hourlyRate = Param(kHourlyRate);
    input->currencyCode = kCurrencyCodes[cur];
    input->currencySymbol = kCurrencySymbols[cur];
    input->created = created;
    input->credit = "KV Horvel 1.3.0 - Kelvane Audio - https://kelvane.audio";
    input->semicolon = cur != 1 && cur != 2;
    input->budgetHours = BudgetSeconds() / 3600.0;
    input->dateFormat = int(Param(kDateFormat));
    input->logo = logo_;

    if (toClipboard) {
        std::string text;
        const bool made = reports_->Render(*input, format == 0 ? exportfmt::Format::Text : exportfmt::Format::TSV, text);
        if (made && g->SetTextInClipboard(text.c_str()))
            ShowMessage(format == 0 ? "REPORT COPIED - PASTE IT INTO AN E-MAIL" : "TABLE COPIED - PASTE IT INTO EXCEL OR NUMBERS");
        else
            ShowMessage("COPY FAILED");
        return;
    }
    const std::string ext = format == 0 ? "pdf" : format == 1 ? "csv" : "xlsx";
    std::string project = input->projectName.empty() ? i18n::T("Project") : input->projectName;
    // safeFileName runs over the whole name because the project name, or a date written as
    // MM/DD/YYYY, can contain slashes that would be taken for folders.
    std::string file = safeFileName("Horvel - " + project + " - " + WorkLog::FormatDate(created, input->dateFormat) + "." + ext);
    std::string folder;
    g->PromptForFile(file, folder, iplug::igraphics::EFileAction::Save, ext.c_str(),
                     [this, input, format, ext](const std::string& chosen, const std::string&) {
                         if (chosen.empty()) return;
                         const std::string path = endsWith(chosen, "." + ext) ? chosen : chosen + "." + ext;
                         const exportfmt::Format f = format == 1   ? exportfmt::Format::CSV
                                                     : format == 0 ? exportfmt::Format::PDF
                                                                   : exportfmt::Format::XLSX;
                         std::string bytes;
                         // A file report is rendered after a name has been chosen, so cancelling
                         // costs nothing, and a failed rendering writes no file.
                         if (!reports_->Render(*input, f, bytes)) {
                             ShowMessage("EXPORT FAILED");
                             return;
                         }
                         WriteExport(path, bytes);
                     });
}

// ---- overlay model

void Horvel::FillOverlayModel(ui::OverlayModel& m) {
    // m.showDeleted is an input set by the caller, while the fields assigned here are overwritten.
    // mutex_ is held to the end, which ProjectTotal relies on.
    auto fileNameOf = [](const std::string& path) {
        const size_t sep = path.find_last_of("/\\");
        return sep == std::string::npos ? path : path.substr(sep + 1);
    };
    std::lock_guard lock(mutex_);
    m.rows.clear();
    // Walks the log backwards, so the entry added last becomes the first row.
    for (auto it = log_.entries.rbegin(); it != log_.entries.rend(); ++it)
        if (m.showDeleted || !it->deleted) m.rows.push_back(*it);
    m.projectTotal = ProjectTotal();
    m.countdown = Param(kCountdown) >= 0.5;
    // This is the case in which BudgetSeconds returns 0 although a money budget has been entered,
    // so the overlay can tell it from having no budget.
    m.moneyBudgetWithoutRate =
        m.countdown && int(Param(kBudgetUnit)) == 1 && Param(kMoneyBudget) > 0 && Param(kHourlyRate) <= 0;
    m.userName = person_;
    m.teamLabel.clear();
    if (!teamPath_.empty()) {
        const size_t sep = teamPath_.find_last_of("/\\");
        const std::string folder = sep == std::string::npos ? std::string() : teamPath_.substr(0, sep);
        // "/mnt/band/song.horvel" is shown as "song.horvel  (band)": the second call takes the
        // last part of the folder path.
        m.teamLabel = fileNameOf(teamPath_) + "  (" + fileNameOf(folder) + ")";
    }
    m.teamStatus = teamStatus_;
    // Sums each person's entries, sorted by name through the map. timeBeforeLog_ belongs to
    // nobody, so these sums can come to less than projectTotal.
    std::map<std::string, double> people;
    for (const LogEntry& e : log_.entries)
        if (!e.deleted) people[e.person] += std::max(0.0, e.end - e.start);
    m.people.assign(people.begin(), people.end());
    m.logoName = logoPath_.empty() ? std::string() : fileNameOf(logoPath_);
    m.countingOff = Param(kCountOnTransport) < 0.5 && Param(kCountOnAudio) < 0.5;
    m.dateFormat = int(Param(kDateFormat));
    m.message = message_;
    // The album link's mutex may be taken under the instance mutex, never the reverse.
    const album::View v = album_->GetView(projectName_, lastAlbumPath_);
    m.albumName = v.name;
    m.albumFolder = v.folder;
    m.albumMessage = v.message;
    m.albumSongTitle = v.songTitle;
    m.lastAlbumName = v.lastAlbum;
    m.albumRows.clear();
    for (const auto& r : v.rows) m.albumRows.push_back({r.title, r.total, r.own});
    m.albumTotal = v.total;
}

// ---- state

bool Horvel::SerializeState(iplug::IByteChunk& chunk) const {
    // The fields have no tags, so UnserializeState must read them in exactly this order and size.
    // What mutex_ guards is copied first and written after the lock is released.
    double before;
    std::string name, logText, person, team;
    {
        std::lock_guard lock(mutex_);
        before = timeBeforeLog_;
        name = projectName_;
        logText = log_.Serialize();
        person = person_;
        team = teamPath_;
    }
    auto putStr = [&](const std::string& s) {
        // Ends the text at its first zero byte, as the reader does; without one, find returns npos
        // and substr keeps the whole string.
        const std::string cut = s.substr(0, s.find('\0'));
        chunk.PutStr(cut);
    };
    const int32_t version = 1;
    chunk.Put(&version);
    chunk.Put(&before);
    putStr(name);
    const int32_t earnings = showEarnings_ ? 1 : 0;
    chunk.Put(&earnings);
    putStr(logText);
    putStr(person);
    putStr(team);
    putStr(logoPath_);
    const int32_t custom = customName_ ? 1 : 0;
    chunk.Put(&custom);
    // Used as they are when no editor is open; an open one supplies its real size below. The three
    // values take 12 bytes, which the reader steps over as one block.
    int32_t w = mini_ ? kMiniWidth : kEditorWidth, h = mini_ ? kMiniHeight : kEditorHeight;
    float scale = GetEditorScale() > 0 ? GetEditorScale() : 1.f;
    if (IGraphics* g = iplug::igraphics::GetEditorGraphics(*this)) {
        w = g->Width();
        h = g->Height();
        scale = g->GetDrawScale();
    }
    chunk.Put(&w);
    chunk.Put(&h);
    chunk.Put(&scale);
    if (!SerializeParams(chunk)) return false;
    // Must stay last: the reader takes this block as optional, so a state that ends after the
    // parameters still loads.
    chunk.PutStr(album_->SaveState());
    return true;
}

// Returns the position after the data it used, or -1. The fields are read into locals first, so a
// refused chunk leaves log, names and paths as they were.
int Horvel::UnserializeState(const iplug::IByteChunk& chunk, int pos) {
    int32_t version = 0;
    if (pos < 0 || chunk.Get(&version, pos) < 0 || version != 1) return -1;
    pos += 4;
    // Reads a length and then that many bytes. A length of zero or less gives an empty string and
    // moves past the length field alone.
    auto getStr = [&](std::string& s) {
        int32_t n = 0;
        const int p = chunk.Get(&n, pos);
        if (p < 0) return false;
        if (n < 1) {
            s.clear();
            pos = p;
            return true;
        }
        // Added in 64 bits, because a damaged length near the int limit would overflow and slip
        // through the comparison.
        if (int64_t(p) + n > chunk.Size()) return false;
        s.assign(reinterpret_cast<const char*>(chunk.GetData()) + p, size_t(n));
        s = s.substr(0, s.find('\0'));
        pos = p + n;
        return true;
    };
    auto getInt = [&](int32_t& v) {
        const int p = chunk.Get(&v, pos);
        if (p < 0) return false;
        pos = p;
        return true;
    };
    double before = 0;
    std::string name, logText, person, team, logo;
    int32_t earnings = 0, custom = 0;
    if (chunk.Get(&before, pos) < 0) return -1;
    pos += 8;
    if (!getStr(name) || !getInt(earnings) || !getStr(logText) || !getStr(person) || !getStr(team) || !getStr(logo) ||
        !getInt(custom))
        return -1;
    const int sizeAt = pos;
    // Checks all 12 bytes of width, height and scale at once, so the read at sizeAt + 8 stays
    // inside the chunk.
    if (int64_t(sizeAt) + 12 > chunk.Size()) return -1;
    if (IGraphics* g = iplug::igraphics::GetEditorGraphics(*this)) {
        float scale = 0;
        chunk.Get(&scale, sizeAt + 8);
        // With an editor open, only the scale is taken over, and OnIdle applies it; width and
        // height follow from mini_. A value that is not finite or lies outside 0.75 to 2.0 leaves
        // the present scale alone.
        if (std::isfinite(scale) && scale >= 0.75f && scale <= 2.0f) pendingScale_ = scale;
        (void)g;
    } else {
        UnserializeEditorSize(chunk, sizeAt);
    }
    pos = sizeAt + 12;
    // Infinite, NaN and negative values all become zero, since one bad number here would spoil
    // every total built on it.
    if (!std::isfinite(before) || !(before > 0)) before = 0;
    {
        std::lock_guard lock(mutex_);
        log_.Deserialize(logText);
        timeBeforeLog_ = before;
        sessionSeconds_ = 0;
        const double now = clock::Steady();
        // Sets the baseline to the total at this moment, so the time since the last tick is not
        // booked into the log just loaded. If 120 seconds were counted so far, the next delta
        // starts from 120.
        lastTotal_ = countedSeconds_ + (segmentOpen_ ? std::max(0.0, now - segmentStart_) : 0.0);
        projectName_ = name;
        if (!person.empty()) person_ = person;
        teamPath_ = team;
    }
    showEarnings_ = earnings != 0;
    customName_ = custom != 0;
    if (!logo.empty()) {
        // The path is kept even if the image cannot be loaded, so saving the project again does
        // not lose it.
        logoPath_ = logo;
        exportfmt::Image image;
        // Only a regular file is read: the path comes from a project, which may come from anyone.
        if (isRegularFile(logo) && reports_->LoadLogo(logo, image)) logo_ = std::move(image);
        else logo_ = {};
    }
    teamSyncDue_ = true;
    const int afterParams = UnserializeParams(chunk, pos);
    std::string albumBlock;
    int end = afterParams < 0 ? chunk.Size() : afterParams;
    // Without a readable parameter block there is no known place for the album, so the whole chunk
    // counts as used. The sum is done in 64 bits for the same reason as in getStr.
    if (afterParams >= 0 && int64_t(afterParams) + 4 <= chunk.Size()) {
        int32_t n = 0;
        chunk.Get(&n, afterParams);
        if (n > 0 && int64_t(afterParams) + 4 + n <= chunk.Size()) {
            albumBlock.assign(reinterpret_cast<const char*>(chunk.GetData()) + afterParams + 4, size_t(n));
            end = afterParams + 4 + n;
        } else if (n > 0) {
            // A block claiming more than the chunk holds is damaged: no album, and the reading
            // ends at the chunk's end rather than past it (or past INT_MAX).
            end = chunk.Size();
        } else {
            // An empty block is just its four-byte length.
            end = afterParams + 4;
        }
    }
    // Called with an empty block as well, so the album link is told about each load, including one
    // without an album.
    album_->LoadState(albumBlock);
    lastAlbumHandOver_ = -1;
    return end;
}
