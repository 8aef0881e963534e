// GTK3 window driver.
#include "kv/gfx/gtk.h"

#include "kv/canvas.h"
#include "kv/gfx/warnings.h"
#include "kv/sys.h"

#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace kv::gfx {

using namespace iplug;
using namespace iplug::igraphics;

namespace {

bool gInitialised = false;
bool gAvailable = false;

int toVK(guint keyval) {
    switch (keyval) {
        case GDK_KEY_BackSpace: return kVK_BACK;
        case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: return kVK_TAB;
        case GDK_KEY_Return: case GDK_KEY_KP_Enter: return kVK_RETURN;
        case GDK_KEY_Escape: return kVK_ESCAPE;
        case GDK_KEY_space: return kVK_SPACE;
        case GDK_KEY_Page_Up: return kVK_PRIOR;
        case GDK_KEY_Page_Down: return kVK_NEXT;
        case GDK_KEY_End: return kVK_END;
        case GDK_KEY_Home: return kVK_HOME;
        case GDK_KEY_Left: return kVK_LEFT;
        case GDK_KEY_Up: return kVK_UP;
        case GDK_KEY_Right: return kVK_RIGHT;
        case GDK_KEY_Down: return kVK_DOWN;
        case GDK_KEY_Insert: return kVK_INSERT;
        case GDK_KEY_Delete: return kVK_DELETE;
        case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: return kVK_SHIFT;
        case GDK_KEY_Control_L: case GDK_KEY_Control_R: return kVK_CONTROL;
        case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: return kVK_MENU;
        default: break;
    }
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return kVK_F1 + int(keyval - GDK_KEY_F1);
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return kVK_A + int(keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return kVK_A + int(keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return kVK_0 + int(keyval - GDK_KEY_0);
    return kVK_NONE;
}

const char* cursorName(ECursor c) {
    switch (c) {
        case ECursor::IBEAM: return "text";
        case ECursor::WAIT: return "wait";
        case ECursor::CROSS: return "crosshair";
        case ECursor::UPARROW: return "default";
        case ECursor::SIZE: case ECursor::SIZEALL: return "move";
        case ECursor::SIZENWSE: return "nwse-resize";
        case ECursor::SIZENESW: return "nesw-resize";
        case ECursor::SIZEWE: return "ew-resize";
        case ECursor::SIZENS: return "ns-resize";
        case ECursor::INO: return "not-allowed";
        case ECursor::HAND: return "pointer";
        case ECursor::APPSTARTING: return "progress";
        case ECursor::HELP: return "help";
        default: return "default";
    }
}

IMouseMod modsOf(guint state, bool left, bool right) {
    return IMouseMod(left, right, (state & GDK_SHIFT_MASK) != 0, (state & GDK_CONTROL_MASK) != 0,
                     (state & GDK_MOD1_MASK) != 0);
}

}  // namespace

bool gtkAvailable(std::string* reason) {
    if (!gInitialised) {
        gInitialised = true;
        // An editor lives inside someone else's process: leave its locale alone. GTK may be up
        // already: the host's, or ours from a load of the module before (it stays loaded).
        if (!gdk_display_get_default()) gtk_disable_setlocale();
        gAvailable = gtk_init_check(nullptr, nullptr);
    }
    if (!gAvailable && reason) *reason = "no display could be opened (DISPLAY unset or unreachable)";
    return gAvailable;
}

void gtkPump(int maxEvents) {
    if (!gAvailable) return;
    for (int i = 0; i < maxEvents && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

int gtkLoopDepth() { return gAvailable ? int(gtk_main_level()) : 0; }

int gtkConnectionFd() {
    if (!gAvailable) return -1;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return -1;
    return ConnectionNumber(gdk_x11_display_get_xdisplay(display));
}

// GTK finds faces through fontconfig, which knows nothing of the faces the interface loads from
// its own files. The text field gets a font map of its own, this machine's fonts with the face's
// file added, so that it types in the interface's face while the host's fonts stay as they are.
// Null when the file is no face fontconfig can read; family and weight (CSS) name the face.
PangoFontMap* FontsWithFace(const std::string& file, std::string& family, int& weight) {
    const auto* name = reinterpret_cast<const FcChar8*>(file.c_str());
    int count = 0;
    FcPattern* face = FcFreeTypeQuery(name, 0, nullptr, &count);
    if (!face) return nullptr;
    FcChar8* faceFamily = nullptr;
    int faceWeight = FC_WEIGHT_REGULAR;
    family = FcPatternGetString(face, FC_FAMILY, 0, &faceFamily) == FcResultMatch
                 ? reinterpret_cast<const char*>(faceFamily)
                 : "";
    if (FcPatternGetInteger(face, FC_WEIGHT, 0, &faceWeight) != FcResultMatch) faceWeight = FC_WEIGHT_REGULAR;
    weight = FcWeightToOpenType(faceWeight);
    FcPatternDestroy(face);
    if (family.empty()) return nullptr;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return nullptr;
    PangoFontMap* map = nullptr;
    if (FcConfigAppFontAddFile(config, name)) {
        map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        if (map && PANGO_IS_FC_FONT_MAP(map)) {
            pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
        } else if (map) {
            g_object_unref(map);
            map = nullptr;
        }
    }
    FcConfigDestroy(config);  // the map holds its own reference
    return map;
}

struct GtkEditorWindow::Impl {
    GtkEditorWindow* self = nullptr;
    IGraphics* g = nullptr;
    GtkWidget* top = nullptr;      // GtkWindow or GtkPlug
    GtkWidget* overlay = nullptr;
    GtkWidget* area = nullptr;
    GtkWidget* entry = nullptr;
    GtkCssProvider* entryStyle = nullptr;
    std::string entryFaceFile;  // the face file entryFonts holds
    PangoFontMap* entryFonts = nullptr;
    std::string entryFamily;
    int entryWeight = 0;  // 0: GTK's own
    guint timer = 0;
    void (*frameListener)(void*) = nullptr;
    void* frameContext = nullptr;
    bool closed = false;
    bool errorTrap = false;
    int frames = 0;
    float lastX = 0, lastY = 0;
    bool buttonDown = false;
    guint32 lastPressTime = 0;
    double lastPressX = -1e9, lastPressY = -1e9;
    bool entryAnswered = true;
    // Menu answering: the root menu's deactivate comes before an item's activate.
    IPopupMenu* menuChosen = nullptr;
    int menuChosenIdx = -1;
    bool menuOpen = false;
    GtkWidget* menuWidget = nullptr;
    guint menuIdle = 0;

    // Resting (IGraphics::RestsWhenStill): after a second of ticks that repainted nothing, the
    // timer ticks at a quarter of the frame rate; input, a repaint or IGraphics::WakeFrames()
    // brings the frame rate back.
    static constexpr guint kRestDivisor = 4;
    int stillTicks = 0;
    bool resting = false;
    GSource* waker = nullptr;
    std::uint64_t wakesSeen = 0;

    guint framePeriodMs() const { return guint(std::max(1, 1000 / std::max(1, g->FPS()))); }
    void startTimer(guint ms) {
        if (timer) g_source_remove(timer);  // also the one running now: GLib allows that
        timer = closed ? 0 : g_timeout_add(ms, onTimer, this);
    }
    void stir() {
        stillTicks = 0;
        if (!resting) return;
        resting = false;
        IGraphics::CountResting(-1);
        startTimer(framePeriodMs());
    }
    void settle(bool repainted) {
        const bool busy = menuOpen || buttonDown || (entry && gtk_widget_get_visible(entry));
        if (repainted || busy || !g->RestsWhenStill()) return stir();
        if (resting || ++stillTicks < g->FPS()) return;
        resting = true;
        IGraphics::CountResting(1);
        wakesSeen = IGraphics::FrameWakes();
        startTimer(framePeriodMs() * kRestDivisor);
    }
    struct WakeSource {
        GSource base;
        Impl* d;
    };
    static bool woken(GSource* s) {
        const Impl* d = reinterpret_cast<WakeSource*>(s)->d;
        return d->resting && IGraphics::FrameWakes() != d->wakesSeen;
    }
    static gboolean wakePrepare(GSource* s, gint* timeout) {
        *timeout = -1;
        return woken(s);
    }
    static gboolean wakeCheck(GSource* s) { return woken(s); }
    static gboolean wakeDispatch(GSource* s, GSourceFunc, gpointer) {
        Impl* d = reinterpret_cast<WakeSource*>(s)->d;
        d->wakesSeen = IGraphics::FrameWakes();
        d->stir();
        return G_SOURCE_CONTINUE;
    }
    void startWaker() {
        static GSourceFuncs funcs{wakePrepare, wakeCheck, wakeDispatch, nullptr, nullptr, nullptr};
        IGraphics::SetLoopWaker([] { g_main_context_wakeup(nullptr); });
        waker = g_source_new(&funcs, sizeof(WakeSource));
        reinterpret_cast<WakeSource*>(waker)->d = this;
        g_source_attach(waker, nullptr);
    }
    void stopWaker() {
        if (!waker) return;
        g_source_destroy(waker);
        g_source_unref(waker);
        waker = nullptr;
    }

    float ux(double x) const { return float(x) / g->GetDrawScale(); }
    float uy(double y) const { return float(y) / g->GetDrawScale(); }

    // A redraw the window system leaves undrawn this long is drawn straight into the window.
    static constexpr double kLateSeconds = 0.5;
    // When the first redraw not yet drawn was asked (the graphics' clock), or < 0.
    double redrawAskedAt = -1;
    guint lateCheck = 0;
    // A canvas with retained frames is drawn on the timer's tick, and only what changed is sent
    // to the window system; GTK's paint then shows the frame as it stands.
    bool renderPending = false;
    int renderedScale = 0;  // the screen scale of the frame in the canvas, 0 before one

    bool retained() const {
        NVGcontext* vg = g->GetNVGContext();
        return vg && kv::canvas::retainedFrames(vg);
    }

    // Draws the graphics into the canvas now and asks GTK to show what changed.
    void renderAndQueue() {
        if (!area || !gtk_widget_is_drawable(area)) return;  // a hidden window draws when shown
        const int sf = gtk_widget_get_scale_factor(area);
        renderPending = false;
        g->SetScreenScale(float(sf));
        g->Draw();
        renderedScale = sf;
        NVGcontext* vg = g->GetNVGContext();
        const auto& damage = kv::canvas::frameDamage(vg);
        if (damage.empty()) {
            redrawAskedAt = -1;  // the picture on screen is this frame's: nothing to show
            return;
        }
        if (showDamage(sf)) return;
        for (const auto& r : damage) {
            const int x0 = r.x / sf, y0 = r.y / sf;
            const int x1 = (r.x + r.w + sf - 1) / sf, y1 = (r.y + r.h + sf - 1) / sf;
            gtk_widget_queue_draw_area(area, x0, y0, x1 - x0, y1 - y0);
        }
    }

    // The colour under the editor's rounded corners, 0xRRGGBB.
    static constexpr uint32_t kBackground = 0x19191c;
    static void setBackground(cairo_t* cr) {
        cairo_set_source_rgb(cr, (kBackground >> 16) / 255.0, ((kBackground >> 8) & 255) / 255.0,
                             (kBackground & 255) / 255.0);
    }

    // The window's pixel for a canvas pixel: the background, then the pixel laid over it as
    // Cairo lays it (pixman's arithmetic), as paintFrame and showDamage paint them.
    static uint32_t overBackground(uint32_t p) {
        const uint32_t a = p >> 24;
        if (a == 255) return p;
        auto channel = [&](int shift) {
            const uint32_t t = ((kBackground >> shift) & 255) * (255 - a) + 128;
            return ((p >> shift) & 255) + ((t + (t >> 8)) >> 8);
        };
        return 0xff000000u | channel(16) << 16 | channel(8) << 8 | channel(0);
    }

    // A frame's changed pixels are usually few (a curve that moved by a fraction of a pixel
    // changes a handful), and Cairo's way into the window costs tens of microseconds a call in
    // set-up however few: where the window keeps its pixels as the canvas does, they are put
    // into it directly, one request a rectangle.
    struct DirectPut {
        GC gc = nullptr;
        Display* dpy = nullptr;
        int depth = 0;
        bool refused = false;  // the window's pixels are laid out otherwise: Cairo's way
        std::vector<uint32_t> pixels;  // one rectangle's, the window's way
        void release() {
            if (gc) XFreeGC(dpy, gc);
            gc = nullptr;
        }
    } direct;

    // Makes the area a window of the server's own, which clips what is put into it to what
    // shows of the area (GTK otherwise draws the area into an ancestor's): GDK cuts the text
    // field's rectangle out of it while the field shows. False where the window's pixels are
    // laid out otherwise.
    bool prepareDirect(GdkWindow* window) {
        if (direct.refused || !window) return false;
        // The area's window may have been made again since, as GTK's own again.
        if (direct.gc && gdk_window_has_native(window)) return true;
        GdkVisual* visual = gdk_window_get_visual(window);
        guint32 red = 0, green = 0, blue = 0;
        gdk_visual_get_red_pixel_details(visual, &red, nullptr, nullptr);
        gdk_visual_get_green_pixel_details(visual, &green, nullptr, nullptr);
        gdk_visual_get_blue_pixel_details(visual, &blue, nullptr, nullptr);
        const int depth = gdk_visual_get_depth(visual);
        if (!GDK_IS_X11_WINDOW(window) || (depth != 24 && depth != 32) || red != 0xff0000 || green != 0xff00 ||
            blue != 0xff || (!gdk_window_has_native(window) && !gdk_window_ensure_native(window))) {
            direct.refused = true;
            return false;
        }
        if (!direct.gc) {
            direct.dpy = GDK_WINDOW_XDISPLAY(window);
            direct.depth = depth;
            direct.gc = XCreateGC(direct.dpy, GDK_WINDOW_XID(window), 0, nullptr);
            XSetGraphicsExposures(direct.dpy, direct.gc, False);
        }
        return true;
    }

    // A retained canvas gets its own window as the area is made, before the pointer can be in
    // it: made later, under the pointer, the window system says the pointer left the area and
    // the control under it loses its hover.
    static void onRealize(GtkWidget* w, gpointer data) {
        auto* d = static_cast<Impl*>(data);
        if (d->retained()) d->prepareDirect(gtk_widget_get_window(w));
    }

    // Puts the frame's changed rectangles into the window; false when it cannot.
    bool putDamage(GdkWindow* window, cairo_surface_t* surface) {
        if (!prepareDirect(window)) return false;
        // The alpha byte is read: an RGB24 frame leaves it undefined.
        if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return false;
        cairo_surface_flush(surface);
        const auto* from = cairo_image_surface_get_data(surface);
        const size_t stride = size_t(cairo_image_surface_get_stride(surface));
        const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
        const Window xid = GDK_WINDOW_XID(window);
        for (const auto& r : kv::canvas::frameDamage(g->GetNVGContext())) {
            const int x0 = std::clamp(r.x, 0, w), y0 = std::clamp(r.y, 0, h);
            const int x1 = std::clamp(r.x + r.w, 0, w), y1 = std::clamp(r.y + r.h, 0, h);
            if (x1 <= x0 || y1 <= y0) continue;
            const int rw = x1 - x0, rh = y1 - y0;
            direct.pixels.resize(size_t(rw) * size_t(rh));
            for (int y = 0; y < rh; ++y) {
                const auto* in = reinterpret_cast<const uint32_t*>(from + size_t(y0 + y) * stride) + x0;
                uint32_t* out = direct.pixels.data() + size_t(y) * size_t(rw);
                for (int k = 0; k < rw; ++k) out[k] = overBackground(in[k]);
            }
            // Xlib copies the pixels into its request at once: the buffer is free again after.
            XImage image{};
            image.width = rw;
            image.height = rh;
            image.format = ZPixmap;
            image.data = reinterpret_cast<char*>(direct.pixels.data());
            image.byte_order = LSBFirst;
            image.bitmap_unit = 32;
            image.bitmap_bit_order = LSBFirst;
            image.bitmap_pad = 32;
            image.depth = direct.depth;
            image.bytes_per_line = rw * 4;
            image.bits_per_pixel = 32;
            image.red_mask = 0xff0000;
            image.green_mask = 0xff00;
            image.blue_mask = 0xff;
            if (!XInitImage(&image)) {
                direct.refused = true;
                return false;
            }
            XPutImage(direct.dpy, xid, direct.gc, &image, 0, 0, x0, y0, unsigned(rw), unsigned(rh));
        }
        XFlush(direct.dpy);
        return true;
    }

    // Copies the frame's changed rectangles straight into the window. In an embedded window (a
    // GtkPlug, as the app and hosts embed the editor) GTK repaints the whole window for any part
    // of it queued, and Cairo sends the window system the box around all it paints at once: so
    // each rectangle is painted on its own, outside GTK's paint. Not while a GTK widget lies
    // over the canvas (the text field), which only GTK's paint draws.
    bool showDamage(int sf) {
        if ((entry && gtk_widget_get_visible(entry)) || sf < 1) return false;
        GdkWindow* window = gtk_widget_get_window(area);
        NVGcontext* vg = g->GetNVGContext();
        auto* surface = vg ? static_cast<cairo_surface_t*>(kv::canvas::cairoSurface(vg)) : nullptr;
        if (!window || !surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
        if (putDamage(window, surface)) {
            redrawAskedAt = -1;
            ++frames;
            return true;
        }
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        cairo_t* cr = gdk_cairo_create(window);
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
            cairo_destroy(cr);
            return false;
        }
        cairo_scale(cr, 1.0 / sf, 1.0 / sf);
        cairo_pattern_t* frame = cairo_pattern_create_for_surface(surface);
        for (const auto& r : kv::canvas::frameDamage(vg)) {
            // Whole window pixels, as queued areas would be.
            const int x0 = r.x / sf * sf, y0 = r.y / sf * sf;
            const int x1 = (r.x + r.w + sf - 1) / sf * sf, y1 = (r.y + r.h + sf - 1) / sf * sf;
            cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
            // The background first, as paintFrame lays it: a translucent part of the frame
            // shows over it, not over what the window showed before.
            setBackground(cr);
            cairo_fill_preserve(cr);
            cairo_set_source(cr, frame);
            cairo_fill(cr);
        }
        cairo_pattern_destroy(frame);
        cairo_destroy(cr);
        redrawAskedAt = -1;
        ++frames;
        return true;
    }

    // Whether the canvas holds a frame for the area at this scale.
    bool frameFits(int sf) const {
        NVGcontext* vg = g->GetNVGContext();
        return renderedScale == sf && kv::canvas::pixelWidth(vg) == g->WindowWidth() * sf &&
               kv::canvas::pixelHeight(vg) == g->WindowHeight() * sf;
    }

    // Draws the graphics and shows the frame through `cr`. Without a surface to show (none
    // could be made at this size, or memory ran out) only the background is painted and the
    // frame counts as skipped. With retained frames the frame drawn on the last tick is shown,
    // unless the canvas holds none for this size and scale, or `whole` paints the whole window
    // and a frame is still to be drawn (GTK's paint shows only what was queued: a frame drawn
    // there would leave the rest of its changes unshown).
    void paintFrame(cairo_t* cr, int sf, bool whole = false) {
        redrawAskedAt = -1;
        NVGcontext* vg = g->GetNVGContext();
        if (!retained() || !frameFits(sf) || (whole && renderPending)) {
            renderPending = false;
            if (retained()) kv::canvas::invalidateFrame(vg);
            g->SetScreenScale(float(sf));
            g->Draw();
            renderedScale = sf;
        }
        auto* surface = vg ? static_cast<cairo_surface_t*>(kv::canvas::cairoSurface(vg)) : nullptr;
        const bool drawable = surface && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
        cairo_save(cr);
        setBackground(cr);
        cairo_paint(cr);
        if (drawable) {
            cairo_scale(cr, 1.0 / sf, 1.0 / sf);
            cairo_set_source_surface(cr, surface, 0, 0);
            cairo_paint(cr);
        }
        cairo_restore(cr);
        if (drawable) ++frames;
        else noteGraphicsTrouble(GraphicsTrouble::Skipped, g->Now());
    }

    static gboolean onDraw(GtkWidget* w, cairo_t* cr, gpointer data) {
        static_cast<Impl*>(data)->paintFrame(cr, gtk_widget_get_scale_factor(w));
        return TRUE;
    }

    // A redraw is due and the window is shown, yet no draw came (a compositor that stopped
    // answering holds GTK's frame clock): draw into the window outside the paint cycle.
    // Judged from an idle callback below GTK's drawing priority, once the window system had its
    // turn to paint: after a stall of this thread the timer runs before GTK's paint, and a
    // redraw asked before the stall is not late for a window system that never had a chance.
    void drawIfLate() {
        if (redrawAskedAt < 0) return;
        if (!area || !gtk_widget_is_drawable(area)) {
            redrawAskedAt = -1;  // a hidden window draws when it is shown again
            return;
        }
        const double now = g->Now();
        if (now - redrawAskedAt < kLateSeconds) return;
        noteGraphicsTrouble(GraphicsTrouble::Late, now);
        GdkWindow* window = gtk_widget_get_window(area);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        cairo_t* cr = gdk_cairo_create(window);
        G_GNUC_END_IGNORE_DEPRECATIONS
        paintFrame(cr, gtk_widget_get_scale_factor(area), true);
        cairo_destroy(cr);
        gdk_display_flush(gdk_window_get_display(window));
    }

    static gboolean onTimer(gpointer data) {
        auto* d = static_cast<Impl*>(data);
        const bool repainted = d->g->OnTimer();
        d->settle(repainted);
        if (d->renderPending) d->renderAndQueue();
        if (d->redrawAskedAt >= 0 && !d->lateCheck)
            d->lateCheck = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, onLateCheck, d, nullptr);
        // Last: the listener may destroy this window (and remove this source, which GLib allows).
        if (d->frameListener) d->frameListener(d->frameContext);
        return G_SOURCE_CONTINUE;
    }

    static gboolean onLateCheck(gpointer data) {
        auto* d = static_cast<Impl*>(data);
        d->lateCheck = 0;
        d->drawIfLate();
        return G_SOURCE_REMOVE;
    }

    static gboolean onPress(GtkWidget* w, GdkEventButton* e, gpointer data) {
        auto* d = static_cast<Impl*>(data);
        d->stir();
        if (e->type != GDK_BUTTON_PRESS) return TRUE;  // our own double-click detection below
        // A click beside an open text field commits it, as leaving a field does.
        if (!d->entryAnswered) d->finishEntry(true);
        gtk_widget_grab_focus(w);
        IMouseMod mod = modsOf(e->state, e->button == 1, e->button == 3);
        gint dblTime = 400, dblDist = 5;
        g_object_get(gtk_widget_get_settings(w), "gtk-double-click-time", &dblTime, "gtk-double-click-distance",
                     &dblDist, nullptr);
        bool dbl = e->button == 1 && e->time - d->lastPressTime <= guint32(dblTime) &&
                   std::fabs(e->x - d->lastPressX) <= dblDist && std::fabs(e->y - d->lastPressY) <= dblDist;
        d->lastX = float(e->x);
        d->lastY = float(e->y);
        d->buttonDown = true;
        if (dbl) {
            d->lastPressTime = 0;  // a third press starts a new pair
            d->g->OnMouseDblClick(d->ux(e->x), d->uy(e->y), mod);
        } else {
            d->lastPressTime = e->time;
            d->lastPressX = e->x;
            d->lastPressY = e->y;
            d->g->OnMouseDown(d->ux(e->x), d->uy(e->y), mod);
        }
        return TRUE;
    }

    static gboolean onRelease(GtkWidget*, GdkEventButton* e, gpointer data) {
        auto* d = static_cast<Impl*>(data);
        d->stir();
        d->buttonDown = false;
        d->g->OnMouseUp(d->ux(e->x), d->uy(e->y), modsOf(e->state, e->button == 1, e->button == 3));
        return TRUE;
    }

    static gboolean onMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
        auto* d = static_cast<Impl*>(data);
        d->stir();
        bool left = (e->state & GDK_BUTTON1_MASK) != 0, right = (e->state & GDK_BUTTON3_MASK) != 0;
        if (d->buttonDown && (left || right)) {
            float dx = d->ux(e->x) - d->ux(d->lastX), dy = d->uy(e->y) - d->uy(d->lastY);
            d->g->OnMouseDrag(d->ux(e->x), d->uy(e->y), dx, dy, modsOf(e->state, left, right));
        } else {
            d->g->OnMouseOver(d->ux(e->x), d->uy(e->y), modsOf(e->state, false, false));
        }
        d->lastX = float(e->x);
        d->lastY = float(e->y);
        return TRUE;
    }

    static gboolean onScroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
        auto* d = static_cast<Impl*>(data);
        d->stir();
        float delta = 0;
        if (e->direction == GDK_SCROLL_UP) delta = 1;
        else if (e->direction == GDK_SCROLL_DOWN) delta = -1;
        else if (e->direction == GDK_SCROLL_SMOOTH) delta = float(-e->delta_y);
        if (delta != 0) d->g->OnMouseWheel(d->ux(e->x), d->uy(e->y), modsOf(e->state, false, false), delta);
        return TRUE;
    }

    static gboolean onLeave(GtkWidget*, GdkEventCrossing* e, gpointer data) {
        auto* d = static_cast<Impl*>(data);
        d->stir();
        if (e->mode == GDK_CROSSING_NORMAL && !d->buttonDown) d->g->OnMouseOut();
        return FALSE;
    }

    static IKeyPress keyOf(GdkEventKey* e) {
        char utf8[8] = {};
        gunichar ch = gdk_keyval_to_unicode(e->keyval);
        if (ch >= 0x20 && ch != 0x7F) g_unichar_to_utf8(ch, utf8);
        return IKeyPress(utf8, toVK(e->keyval), (e->state & GDK_SHIFT_MASK) != 0, (e->state & GDK_CONTROL_MASK) != 0,
                         (e->state & GDK_MOD1_MASK) != 0);
    }

    static gboolean onKey(GtkWidget*, GdkEventKey* e, gpointer data) {
        auto* d = static_cast<Impl*>(data);
        d->stir();
        IKeyPress k = keyOf(e);
        bool handled = e->type == GDK_KEY_PRESS ? d->g->OnKeyDown(d->ux(d->lastX), d->uy(d->lastY), k)
                                                : d->g->OnKeyUp(d->ux(d->lastX), d->uy(d->lastY), k);
        return handled ? TRUE : FALSE;
    }

    static void onDestroy(GtkWidget*, gpointer data) {
        auto* d = static_cast<Impl*>(data);
        d->closed = true;
        d->top = d->overlay = d->area = d->entry = nullptr;
        if (d->timer) g_source_remove(d->timer);
        d->timer = 0;
        if (d->lateCheck) g_source_remove(d->lateCheck);
        d->lateCheck = 0;
    }

    // ---- menus
    GtkWidget* buildMenu(IPopupMenu& menu) {
        GtkWidget* m = gtk_menu_new();
        for (int i = 0; i < menu.NItems(); ++i) {
            IPopupMenu::Item* item = menu.GetItem(i);
            GtkWidget* w;
            if (item->GetIsSeparator()) {
                w = gtk_separator_menu_item_new();
            } else if (item->GetChecked()) {
                w = gtk_check_menu_item_new_with_label(item->GetText());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), TRUE);
            } else {
                w = gtk_menu_item_new_with_label(item->GetText());
            }
            if (item->GetSubmenu()) {
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), buildMenu(*item->GetSubmenu()));
            } else if (item->GetIsChoosable()) {
                g_object_set_data(G_OBJECT(w), "kv-menu", &menu);
                g_object_set_data(G_OBJECT(w), "kv-index", GINT_TO_POINTER(i));
                g_signal_connect(w, "activate", G_CALLBACK(onMenuItem), this);
            }
            if (!item->GetEnabled() || item->GetIsTitle()) gtk_widget_set_sensitive(w, FALSE);
            gtk_menu_shell_append(GTK_MENU_SHELL(m), w);
        }
        return m;
    }

    static void onMenuItem(GtkMenuItem* w, gpointer data) {
        auto* d = static_cast<Impl*>(data);
        d->menuChosen = static_cast<IPopupMenu*>(g_object_get_data(G_OBJECT(w), "kv-menu"));
        d->menuChosenIdx = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "kv-index"));
    }

    static void onMenuDeactivate(GtkMenuShell*, gpointer data) {
        // The chosen item's activate follows; answer once the dust has settled.
        auto* d = static_cast<Impl*>(data);
        if (!d->menuIdle) d->menuIdle = g_idle_add(answerMenu, data);
    }

    static gboolean answerMenu(gpointer data) {
        auto* d = static_cast<Impl*>(data);
        d->menuIdle = 0;
        if (!d->menuOpen) return G_SOURCE_REMOVE;
        d->menuOpen = false;
        IPopupMenu* m = d->menuChosen;
        int idx = d->menuChosenIdx;
        d->menuChosen = nullptr;
        d->menuChosenIdx = -1;
        d->g->SetPopupMenuResult(m, idx);
        return G_SOURCE_REMOVE;
    }

    // ---- text entry
    void finishEntry(bool commit) {
        if (entryAnswered || !entry) return;
        entryAnswered = true;
        std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
        gtk_widget_hide(entry);
        gtk_widget_grab_focus(area);
        g->SetTextEntryResult(commit ? text.c_str() : nullptr);
    }
    static void onEntryActivate(GtkEntry*, gpointer data) { static_cast<Impl*>(data)->finishEntry(true); }
    static gboolean onEntryKey(GtkWidget*, GdkEventKey* e, gpointer data) {
        if (e->keyval == GDK_KEY_Escape) {
            static_cast<Impl*>(data)->finishEntry(false);
            return TRUE;
        }
        return FALSE;
    }
};

