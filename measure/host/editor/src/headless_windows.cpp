/*
 * Keeps a window as plain data: the window writes its title, sizes, button state and closing into
 * a shared record, and the record's user methods change that data and then notify the owner
 * through the pointer given to setEvents. The window and the window system both own the record, so
 * it can still be read after the window is destroyed. From then on live is null, and user actions
 * return without effect.
 */
#include "sk_editor/headless_windows.h"

#include "kv/vst/support.h"

namespace sk_editor {

class HeadlessEditorWindow final : public EditorWindow {
public:
    explicit HeadlessEditorWindow(std::shared_ptr<HeadlessWindowRecord> record) : r_(std::move(record)) {
        r_->live = this;
    }
    ~HeadlessEditorWindow() override { r_->live = nullptr; }

    void setEvents(WindowEvents* events) override { events_ = events; }
    void setTitle(const std::string& title) override { r_->title = title; }
    // Like a desktop window, a size set in code is reported as a resize straight away.
    void setContentSize(int width, int height) override {
        // The record is updated before the owner hears of it. The event arrives inside this call,
        // so an owner that sets a size from its own resize handler has to guard against re-entry.
        r_->sizesSet.emplace_back(width, height);
        r_->width = width;
        r_->height = height;
        if (events_) events_->windowDidResize();
    }
    void contentSize(double& width, double& height) const override {
        width = r_->width;
        height = r_->height;
    }
    void addBypassButton() override { r_->hasButton = true; }
    bool bypassButtonOn() const override { return r_->buttonOn; }
    void showBypassButton(bool on) override {
        r_->buttonOn = on;
        r_->buttonOrange = on;
    }
    // Renders offscreen without writing a frame.
    void* viewParent() override { return nullptr; }
    void center() override { r_->centered = true; }
    void toFront() override { ++r_->toFrontCalls; }
    void close() override { r_->closed = true; }

    WindowEvents* events() const { return events_; }

private:
    std::shared_ptr<HeadlessWindowRecord> r_;
    WindowEvents* events_ = nullptr;
};

void HeadlessWindowRecord::userResize(double w, double h) {
    if (!live || closed) return;  // also for a fixed-size window: the owner must ignore it
    width = w;
    height = h;
    if (auto* e = live->events()) e->windowDidResize();
}

void HeadlessWindowRecord::userClose() {
    if (!live || closed) return;
    // The owner may destroy the window during this call, which sets live to null, so nothing here
    // touches it afterwards.
    if (auto* e = live->events()) e->windowShouldClose();
}

void HeadlessWindowRecord::userPressBypass() {
    if (!live || closed || !hasButton) return;
    // The highlight stays as it was until the owner answers the event with showBypassButton.
    buttonOn = !buttonOn;
    if (auto* e = live->events()) e->bypassPressed();
}

const char* HeadlessWindowSystem::platformType() const { return kv::vst::kPlatformTypeHeadless; }

std::unique_ptr<EditorWindow> HeadlessWindowSystem::createWindow(int width, int height, bool resizable) {
    auto record = std::make_shared<HeadlessWindowRecord>();
    record->width = width;
    record->height = height;
    record->resizable = resizable;
    windows_.push_back(record);
    return std::make_unique<HeadlessEditorWindow>(record);
}

}  // namespace sk_editor
