/*
 * Runs several plug-in instances in a single Host, with their editors opened headless and time
 * moved by hand. EditorHost holds the host, the clock value and the instances: make() builds an
 * instance whose clock reads `now`, and tick() moves `now` on before the host idles. Audio blocks
 * are rendered separately, through process() or play().
 */
#pragma once
// KV Levrin instances in one test-host process with their editors opened headless and time
// from an injected clock: what the editor tests share.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Levrin.h"
#include "igraphics/IGraphicsEditor.h"
#include "kv/gfx/headless.h"
#include "kv/testhost.h"

namespace levrin_test {

using kv::testhost::EditorView;
using kv::testhost::Host;
using kv::testhost::Instance;

struct Plugin {
    std::unique_ptr<Instance> inst;
    Levrin* plug = nullptr;
    std::unique_ptr<EditorView> view;
    levrin::Editor& editor() { return plug->GetEditorSeam(); }
    levrin::Engine& engine() { return plug->GetEngine(); }
    int slot() { return engine().Slot(); }
    iplug::igraphics::IGraphics* graphics() const { return iplug::igraphics::GetEditorGraphics(*plug); }
    // Null while no editor graphics exist, or when the platform behind them is not a headless
    // window.
    kv::gfx::HeadlessWindow* window() const {
        iplug::igraphics::IGraphics* g = graphics();
        return g ? dynamic_cast<kv::gfx::HeadlessWindow*>(g->GetPlatform()) : nullptr;
    }
    void process() { inst->render({std::vector<double>(64), std::vector<double>(64)}, 64); }
    // One block of a signal on both channels.
    void play(const std::vector<double>& block) { inst->render({block, block}, int(block.size())); }
    bool open() {
        // The failed expectation does not end the test, so callers assert on the returned bool
        // before they use `view`.
        std::string error;
        view = inst->openEditor(error);
        EXPECT_TRUE(view) << error;
        return bool(view);
    }
    int width() const { return view->size().getWidth(); }
    int height() const { return view->size().getHeight(); }
};

struct EditorHost : testing::Test {
    Host host;
    double now = 1000;
    // Held by pointer, so a Plugin& from make() stays valid while later calls grow the vector.
    std::vector<std::unique_ptr<Plugin>> plugins;

    // A new instance on the shared clock, named when a name is given.
    Plugin& make(const std::string& name = "") {
        std::string error;
        auto p = std::make_unique<Plugin>();
        p->inst = host.createInProcess(levrin::createFactory(), "", error);
        EXPECT_TRUE(p->inst) << error;
        EXPECT_TRUE(p->inst->setup(48000, 256, 2, 2, true, &error)) << error;
        p->plug = static_cast<Levrin*>(static_cast<iplug::IPlugVST3*>(p->inst->component()));
        p->plug->SetClock([this] { return now; });
        if (!name.empty()) p->engine().Registry().setName(p->engine().Slot(), name);
        plugins.push_back(std::move(p));
        return *plugins.back();
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            now += 0.11;
            host.idle();
        }
    }
    void setMaster(Plugin& p, bool on) {
        p.inst->setParam(levrin::kMasterMode, on ? 1.0 : 0.0);
        p.process();
    }
    ~EditorHost() override {
        // Closes all views before the members go, so no instance is destroyed while another's
        // editor is still open.
        for (auto& p : plugins) p->view.reset();
    }
};

}  // namespace levrin_test