GtkEditorWindow::GtkEditorWindow(IGraphics& g, unsigned long parentXid, const std::string& title) : mImpl(new Impl) {
    Impl& d = *mImpl;
    d.self = this;
    d.g = &g;
    if (!gtkAvailable()) {
        d.closed = true;
        return;
    }
    if (parentXid) {
        // Embedded in a host's window, which the host may destroy at any moment: X errors
        // about our windows must not end the host's process (GDK's default), so they are
        // trapped for the editor's life.
        GdkDisplay* display = gdk_display_get_default();
        if (display && GDK_IS_X11_DISPLAY(display)) {
            gdk_x11_display_error_trap_push(display);
            d.errorTrap = true;
        }
        d.top = gtk_plug_new(Window(parentXid));
    } else {
        d.top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(d.top), title.c_str());
        gtk_window_set_resizable(GTK_WINDOW(d.top), FALSE);
    }
    d.overlay = gtk_overlay_new();
    d.area = gtk_drawing_area_new();
    gtk_widget_set_size_request(d.area, g.WindowWidth(), g.WindowHeight());
    gtk_widget_set_can_focus(d.area, TRUE);
    gtk_widget_add_events(d.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                      GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                      GDK_LEAVE_NOTIFY_MASK | GDK_ENTER_NOTIFY_MASK);
    gtk_container_add(GTK_CONTAINER(d.overlay), d.area);
    gtk_container_add(GTK_CONTAINER(d.top), d.overlay);
    g_signal_connect_after(d.area, "realize", G_CALLBACK(Impl::onRealize), &d);
    g_signal_connect(d.area, "draw", G_CALLBACK(Impl::onDraw), &d);
    g_signal_connect(d.area, "button-press-event", G_CALLBACK(Impl::onPress), &d);
    g_signal_connect(d.area, "button-release-event", G_CALLBACK(Impl::onRelease), &d);
    g_signal_connect(d.area, "motion-notify-event", G_CALLBACK(Impl::onMotion), &d);
    g_signal_connect(d.area, "scroll-event", G_CALLBACK(Impl::onScroll), &d);
    g_signal_connect(d.area, "leave-notify-event", G_CALLBACK(Impl::onLeave), &d);
    g_signal_connect(d.area, "key-press-event", G_CALLBACK(Impl::onKey), &d);
    g_signal_connect(d.area, "key-release-event", G_CALLBACK(Impl::onKey), &d);
    g_signal_connect(d.top, "destroy", G_CALLBACK(Impl::onDestroy), &d);
    g.SetPlatform(this);
    d.startTimer(d.framePeriodMs());
    d.startWaker();
}

