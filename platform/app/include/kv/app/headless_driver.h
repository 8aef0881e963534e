#pragma once
// The headless driver of the window layer: windows exist offscreen, timers run on a clock
// that a test injects (or on the steady clock), and message boxes and modal dialogs are
// answered by a script that also records what was shown.
#include "kv/app/editor_host.h"
#include "kv/gfx/headless.h"
#include "swell/swell.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kv::app {

class HeadlessDriver : public swell::Driver, public EditorHost {
public:
    struct Box {
        std::string title, text;
        swell::UINT type = 0;
        int answer = 0;
    };
    // Virtual clock: time only moves when the loop waits for the next timer (tests); real
    // clock: the loop sleeps until then (screenshot runs without a display).
    explicit HeadlessDriver(bool virtualClock = true);

    // Answers for the next message boxes, in order; an empty queue answers IDOK, or IDNO
    // for a Yes/No box.
    std::deque<int> boxAnswers;
    // Runs once per modal dialog after WM_INITDIALOG; it acts through the window layer's
    // user calls (UserSelectsComboEntry, UserClicksButton, EndDialog). A dialog it leaves
    // open is cancelled.
    std::deque<std::function<void(swell::HWND)>> dialogScripts;
    // Called every time the loop is about to wait; a test can act on the app here (invoke a
    // menu command, press a key). Returns false to stop offering.
    std::function<bool()> onIdle;
    // The loop stops after this much virtual time even without a quit (guards a test
    // against an app that never quits).
    std::int64_t maxVirtualMs = 60000;
    // The screen the offscreen windows are placed on; frames and full-screen state are
    // kept in the windows themselves.
    swell::RECT screen{0, 0, 1920, 1080};

    const std::vector<Box>& boxes() const { return mBoxes; }
    // Every window's title as shown, and the dialogs that ran modally, by resource id.
    const std::vector<int>& modalDialogs() const { return mModal; }
    std::int64_t virtualMs() const { return mNow; }
    // The offscreen window of the editor shown in `window`, or null.
    kv::gfx::HeadlessWindow* editorWindow(swell::HWND window);
    // A key typed into the window: offered to the app first (Escape and Return), else the
    // default handling, which hands it to the focused view. `intoTextField` aims it at a
    // text field instead of the editor. True when someone took it.
    bool typeKey(swell::HWND window, const swell::KeyEvent& key, bool intoTextField = false);
    // Every key that reached a text field.
    const std::vector<swell::KeyEvent>& textFieldKeys() const { return mTextKeys; }

    // EditorHost
    bool attachEditor(swell::HWND window, iplug::igraphics::IGraphics& g) override;
    void detachEditor(swell::HWND window) override;
    void editorIdle(swell::HWND window) override;
    void advance(std::int64_t ms) { mNow += ms; }

    // swell::Driver
    void windowCreated(swell::HWND) override {}
    void windowDestroyed(swell::HWND window) override { mEditors.erase(window); }
    void windowChanged(swell::HWND) override {}
    void centerWindow(swell::HWND window) override;
    void frameChanged(swell::HWND window) override;
    bool screenRect(swell::HWND, swell::RECT& out) override {
        out = screen;
        return true;
    }
    void menuChanged(swell::HWND) override {}
    int messageBox(swell::HWND parent, const std::string& text, const std::string& title, swell::UINT type) override;
    void runModal(swell::HWND window) override;
    void runLoop() override;
    std::int64_t nowMs() override;

private:
    bool mVirtual;
    std::int64_t mNow = 0;
    std::int64_t mStart = 0;
    std::vector<Box> mBoxes;
    std::vector<int> mModal;
    std::map<swell::HWND, std::unique_ptr<kv::gfx::HeadlessWindow>> mEditors;
    std::vector<swell::KeyEvent> mTextKeys;
};

}  // namespace kv::app
