#pragma once
// The plug-in's whole link to the listening-break app: polls its status file, starts it once
// after load, asks it to restart its work block at the first transport start, sends the
// user's commands as "pausanne://" URLs, and builds the model the view draws.
#include "status.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace pausanne_link {

// The two time bases of the link. Tests install their own; the default reads the system.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual double SteadySeconds() const;  // monotonic clock, seconds
    virtual int64_t WallMs() const;        // system clock, milliseconds since the Unix epoch
};
// Installs a time source for the whole process (null: the system clocks again). The source
// must outlive its use; meant to be set before controllers are made.
void SetTimeSource(const TimeSource* source);
double SteadySeconds();
int64_t WallMs();

enum LinkState : int32_t {
    Running = 0,    // the app counts as running
    Launching = 1,  // not running, this controller opened a command URL less than 25 s ago
    Off = 2,        // not running, nothing pending
    Missing = 3,    // not running 25 s or more after a command URL: the app was not found
};

// What the view draws; a copy taken once per frame.
struct Model {
    int32_t state = Off;
    bool running = false;
    std::string phase;
    bool idle = false;
    double remainingMs = 0, totalMs = 0, breakRemainingMs = 0, bypassRemainingMs = 0;
    int32_t workMin = 0, breakMin = 0, breaksToday = 0, bypassMin = 30;
    std::string lang;
    bool autoStart = true;
    bool restartOnPlay = false;
    int32_t language = 1;        // 0 German, 1 English, 2 Spanish, 3 French, 4 Italian
    int32_t bypassMinutes = 30;  // the shown bypass length
};

// Opens "pausanne://" + command with the desktop's handler: xdg-open with the URL as its
// only argument, no shell, reaped in the background; nothing waits for it.
void OpenLink(const std::string& command);

// The user's first preferred language from LANGUAGE (first entry), LC_ALL, LC_MESSAGES,
// LANG, as a code such as "de-DE"; "C" and "POSIX" count as none; empty when none.
std::string SystemLanguage();

// Language index (0..4) of a code by its first two letters, any case; -1 for none.
int32_t LanguageIndex(const std::string& code);

class LinkController {
public:
    LinkController();

    // Main thread, from the plug-in's idle handler (at most every 0.1 s).
    void Tick();
    // "a=1;p=0": the two options. Any thread.
    std::string SaveState() const;
    // Records the launch time, then opens "start".
    void Launch(const char* command);

    // The user's commands; main thread.
    void SetBypassMinutes(int32_t minutes);
    void BreakNow();
    void ShowApp();
    void StartBypass();
    void BypassEnd();

    // Main thread, once per drawn frame.
    Model GetModel() const;
    // The bypass length the minutes field shows (takes the mutex).
    int32_t ShownBypassMinutes() const;

    // Options: read and flipped directly by the view and the plug-in object.
    std::atomic<bool> autoStart{true};
    std::atomic<bool> restartOnPlay{false};
    // Audio thread only.
    bool wasPlaying = false;
    // Set by the audio thread at a transport start, taken by Tick.
    std::atomic<bool> transportStarted{false};

    // The last status read (a copy, under the mutex); for tests and the probe.
    AppStatus Status() const;

private:
    // Sends a command by the sending rule: a command to an app that is not running starts
    // it, so the launch time is set first.
    void Send(const std::string& command);
    int32_t ShownBypassMinutesLocked(double now) const;

    double loadTime;
    mutable std::mutex mutex;
    AppStatus status;
    int32_t ownBypassMinutes = 0;
    double ownBypassTime = 0;
    std::string statusPath;
    double lastRead = -1;
    std::atomic<double> launchTime{0};
    bool autoStartDone = false;
    bool restartDone = false;
    mutable int32_t systemLanguage = -2;  // -2 not yet asked, -1 none of the five
};

}  // namespace pausanne_link
