#pragma once
// The desktop driver of the window layer: GTK3 windows with a menu bar built from the menu
// model and its shortcuts, dialogs with their controls, message boxes, size limits from
// WM_GETMINMAXINFO, and the editor embedded through the graphics layer's GTK window.
#include "kv/app/editor_host.h"
#include "swell/swell.h"

#include <map>
#include <memory>
#include <string>

namespace kv::app {

class GtkDriver : public swell::Driver, public EditorHost {
public:
    // Connects to the display; false with the reason when there is none.
    static bool available(std::string* reason = nullptr);
    GtkDriver();
    ~GtkDriver() override;

    // What the window shows, for tests: the client area's size in pixels, the menu bar's
    // labels, and the X11 id of the editor's drawing surface (0 without one).
    bool clientSize(swell::HWND window, int& width, int& height) const;
    std::vector<std::string> menuBarLabels(swell::HWND window) const;
    unsigned long editorXid(swell::HWND window) const;
    unsigned long topXid(swell::HWND window) const;
    // Asks the window system for a new outer size, as a user dragging the border would.
    void requestWindowSize(swell::HWND window, int width, int height);
    // Runs pending events without blocking (tests).
    void pump();
    // Answers for message boxes instead of showing them (tests under a virtual display);
    // empty: boxes are shown and wait for the user.
    std::vector<int> scriptedBoxAnswers;
    struct Box {
        std::string title, text;
    };
    const std::vector<Box>& shownBoxes() const { return mBoxes; }

    // swell::Driver
    void windowCreated(swell::HWND window) override;
    void windowDestroyed(swell::HWND window) override;
    void windowChanged(swell::HWND window) override;
    void centerWindow(swell::HWND window) override;
    void menuChanged(swell::HWND window) override;
    int messageBox(swell::HWND parent, const std::string& text, const std::string& title, swell::UINT type) override;
    void runModal(swell::HWND window) override;
    void runLoop() override;
    std::int64_t nowMs() override;
    void timersChanged() override;
    void readFrame(swell::HWND window) override;
    void frameChanged(swell::HWND window) override;
    void fullScreenChanged(swell::HWND window) override;
    bool screenRect(swell::HWND window, swell::RECT& out) override;

    // EditorHost
    bool attachEditor(swell::HWND window, iplug::igraphics::IGraphics& g) override;
    void detachEditor(swell::HWND window) override;
    void editorIdle(swell::HWND window) override;

    struct Win;

private:
    void schedule();
    bool editorTicks() const;
    static int runTimers(void* driver);  // a GLib source function
    static void onEditorFrame(void* driver);
    std::map<swell::HWND, std::unique_ptr<Win>> mWins;
    unsigned mTimerSource = 0;
    std::vector<Box> mBoxes;
};

}  // namespace kv::app
