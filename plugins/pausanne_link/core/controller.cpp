/*
 * Polls a small status file for what the desktop app is doing and hands commands back as URLs.
 * Nothing answers a command directly: its effect shows only when a later Tick reads the file
 * again. The mutex guards the last status and the user's own bypass length, while options and
 * launch time are atomics. The launch time ties both directions together: a command to an app that
 * is not running sets it, Tick clears it once the status says running, and GetModel turns its age
 * into a state.
 */
#include "controller.h"

#include "kv/sys.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace pausanne_link {

// ---- time

double TimeSource::SteadySeconds() const {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return double(ns.count()) / 1e9;
}

int64_t TimeSource::WallMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {
// Built on first use, so a controller constructed during static initialisation still finds a
// working clock.
const TimeSource& systemTime() {
    static const TimeSource source;
    return source;
}
// Not owned. The release store and acquire load let a thread that sees the pointer also see the
// finished source behind it.
std::atomic<const TimeSource*> g_time{nullptr};
const TimeSource& timeSource() {
    const TimeSource* t = g_time.load(std::memory_order_acquire);
    return t ? *t : systemTime();
}
}  // namespace

void SetTimeSource(const TimeSource* source) { g_time.store(source, std::memory_order_release); }
double SteadySeconds() { return timeSource().SteadySeconds(); }
int64_t WallMs() { return timeSource().WallMs(); }

// ---- desktop and language

void OpenLink(const std::string& command) { kv::sys::openWithDesktop("pausanne://" + command); }

std::string SystemLanguage() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        std::string entry(v);
        if (std::string(name) == "LANGUAGE") entry = entry.substr(0, entry.find(':'));
        entry = entry.substr(0, entry.find_first_of(".@"));  // de_DE.UTF-8@euro -> de_DE
        // Runs after the cut, so "C.UTF-8" is skipped as "C" and the next variable gets its turn.
        if (entry.empty() || entry == "C" || entry == "POSIX") continue;
        std::replace(entry.begin(), entry.end(), '_', '-');
        return entry;
    }
    return {};
}

int32_t LanguageIndex(const std::string& code) {
    if (code.size() < 2) return -1;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    const std::string two{lower(code[0]), lower(code[1])};
    // The order must match the numbering of Model::language; "EN-gb" becomes "en" and gives 1.
    static const char* const kCodes[5] = {"de", "en", "es", "fr", "it"};
    for (int32_t i = 0; i < 5; ++i)
        if (two == kCodes[i]) return i;
    return -1;
}

// ---- controller

LinkController::LinkController() : loadTime(SteadySeconds()) {}

void LinkController::Tick() {
    const double now = SteadySeconds();
    if (now - lastRead >= 0.5) {
        lastRead = now;
        if (statusPath.empty()) statusPath = StatusFilePath();
        std::string text;
        AppStatus fresh;
        // The file is read before the lock is taken, so GetModel never waits for the disk. A
        // failed read leaves the default status, which replaces the old one.
        if (ReadSmallFile(statusPath, text)) fresh = ParseStatus(text, WallMs());
        std::lock_guard<std::mutex> lock(mutex);
        status = std::move(fresh);
    }
    bool running;
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = status.running;
    }
    // Without this, an app that started and later quit would show as Missing instead of Off.
    if (running) launchTime.exchange(0.0);
    if (!autoStartDone && now - loadTime >= 2.5) {
        // Spent even when the option is off or the app already runs, so switching the option on
        // later starts nothing.
        autoStartDone = true;
        if (!running && autoStart.load()) Launch("start");
    }
    // The exchange comes first so that later transport starts are consumed too. The first one uses
    // up the restart whatever the option says.
    if (transportStarted.exchange(false) && !restartDone) {
        restartDone = true;
        if (restartOnPlay.load()) Send("restart");
    }
}

std::string LinkController::SaveState() const {
    std::string s = "a=";
    s += autoStart.load() ? '1' : '0';
    s += ";p=";
    s += restartOnPlay.load() ? '1' : '0';
    return s;
}

void LinkController::Launch(const char* command) {
    launchTime.exchange(SteadySeconds());
    OpenLink(command);
}

void LinkController::Send(const std::string& command) {
    bool running;
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = status.running;
    }
    if (!running) launchTime.exchange(SteadySeconds());
    OpenLink(command);
}

// The caller holds the mutex. A length the user just set wins for 4 s, giving the app time to
// report it: with 45 set at second 10 and a running app reporting 30, 45 shows until second 14,
// then 30.
int32_t LinkController::ShownBypassMinutesLocked(double now) const {
    const bool recent = ownBypassMinutes > 0 && now - ownBypassTime < 4.0;
    if (status.running && !recent && status.bypassMin > 0) return status.bypassMin;
    if (ownBypassMinutes > 0) return ownBypassMinutes;
    if (status.bypassMin > 0) return status.bypassMin;
    return 30;
}

int32_t LinkController::ShownBypassMinutes() const {
    const double now = SteadySeconds();
    std::lock_guard<std::mutex> lock(mutex);
    return ShownBypassMinutesLocked(now);
}

void LinkController::SetBypassMinutes(int32_t minutes) {
    const int32_t m = std::clamp(minutes, int32_t(1), int32_t(480));
    {
        // Scoped to end before Send, which locks the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(mutex);
        ownBypassMinutes = m;
        ownBypassTime = SteadySeconds();
    }
    Send("set?bypassMin=" + std::to_string(m));
}

void LinkController::BreakNow() { Send("break"); }
void LinkController::ShowApp() { Send("show"); }
void LinkController::StartBypass() { Send("bypass?min=" + std::to_string(ShownBypassMinutes())); }
void LinkController::BypassEnd() { Send("bypassEnd"); }

AppStatus LinkController::Status() const {
    std::lock_guard<std::mutex> lock(mutex);
    return status;
}

Model LinkController::GetModel() const {
    Model m;
    {
        std::lock_guard<std::mutex> lock(mutex);
        m.running = status.running;
        m.phase = status.phase;
        m.idle = status.idle;
        m.remainingMs = status.remainingMs;
        m.totalMs = status.totalMs;
        m.breakRemainingMs = status.breakRemainingMs;
        m.bypassRemainingMs = status.bypassRemainingMs;
        m.workMin = status.workMin;
        m.breakMin = status.breakMin;
        m.breaksToday = status.breaksToday;
        m.bypassMin = status.bypassMin;
        m.lang = status.lang;
    }
    m.autoStart = autoStart.load();
    m.restartOnPlay = restartOnPlay.load();
    const double now = SteadySeconds();
    {
        std::lock_guard<std::mutex> lock(mutex);
        m.bypassMinutes = ShownBypassMinutesLocked(now);
    }
    // Zero means no launch is pending. A launch at second 100 reads as Launching before second 125
    // and as Missing from then on.
    const double launched = launchTime.load();
    if (m.running) m.state = Running;
    else if (launched > 0 && now - launched < 25.0) m.state = Launching;
    else if (launched > 0) m.state = Missing;
    else m.state = Off;
    m.language = LanguageIndex(m.lang);
    if (m.language < 0) {
        // Asked once: -1 is cached as well, so an unsupported system language is not looked up
        // again each frame.
        if (systemLanguage == -2) systemLanguage = LanguageIndex(SystemLanguage());
        m.language = systemLanguage < 0 ? 1 : systemLanguage;
    }
    return m;
}

}  // namespace pausanne_link
