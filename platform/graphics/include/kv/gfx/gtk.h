#pragma once
// The desktop window driver: shows a graphics context in a GTK3 window (or embedded in a
// host's X11 window) with real input, native pop-up menus, a text field and file dialogs.
#include "igraphics/IGraphics.h"

#include <memory>
#include <string>

namespace kv::gfx {

// Connects GTK to the display once per process. False (with a reason) when there is no
// display to connect to.
bool gtkAvailable(std::string* reason = nullptr);

// Runs pending window-system events without blocking; returns after at most maxEvents.
void gtkPump(int maxEvents = 1000);

// How many GTK main loops are running now (0 when the program runs none).
int gtkLoopDepth();

// The descriptor of GTK's connection to the X server (readable when window events wait),
// or -1 without an X11 display.
int gtkConnectionFd();

class GtkEditorWindow : public iplug::igraphics::IGraphicsPlatform {
public:
    // parentXid 0 opens a top-level window titled `title`; otherwise the editor is
    // embedded in that X11 window. Call gtkAvailable() first.
    GtkEditorWindow(iplug::igraphics::IGraphics& g, unsigned long parentXid = 0, const std::string& title = "");
    ~GtkEditorWindow() override;
    GtkEditorWindow(const GtkEditorWindow&) = delete;
    GtkEditorWindow& operator=(const GtkEditorWindow&) = delete;

    void show();
    bool isOpen() const;
    // The X11 id of the drawing surface (for synthetic input in tests), 0 before shown.
    unsigned long xid() const;
    // Size of the window's drawing area in window pixels.
    void areaSize(int& width, int& height) const;
    // Captures what the window shows now and writes it as PNG; returns its pixel size.
    bool screenshot(const std::string& path, int& width, int& height, std::string& error);
    // Sends a press and release of the first button at a point of the area through the
    // window system (used by tests and tools).
    bool simulateClick(int x, int y);
    // Types ASCII text, then Return (or Escape), through the window system's keyboard.
    bool simulateTyping(const std::string& text, bool thenReturn = true);
    // Whether the text field is showing.
    bool textEntryShown() const;
    int framesDrawn() const;
    // Closes an open pop-up menu as dismissed (the editor is closing, or a test).
    void closePopupMenu();
    // Calls fn(context) at the end of each frame tick (nullptr stops it), so that an owner's
    // periodic work can share the frame's wake-up of the loop. The call may destroy this window.
    void setFrameListener(void (*fn)(void*), void* context);

    // IGraphicsPlatform
    void RequestRedraw() override;
    void ResizeWindow(int width, int height) override;
    void ShowPopupMenu(iplug::igraphics::IPopupMenu& menu, const iplug::igraphics::IRECT& bounds) override;
    void ShowTextEntry(const iplug::igraphics::IText& text, const iplug::igraphics::IRECT& bounds,
                       const std::string& initial, int maxLength) override;
    void HideTextEntry() override;
    void PromptForFile(const std::string& fileName, const std::string& path, iplug::igraphics::EFileAction action,
                       const std::string& extensions,
                       iplug::igraphics::IFileDialogCompletionHandlerFunc done) override;
    void PromptForDirectory(const std::string& path, iplug::igraphics::IFileDialogCompletionHandlerFunc done) override;
    bool OpenURL(const std::string& url) override;
    bool GetTextFromClipboard(std::string& text) override;
    bool SetTextInClipboard(const std::string& text) override;
    void SetMouseCursor(iplug::igraphics::ECursor cursor) override;
    void ShowTooltip(const std::string& text) override;

    struct Impl;

private:
    std::unique_ptr<Impl> mImpl;
};

}  // namespace kv::gfx
