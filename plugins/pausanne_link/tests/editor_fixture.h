#pragma once
// KV Pausanne Link built into the test program, driven through the test host (idle timer,
// transport, state) with its editor opened headless, in a LinkEnv of its own.
#include "PausanneLink.h"
#include "igraphics/IGraphicsEditor.h"
#include "kv/gfx/headless.h"
#include "kv/testhost.h"
#include "link_env.h"
#include "link_view.h"

#include <gtest/gtest.h>

namespace link_test {

struct Plugin {
    kv::testhost::Host host;
    std::unique_ptr<kv::testhost::Instance> inst;
    KVPausanneLink* plug = nullptr;
    std::unique_ptr<kv::testhost::EditorView> editor;
    iplug::igraphics::IGraphics* g = nullptr;
    kv::gfx::HeadlessWindow* win = nullptr;
    pausanne_link::LinkView* view = nullptr;

    // Creates the plug-in (its load time is the env's clock now) and sets it up.
    bool create(int inChannels = 2, int outChannels = 2) {
        std::string error;
        inst = host.createInProcess(pausanne_link::createFactory(), "", error);
        if (!inst || !inst->setup(48000, 256, inChannels, outChannels, true, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        plug = static_cast<KVPausanneLink*>(static_cast<iplug::IPlugVST3*>(inst->component()));
        return true;
    }
    bool openEditor() {
        std::string error;
        editor = inst->openEditor(error);
        if (!editor) {
            ADD_FAILURE() << "the editor did not open headless: " << error;
            return false;
        }
        g = iplug::igraphics::GetEditorGraphics(*plug);
        win = g ? dynamic_cast<kv::gfx::HeadlessWindow*>(g->GetPlatform()) : nullptr;
        view = g ? dynamic_cast<pausanne_link::LinkView*>(g->GetControl(0)) : nullptr;
        if (!g || !win || !view) {
            ADD_FAILURE() << "no headless graphics behind the editor";
            return false;
        }
        // Built into the test, the plug-in has no bundle to take its faces from: the fetched
        // ones are loaded over the stand-ins when they are there (the latest face of a name wins).
        const std::pair<const char*, const char*> faces[] = {
            {"Michroma", "Michroma-Regular.ttf"}, {"Saira", "Saira-Medium.ttf"}, {"Rajdhani", "Rajdhani-SemiBold.ttf"}};
        for (const auto& [id, file] : faces) {
            const std::string path = std::string(KV_SOURCE_DIR "/third_party/fonts/") + file;
            if (std::filesystem::exists(path)) g->LoadFont(id, path.c_str());
        }
        return true;
    }
    ~Plugin() {
        editor.reset();
        inst.reset();
    }
    // Moves the clock to `at` (steady seconds) and runs the idle timer once.
    void idleAt(LinkEnv& env, double at) {
        env.time.steady = at;
        host.idle();
    }
    // One block of silence with the transport playing or not.
    void block(bool playing) {
        inst->transport().playing = playing;
        std::vector<double> l(64, 0.0), r(64, 0.0), ol(64), orr(64);
        inst->process({l.data(), r.data()}, {ol.data(), orr.data()}, 64);
    }
    pausanne_link::Model model() const { return plug->controller.GetModel(); }
    // Draws a frame, so the view's cached model is the controller's current one.
    void frame() {
        if (win) win->render();
    }
};

}  // namespace link_test