GtkEditorWindow::~GtkEditorWindow() {
    Impl& d = *mImpl;
    if (d.g && d.g->GetPlatform() == this) d.g->SetPlatform(nullptr);
    if (d.timer) g_source_remove(d.timer);
    d.timer = 0;
    if (d.resting) IGraphics::CountResting(-1);
    d.resting = false;
    d.stopWaker();
    if (d.lateCheck) g_source_remove(d.lateCheck);
    d.lateCheck = 0;
    if (d.menuIdle) g_source_remove(d.menuIdle);
    d.menuIdle = 0;
    if (d.menuWidget) {
        g_signal_handlers_disconnect_by_data(d.menuWidget, &d);
        gtk_widget_destroy(d.menuWidget);
        d.menuWidget = nullptr;
    }
    if (d.top) {
        // The host may destroy its window (and with it ours, its child) right after the
        // editor goes, or already did: the requests of the teardown are made, sent and
        // answered here, inside the editor's error trap.
        GdkDisplay* display = gtk_widget_get_display(d.top);
        g_signal_handlers_disconnect_by_data(d.top, &d);
        gtk_widget_destroy(d.top);
        if (d.errorTrap) {
            gdk_display_sync(display);
            gdk_x11_display_error_trap_pop_ignored(display);
            d.errorTrap = false;
        }
    }
    if (d.entryStyle) g_object_unref(d.entryStyle);
    if (d.entryFonts) g_object_unref(d.entryFonts);
    d.direct.release();
    gtkPump();
}

