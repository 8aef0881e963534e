/*
 * Shows a canvas drawing in an X11 child window placed inside a window the caller supplies, and
 * turns left-button input into MouseDown and MouseDrag calls. AddToParent opens a display
 * connection of its own, on which the other X calls depend until RemoveFromParent closes it.
 * Redraw runs Draw into the canvas, copies its cairo pixels to a pixmap and makes that the window
 * background, so the X server repaints uncovered areas without a handler here. FileDescriptor
 * gives the connection to wait on, and HandleEvents drains what has arrived.
 */
#include "au/AUCanvasView.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>

namespace au {

namespace {
constexpr const char* kSansFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

struct CanvasView::X {
    Display* display = nullptr;
    Pixmap background = 0;
};

CanvasView::CanvasView(int width, int height) : x_(new X), width_(std::max(width, 1)), height_(std::max(height, 1)) {}

CanvasView::~CanvasView() { RemoveFromParent(); }

bool CanvasView::AddToParent(unsigned long parent) {
    // One window per view: a second call fails until RemoveFromParent has reset window_.
    if (window_ || !parent) return false;
    x_->display = ::XOpenDisplay(nullptr);
    if (!x_->display) return false;
    Display* d = x_->display;
    window_ = ::XCreateSimpleWindow(d, ::Window(parent), 0, 0, unsigned(width_), unsigned(height_), 0, 0, 0);
    ::XSelectInput(d, window_, ExposureMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask);
    vg_ = nvgCreateCanvas(NVG_ANTIALIAS);
    if (nvgCreateFont(vg_, "sans", kSansFile) >= 0) face_ = "sans";
    // Drawing before the window is mapped gives it its background first, so it appears with the
    // picture already in place.
    Redraw();
    ::XMapWindow(d, window_);
    ::XFlush(d);
    return true;
}

void CanvasView::RemoveFromParent() {
    // The display pointer doubles as the attached flag, which makes repeated calls, including the
    // destructor's, harmless.
    if (!x_->display) return;
    if (x_->background) ::XFreePixmap(x_->display, x_->background);
    if (window_) ::XDestroyWindow(x_->display, window_);
    ::XCloseDisplay(x_->display);
    x_->display = nullptr;
    x_->background = 0;
    window_ = 0;
    if (vg_) nvgDeleteCanvas(vg_);
    vg_ = nullptr;
}

void CanvasView::Frame(int& width, int& height) const {
    width = width_;
    height = height_;
}

// Returns -1 while detached, when there is no connection to poll.
int CanvasView::FileDescriptor() const { return x_->display ? ConnectionNumber(x_->display) : -1; }

void CanvasView::Redraw() {
    if (!x_->display || !vg_) return;
    Display* d = x_->display;
    nvgBeginFrame(vg_, float(width_), float(height_), 1.f);
    Draw(vg_, width_, height_);
    nvgEndFrame(vg_);
    auto* surface = static_cast<cairo_surface_t*>(kv::canvas::cairoSurface(vg_));
    if (!surface) return;
    // Cairo may hold pending drawing, so it must be flushed before the pixels are read directly.
    cairo_surface_flush(surface);
    const int screen = DefaultScreen(d);
    const unsigned depth = unsigned(DefaultDepth(d, screen));
    // The pixmap is made anew on each redraw because SetFrameSize may have changed the size since
    // the last one.
    if (x_->background) ::XFreePixmap(d, x_->background);
    x_->background = ::XCreatePixmap(d, window_, unsigned(width_), unsigned(height_), depth);
    // ARGB32 in memory is the 32-bit Z pixmap of a 24-bit true-colour visual.
    XImage* image = ::XCreateImage(d, DefaultVisual(d, screen), depth, ZPixmap, 0,
                                   reinterpret_cast<char*>(cairo_image_surface_get_data(surface)),
                                   unsigned(cairo_image_surface_get_width(surface)),
                                   unsigned(cairo_image_surface_get_height(surface)), 32,
                                   cairo_image_surface_get_stride(surface));
    if (image) {
        GC gc = ::XCreateGC(d, x_->background, 0, nullptr);
        ::XPutImage(d, x_->background, gc, image, 0, 0, 0, 0, unsigned(width_), unsigned(height_));
        ::XFreeGC(d, gc);
        // XDestroyImage frees the data pointer too, so it is cleared first to leave the canvas's
        // memory alone.
        image->data = nullptr;  // the canvas's
        XDestroyImage(image);
    }
    ::XSetWindowBackgroundPixmap(d, window_, x_->background);
    ::XClearWindow(d, window_);
    ::XFlush(d);
}

void CanvasView::HandleEvents() {
    if (!x_->display) return;
    Display* d = x_->display;
    // XNextEvent blocks on an empty queue, so XPending guards each call. The loop must empty the
    // queue, since events Xlib has already read no longer make the descriptor readable.
    while (::XPending(d) > 0) {
        XEvent e;
        ::XNextEvent(d, &e);
        if (e.type == ButtonPress && e.xbutton.button == Button1) {
            // Motion is reported for any held button; this flag limits drags to those begun with
            // the left one.
            pressed_ = true;
            MouseDown(e.xbutton.x, e.xbutton.y);
        } else if (e.type == MotionNotify && pressed_) {
            MouseDrag(e.xmotion.x, e.xmotion.y);
        } else if (e.type == ButtonRelease && e.xbutton.button == Button1) {
            pressed_ = false;
        }
    }
}

void CanvasView::SetFrameSize(int width, int height) {
    // X rejects windows and pixmaps with a zero side, so a request for 0 by 50 becomes 1 by 50.
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    if (x_->display) {
        ::XResizeWindow(x_->display, window_, unsigned(width_), unsigned(height_));
        Redraw();
    }
    // Sent whether or not a window exists, with the clamped size rather than the requested one.
    PostFrameChanged(width_, height_);
}

}  // namespace au
