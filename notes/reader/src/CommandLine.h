// The reader's command line: tokens, the two headless modes and the hand-over of an interactive
// start to a running reader over a per-user Unix socket.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

class ReaderComponent;

namespace reader {

// Cut at blanks outside double quotes; a leading quote (and a closing one) is removed; blank
// tokens are dropped. trimEach trims every token first.
juce::StringArray tokens(const juce::String& commandLine, bool trimEach);

// The tokens start one of the headless modes below: "--snapshot" with at least two more tokens,
// or "--html" with exactly two.
bool isHeadless(const juce::StringArray& tokens);

// Keeps this process off every X display: JUCE opens the one DISPLAY names, or ":0" when it is
// unset, as soon as anything is drawn. Call before JUCE draws anything; it changes DISPLAY.
void keepOffDisplays();

// "--snapshot items... [--search text] out.png": renders the reader with the items loaded at
// scale 2. "--html project out.html": the notes page with CRLF line ends, no byte-order mark.
// Both write a temporary file beside the output and rename it; 0 on success, else 1 with error set.
int runSnapshot(const juce::StringArray& tokens, const juce::File& cwd, juce::String& error);
int runHtml(const juce::StringArray& tokens, const juce::File& cwd, juce::String& error);

// The command line a later start hands over: every item that is not an option made absolute
// against cwd, quoted, joined by spaces.
juce::String handOverLine(const juce::StringArray& tokens, const juce::File& cwd);

// What the running reader does with files it is given: the command line of its own start, items
// handed over by later starts (through the socket) and items that came before the window.
class Session {
public:
    ::ReaderComponent* reader = nullptr;  // the window's content; null before the window exists
    juce::StringArray pending;          // items handed over before the window existed
    juce::File cwd = juce::File::getCurrentWorkingDirectory();

    // Items not starting with "-", resolved against cwd, loaded into the reader.
    void openFiles(const juce::StringArray& items, bool append);
    // A later start's command line: added to what is shown when it comes within 3 s of the last
    // load (the reader's clock), else it replaces it. Returns true when the window should come
    // to the front.
    bool anotherInstanceStarted(const juce::String& commandLine);
};

// The socket of this user's running reader: $XDG_RUNTIME_DIR/kv-parvane-reader.sock, else a 0700
// folder /tmp/kv-parvane-reader-<uid>/ holding "socket". Empty when neither is usable.
juce::String socketPath();

// Hands a command line to the running reader. False when none listens or took it (or it is too
// big).
bool sendToRunningInstance(const juce::String& commandLine);

// Listens on the socket; each message of a process of the same user (SO_PEERCRED), at most
// kMaxMessage bytes, reaches onMessage on the message thread. Closing removes the socket file.
class InstanceListener {
public:
    static constexpr size_t kMaxMessage = 64 * 1024;
    static std::unique_ptr<InstanceListener> start(std::function<void(const juce::String&)> onMessage, juce::String& error);
    ~InstanceListener();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace reader