void GtkEditorWindow::show() {
    if (mImpl->top) gtk_widget_show_all(mImpl->top);
    // An XEmbed host maps the plug itself; most VST3 hosts give a plain X11 window and
    // expect the editor to map its child window on its own.
    if (mImpl->top && GTK_IS_PLUG(mImpl->top)) {
        if (GdkWindow* w = gtk_widget_get_window(mImpl->top)) gdk_window_show(w);
    }
    if (mImpl->entry) gtk_widget_hide(mImpl->entry);
}

bool GtkEditorWindow::isOpen() const { return !mImpl->closed; }

unsigned long GtkEditorWindow::xid() const {
    if (!mImpl->area) return 0;
    GdkWindow* w = gtk_widget_get_window(mImpl->area);
    return w ? gdk_x11_window_get_xid(w) : 0;
}

int GtkEditorWindow::framesDrawn() const { return mImpl->frames; }

void GtkEditorWindow::areaSize(int& width, int& height) const {
    width = height = 0;
    if (!mImpl->area) return;
    width = gtk_widget_get_allocated_width(mImpl->area);
    height = gtk_widget_get_allocated_height(mImpl->area);
}

bool GtkEditorWindow::screenshot(const std::string& path, int& width, int& height, std::string& error) {
    width = height = 0;
    GdkWindow* w = mImpl->area ? gtk_widget_get_window(mImpl->area) : nullptr;
    if (!w) {
        error = "the window is not shown";
        return false;
    }
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
    if (!pb) {
        error = "the window could not be captured";
        return false;
    }
    width = gdk_pixbuf_get_width(pb);
    height = gdk_pixbuf_get_height(pb);
    gchar* buf = nullptr;
    gsize size = 0;
    GError* err = nullptr;
    bool ok = gdk_pixbuf_save_to_buffer(pb, &buf, &size, "png", &err, nullptr);
    g_object_unref(pb);
    if (!ok) {
        error = err ? err->message : "PNG encoding failed";
        if (err) g_error_free(err);
        return false;
    }
    std::string bytes(buf, size);
    g_free(buf);
    return kv::sys::writeFileAtomically(path, bytes, error);
}

