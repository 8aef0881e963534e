#pragma once
// Editor windows without a display, for tests: views attach with the headless platform
// type and draw offscreen. Each window leaves a record that outlives it, through which a
// test reads what the window shows and acts as the user would.
#include "sk_editor/window_system.h"

#include <memory>
#include <string>
#include <vector>

namespace sk_editor {

class HeadlessEditorWindow;

struct HeadlessWindowRecord {
    std::string title;
    double width = 0, height = 0;  // content size in points
    bool resizable = false;
    bool hasButton = false;
    bool buttonOn = false;
    bool buttonOrange = false;
    bool centered = false;
    int toFrontCalls = 0;
    bool closed = false;
    std::vector<std::pair<int, int>> sizesSet;  // every setContentSize, in order
    HeadlessEditorWindow* live = nullptr;       // null once the window is gone

    // The user drags the window to this content size (the window system tells the owner).
    void userResize(double width, double height);
    // The user clicks the close button.
    void userClose();
    // The user clicks the bypass button (it flips, then the owner hears of it).
    void userPressBypass();
};

class HeadlessWindowSystem final : public WindowSystem {
public:
    const char* platformType() const override;
    std::unique_ptr<EditorWindow> createWindow(int width, int height, bool resizable) override;
    // Every window made, in order.
    const std::vector<std::shared_ptr<HeadlessWindowRecord>>& windows() const { return windows_; }

private:
    std::vector<std::shared_ptr<HeadlessWindowRecord>> windows_;
};

}  // namespace sk_editor
