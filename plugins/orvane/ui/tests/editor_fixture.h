/*
 * Opens the plug-in in-process with its editor on a headless window, so that tests can click in
 * panel units and read back plain parameter values. open must succeed before g, win and panel are
 * used: it sets up the instance, opens the view and then finds the graphics, window and control
 * behind it. A test that needs another kind of window can fill inst, plug and editor itself
 * instead.
 */
#pragma once
// KV Orvane built into the test program, its editor opened headless through the plug-in
// view, and the headless window and graphics context behind it for sending input.
#include "Orvane.h"
#include "igraphics/IGraphicsEditor.h"
#include "kv/gfx/headless.h"
#include "kv/testhost.h"
#include "panel_control.h"

#include <gtest/gtest.h>

namespace orvane_test {

struct Editor {
    kv::testhost::Host host;
    std::unique_ptr<kv::testhost::Instance> inst;
    Orvane* plug = nullptr;
    std::unique_ptr<kv::testhost::EditorView> editor;
    iplug::igraphics::IGraphics* g = nullptr;
    kv::gfx::HeadlessWindow* win = nullptr;
    brann::PanelControl* panel = nullptr;
    double clock = 1000;

    bool open() {
        std::string error;
        inst = host.createInProcess(orvane::createFactory(), "", error);
        if (!inst || !inst->setup(48000, 64, 2, 2, true, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        plug = static_cast<Orvane*>(static_cast<iplug::IPlugVST3*>(inst->component()));
        editor = inst->openEditor(error);
        if (!editor) {
            ADD_FAILURE() << "the editor did not open headless: " << error;
            return false;
        }
        g = iplug::igraphics::GetEditorGraphics(*plug);
        win = g ? dynamic_cast<kv::gfx::HeadlessWindow*>(g->GetPlatform()) : nullptr;
        panel = g ? dynamic_cast<brann::PanelControl*>(g->GetControl(0)) : nullptr;
        if (!g || !win || !panel) {
            ADD_FAILURE() << "no headless graphics behind the editor";
            return false;
        }
        // The graphics read the member through this object, so a test advances time by changing
        // clock; the object must stay where it is while the editor is open.
        g->SetClock([this] { return clock; });
        return true;
    }
    ~Editor() { editor.reset(); }

    // Panel design units (600 x 348) to window pixels.
    float sx(float x) const { return x * float(g->WindowWidth()) / 600.0f; }
    float sy(float y) const { return y * float(g->WindowHeight()) / 348.0f; }
    // The default modifier is the left button, since PanelControl starts no press for others.
    void click(float x, float y, iplug::igraphics::IMouseMod m = iplug::igraphics::IMouseMod(true)) {
        win->click(sx(x), sy(y), m);
    }
    double plain(int param) const { return inst->paramPlain(uint32_t(param)); }
    kv::testhost::HostReport& report() { return inst->report(); }
};

}  // namespace orvane_test