bool GtkEditorWindow::simulateClick(int x, int y) {
    GdkWindow* w = mImpl->area ? gtk_widget_get_window(mImpl->area) : nullptr;
    if (!w || !GDK_IS_X11_WINDOW(w)) return false;
    // Through the X server's test extension, as a real pointer would click.
    Display* dpy = GDK_WINDOW_XDISPLAY(w);
    int ev = 0, err = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy, &ev, &err, &major, &minor)) return false;
    int ox = 0, oy = 0;
    gdk_window_get_origin(w, &ox, &oy);
    XTestFakeMotionEvent(dpy, -1, ox + x, oy + y, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XFlush(dpy);
    return true;
}

bool GtkEditorWindow::simulateTyping(const std::string& text, bool thenReturn) {
    GdkWindow* w = mImpl->area ? gtk_widget_get_window(mImpl->area) : nullptr;
    if (!w || !GDK_IS_X11_WINDOW(w)) return false;
    Display* dpy = GDK_WINDOW_XDISPLAY(w);
    int ev = 0, err = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy, &ev, &err, &major, &minor)) return false;
    // Keys go where the X focus is; put it on the editor's top-level window first.
    GdkWindow* top = gdk_window_get_toplevel(w);
    XSetInputFocus(dpy, GDK_WINDOW_XID(top), RevertToParent, CurrentTime);
    auto key = [&](KeySym sym, bool shift) {
        KeyCode code = XKeysymToKeycode(dpy, sym);
        if (!code) return false;
        KeyCode shiftCode = XKeysymToKeycode(dpy, XK_Shift_L);
        if (shift) XTestFakeKeyEvent(dpy, shiftCode, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        if (shift) XTestFakeKeyEvent(dpy, shiftCode, False, CurrentTime);
        return true;
    };
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E) return false;
        KeySym sym = XStringToKeysym(std::string(1, c).c_str());
        if (sym == NoSymbol) {
            static const std::pair<char, const char*> names[] = {
                {' ', "space"}, {',', "comma"}, {'.', "period"}, {'-', "minus"}, {'+', "plus"}, {'%', "percent"}};
            for (auto& [ch, name] : names)
                if (ch == c) sym = XStringToKeysym(name);
        }
        if (sym == NoSymbol) return false;
        bool shift = (c >= 'A' && c <= 'Z') || c == '+' || c == '%';
        if (!key(sym, shift)) return false;
    }
    key(thenReturn ? XK_Return : XK_Escape, false);
    XFlush(dpy);
    return true;
}

