#pragma once
// Views of Audio Units as X11 child windows drawn with the canvas: a base that owns the
// window (on an X connection of its own, whose descriptor the host watches), draws a frame
// into the window's background so the X server repaints it without asking, and turns pointer
// events into calls; and the generic view, which serves units without a view of their own.
// Main thread only.
#include <memory>

#include "au/AudioUnit.h"
#include "kv/canvas.h"

namespace au {

class CanvasView : public AUView {
public:
    CanvasView(int width, int height);
    ~CanvasView() override;
    CanvasView(const CanvasView&) = delete;
    CanvasView& operator=(const CanvasView&) = delete;

    bool AddToParent(unsigned long parent) override;
    void RemoveFromParent() override;
    void Frame(int& width, int& height) const override;
    int FileDescriptor() const override;
    void HandleEvents() override;

    unsigned long Window() const { return window_; }
    // The canvas frames are drawn on (tests record its texts); null before AddToParent.
    NVGcontext* Canvas() const { return vg_; }
    // Draws a new frame and shows it.
    void Redraw();

protected:
    virtual void Draw(NVGcontext* vg, int width, int height) = 0;
    virtual void MouseDown(int /*x*/, int /*y*/) {}
    virtual void MouseDrag(int /*x*/, int /*y*/) {}
    // Changes the view's own frame and tells the host through the frame-change notification.
    void SetFrameSize(int width, int height);
    // The sans-serif face's name on the canvas ("" when no face could be loaded).
    const char* Face() const { return face_; }

private:
    struct X;
    std::unique_ptr<X> x_;
    NVGcontext* vg_ = nullptr;
    unsigned long window_ = 0;
    int width_, height_;
    bool pressed_ = false;
    const char* face_ = "";
};

// The generic view: one row per parameter with its name, its value and unit, and a bar the
// user drags; it follows the unit's parameter notifications. Null for a null unit.
std::unique_ptr<CanvasView> AUGenericViewCreate(AudioUnit unit);

}  // namespace au