bool GtkEditorWindow::textEntryShown() const { return mImpl->entry && gtk_widget_get_visible(mImpl->entry); }

void GtkEditorWindow::setFrameListener(void (*fn)(void*), void* context) {
    mImpl->frameListener = fn;
    mImpl->frameContext = context;
}

void GtkEditorWindow::closePopupMenu() {
    if (mImpl->menuWidget && mImpl->menuOpen) gtk_menu_shell_cancel(GTK_MENU_SHELL(mImpl->menuWidget));
}

void GtkEditorWindow::RequestRedraw() {
    Impl& d = *mImpl;
    if (!d.area) return;
    if (d.redrawAskedAt < 0 && gtk_widget_is_drawable(d.area)) d.redrawAskedAt = d.g->Now();
    if (d.retained() && d.frameFits(gtk_widget_get_scale_factor(d.area)))
        d.renderPending = true;  // drawn on the next tick, then shown where it changed
    else
        gtk_widget_queue_draw(d.area);
}

void GtkEditorWindow::ResizeWindow(int width, int height) {
    Impl& d = *mImpl;
    d.stir();
    if (!d.area) return;
    gtk_widget_set_size_request(d.area, width, height);
    if (GTK_IS_WINDOW(d.top) && !GTK_IS_PLUG(d.top)) gtk_window_resize(GTK_WINDOW(d.top), width, height);
    gtk_widget_queue_draw(d.area);
}

void GtkEditorWindow::ShowPopupMenu(IPopupMenu& menu, const IRECT& bounds) {
    Impl& d = *mImpl;
    if (!d.area || !gtk_widget_get_window(d.area)) {
        d.g->SetPopupMenuResult(nullptr, -1);
        return;
    }
    if (d.menuWidget) gtk_widget_destroy(d.menuWidget);
    d.menuWidget = d.buildMenu(menu);
    d.menuOpen = true;
    d.menuChosen = nullptr;
    d.menuChosenIdx = -1;
    g_signal_connect(d.menuWidget, "deactivate", G_CALLBACK(Impl::onMenuDeactivate), &d);
    gtk_menu_attach_to_widget(GTK_MENU(d.menuWidget), d.area, nullptr);
    gtk_widget_show_all(d.menuWidget);
    GdkRectangle r{int(bounds.L), int(bounds.T), std::max(1, int(bounds.W())), std::max(1, int(bounds.H()))};
    gtk_menu_popup_at_rect(GTK_MENU(d.menuWidget), gtk_widget_get_window(d.area), &r, GDK_GRAVITY_SOUTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
}

void GtkEditorWindow::ShowTextEntry(const IText& text, const IRECT& bounds, const std::string& initial,
                                    int maxLength) {
    Impl& d = *mImpl;
    if (!d.overlay) {
        d.g->SetTextEntryResult(nullptr);
        return;
    }
    if (!d.entry) {
        d.entry = gtk_entry_new();
        gtk_widget_set_halign(d.entry, GTK_ALIGN_START);
        gtk_widget_set_valign(d.entry, GTK_ALIGN_START);
        gtk_entry_set_has_frame(GTK_ENTRY(d.entry), FALSE);
        gtk_overlay_add_overlay(GTK_OVERLAY(d.overlay), d.entry);
        g_signal_connect(d.entry, "activate", G_CALLBACK(Impl::onEntryActivate), &d);
        g_signal_connect(d.entry, "key-press-event", G_CALLBACK(Impl::onEntryKey), &d);
        d.entryStyle = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(d.entry), GTK_STYLE_PROVIDER(d.entryStyle),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_widget_set_margin_start(d.entry, int(bounds.L));
    gtk_widget_set_margin_top(d.entry, int(bounds.T));
    gtk_widget_set_size_request(d.entry, std::max(8, int(bounds.W())), std::max(8, int(bounds.H())));
    gtk_entry_set_width_chars(GTK_ENTRY(d.entry), 1);
    gtk_entry_set_alignment(GTK_ENTRY(d.entry),
                            text.mAlign == EAlign::Near ? 0.0f : text.mAlign == EAlign::Far ? 1.0f : 0.5f);
    // Style from the text: face, size and colours (numbers written the same in every locale).
    auto rgba = [](const IColor& c) {
        char a[16];
        auto res = std::to_chars(a, a + sizeof a, std::clamp(c.A, 0, 255) / 255.0, std::chars_format::fixed, 3);
        return "rgba(" + std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B) + "," +
               std::string(a, res.ptr) + ")";
    };
    const std::string faceFile = d.g->FontFile(text.mFont);
    if (faceFile != d.entryFaceFile || (faceFile.empty() && d.entryFonts)) {
        if (d.entryFonts) g_object_unref(d.entryFonts);
        d.entryFaceFile = faceFile;
        d.entryFonts = faceFile.empty() ? nullptr : FontsWithFace(faceFile, d.entryFamily, d.entryWeight);
        if (!d.entryFonts) d.entryWeight = 0;
        gtk_widget_set_font_map(d.entry, d.entryFonts);
    }
    std::string family;
    for (const char* p = d.entryFonts ? d.entryFamily.c_str() : text.mFont; *p; ++p)
        if (*p != '"' && *p != '\\' && *p != ';' && *p != '}') family += *p;
    const std::string css = "entry { font-family: \"" + family + "\"; " +
                            (d.entryWeight ? "font-weight: " + std::to_string(d.entryWeight) + "; " : std::string()) +
                            "font-size: " + std::to_string(std::max(6, int(text.mSize))) +
                            "px; color: " + rgba(text.mTextEntryFGColor) +
                            "; background: " + rgba(text.mTextEntryBGColor) +
                            "; min-height: 0; padding: 0 2px; border-radius: 0; }";
    gtk_css_provider_load_from_data(d.entryStyle, css.c_str(), -1, nullptr);
    // GTK counts characters, not bytes, and refuses keys past the limit (0: none).
    gtk_entry_set_max_length(GTK_ENTRY(d.entry), std::max(0, maxLength));
    gtk_entry_set_text(GTK_ENTRY(d.entry), initial.c_str());
    d.entryAnswered = false;
    gtk_widget_show(d.entry);
    gtk_widget_grab_focus(d.entry);
    gtk_editable_select_region(GTK_EDITABLE(d.entry), 0, -1);
}

void GtkEditorWindow::HideTextEntry() {
    Impl& d = *mImpl;
    d.entryAnswered = true;
    if (d.entry) gtk_widget_hide(d.entry);
}

void GtkEditorWindow::PromptForFile(const std::string& fileName, const std::string& path, EFileAction action,
                              const std::string& extensions, IFileDialogCompletionHandlerFunc done) {
    Impl& d = *mImpl;
    bool save = action == EFileAction::Save;
    GtkWidget* dlg = gtk_file_chooser_dialog_new(
        save ? "Save" : "Open", d.top && GTK_IS_WINDOW(d.top) ? GTK_WINDOW(d.top) : nullptr,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
        save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dlg);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!path.empty()) gtk_file_chooser_set_current_folder(chooser, path.c_str());
    if (save && !fileName.empty()) gtk_file_chooser_set_current_name(chooser, fileName.c_str());
    if (!extensions.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        std::string list = extensions;
        for (size_t pos = 0; pos <= list.size();) {
            size_t next = list.find_first_of(" ;,", pos);
            std::string ext = list.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
            if (!ext.empty()) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
            if (next == std::string::npos) break;
            pos = next + 1;
        }
        gtk_file_filter_set_name(filter, extensions.c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    std::string file, folder;
    if (gtk_dialog_run(GTK_DIALOG(dlg)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* f = gtk_file_chooser_get_filename(chooser)) {
            file = f;
            g_free(f);
            size_t slash = file.rfind('/');
            folder = slash == std::string::npos ? std::string() : file.substr(0, slash);
        }
    }
    gtk_widget_destroy(dlg);
    d.stir();  // what the answer changes shows on the next tick
    done(file, folder);
}

void GtkEditorWindow::PromptForDirectory(const std::string& path, IFileDialogCompletionHandlerFunc done) {
    Impl& d = *mImpl;
    GtkWidget* dlg = gtk_file_chooser_dialog_new("Choose a folder",
                                                 d.top && GTK_IS_WINDOW(d.top) ? GTK_WINDOW(d.top) : nullptr,
                                                 GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel", GTK_RESPONSE_CANCEL,
                                                 "_Choose", GTK_RESPONSE_ACCEPT, nullptr);
    if (!path.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dlg), path.c_str());
    std::string folder;
    if (gtk_dialog_run(GTK_DIALOG(dlg)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dlg))) {
            folder = f;
            g_free(f);
        }
    }
    gtk_widget_destroy(dlg);
    d.stir();
    done(folder, folder);
}

bool GtkEditorWindow::OpenURL(const std::string& url) { return kv::sys::openWithDesktop(url); }

bool GtkEditorWindow::GetTextFromClipboard(std::string& text) {
    gchar* t = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (!t) return false;
    text = t;
    g_free(t);
    return true;
}

bool GtkEditorWindow::SetTextInClipboard(const std::string& text) {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), int(text.size()));
    return true;
}

void GtkEditorWindow::SetMouseCursor(ECursor cursor) {
    GdkWindow* w = mImpl->area ? gtk_widget_get_window(mImpl->area) : nullptr;
    if (!w) return;
    GdkCursor* c = gdk_cursor_new_from_name(gdk_window_get_display(w), cursorName(cursor));
    gdk_window_set_cursor(w, c);
    if (c) g_object_unref(c);
}

void GtkEditorWindow::ShowTooltip(const std::string& text) {
    if (mImpl->area) gtk_widget_set_tooltip_text(mImpl->area, text.empty() ? nullptr : text.c_str());
}

}  // namespace kv::gfx
