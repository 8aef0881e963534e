#pragma once
// KV Skarn built into the test program with its editor open headless at 1280 x 760, either as
// an insert or bound to a document of the scripted ARA host (Snare Top and Snare Bottom in
// group B, Kick In in group A, Bass alone) with hits placed by hand on the snare group.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cmath>
#include <memory>
#include <thread>

#include "../../model/tests/generated_kit.h"
#include "ara/ARAHost.h"
#include "igraphics/IGraphicsEditor.h"
#include "kv/gfx/headless.h"
#include "kv/testhost.h"
#include "skarn/Skarn.h"
#include "skarn/ui/hittest.h"
#include "skarn/ui/layout.h"

namespace skarn::testeditor {

using iplug::igraphics::IMouseMod;
namespace L = skarn::ui::layout;

inline std::vector<std::vector<float>> tone(double seconds) {
    std::vector<float> v(size_t(seconds * 48000));
    for (size_t i = 0; i < v.size(); ++i) v[i] = 0.3f * float(std::sin(double(i) * 0.05));
    return {v};
}

// Drum strokes (snare, kick or tom) at the given times with falling and rising levels.
inline std::vector<std::vector<float>> strokes(int kind, const std::vector<double>& times, double seconds) {
    std::vector<float> v(size_t(seconds * 48000), 0.0f);
    const std::vector<float> one = testkit::stroke(kind);
    for (size_t k = 0; k < times.size(); ++k) {
        const float gain = 0.25f + 0.6f * float((k * 7) % 5) / 4.0f;
        const size_t start = size_t(times[k] * 48000);
        for (size_t i = 0; i < one.size() && start + i < v.size(); ++i) v[start + i] += gain * one[i];
    }
    return {v};
}

inline int64_t at(double seconds) { return int64_t(std::llround(seconds * 48000)); }

struct Editor {
    std::unique_ptr<ARA::Host::TestHost> doc;  // outlives the instance bound to it
    kv::testhost::Host host;
    std::unique_ptr<kv::testhost::Instance> inst;
    Skarn* plug = nullptr;
    std::unique_ptr<kv::testhost::EditorView> editor;
    iplug::igraphics::IGraphics* g = nullptr;
    kv::gfx::HeadlessWindow* win = nullptr;
    EditorControl* control = nullptr;
    std::vector<int> tracks;
    std::vector<double> strokeTimes;  // empty: every track is a steady tone
    double shownSeconds = 10;         // length of Snare Top, the track shown; the others last 10 s

    bool create() {
        std::string error;
        inst = host.createInProcess(createFactory(), "", error);
        if (!inst || !inst->setup(48000, 256, 2, 2, true, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        plug = static_cast<Skarn*>(static_cast<iplug::IPlugVST3*>(inst->component()));
        return true;
    }

    // Binds the instance to a new document with four tracks and shows Snare Top.
    bool bind() {
        doc = std::make_unique<ARA::Host::TestHost>(SkarnDocumentController::getARAFactory());
        const auto* bound = plug->bindToDocumentControllerWithRoles(
            doc->controller(), ARA::kARAPlaybackRendererRole | ARA::kARAEditorViewRole,
            ARA::kARAPlaybackRendererRole | ARA::kARAEditorViewRole);
        if (!bound) {
            ADD_FAILURE() << "the binding was refused";
            return false;
        }
        doc->beginEditing();
        const int kinds[4] = {1, 0, 1, 2};
        int k = 0;
        for (const char* name : {"Snare Top", "Kick In", "Snare Bottom", "Bass"}) {
            const double seconds = k == 0 ? shownSeconds : 10;
            auto audio = strokeTimes.empty() ? tone(seconds) : strokes(kinds[k], strokeTimes, seconds);
            ++k;
            tracks.push_back(doc->addTrack(name, name, 48000, std::move(audio)));
            bound->playbackRenderer->addPlaybackRegion(doc->regionRef(tracks.back()));
        }
        for (int t : tracks) doc->enableSamplesAccess(t, true);
        doc->endEditing();
        ARA::ARAPlaybackRegionRef first = doc->regionRef(tracks[0]);
        ARA::ARAViewSelection sel;
        sel.playbackRegionRefsCount = 1;
        sel.playbackRegionRefs = &first;
        bound->editorView->notifySelection(sel);
        // The analysis runs take over whatever hits a test puts in: they must be over first,
        // however long a loaded machine takes (a 10-minute track some seconds).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (;;) {
            doc->notifyModelUpdates();
            bool running = false;
            for (auto& grp : dc().groups) running = running || grp->worker.joinable();
            if (!running) break;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the analysis of the tracks did not end within 120 s";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    bool open() {
        std::string error;
        editor = inst->openEditor(error);
        if (!editor) {
            ADD_FAILURE() << "the editor did not open headless: " << error;
            return false;
        }
        g = iplug::igraphics::GetEditorGraphics(*plug);
        win = g ? dynamic_cast<kv::gfx::HeadlessWindow*>(g->GetPlatform()) : nullptr;
        control = g ? dynamic_cast<EditorControl*>(g->GetControl(0)) : nullptr;
        if (!g || !win || !control) {
            ADD_FAILURE() << "no headless graphics behind the editor";
            return false;
        }
        // Built into the test, the plug-in has no bundle to take its faces from: the fetched ones
        // are loaded over the stand-ins when they are there (the latest face of a name wins).
        const std::pair<const char*, const char*> faces[] = {
            {"Michroma", "Michroma-Regular.ttf"}, {"Saira", "Saira-Medium.ttf"}, {"Rajdhani", "Rajdhani-SemiBold.ttf"}};
        for (const auto& [id, file] : faces) {
            const std::string path = std::string(KV_SOURCE_DIR "/third_party/fonts/") + file;
            if (std::filesystem::exists(path)) g->LoadFont(id, path.c_str());
        }
        frame();
        return true;
    }

    bool openAra() { return create() && bind() && open(); }
    bool openInsert() { return create() && open(); }

    ~Editor() { editor.reset(); }

    SkarnDocumentController& dc() const { return *static_cast<SkarnDocumentController*>(doc->controller()); }
    SkarnAudioSource* source(int i) const { return reinterpret_cast<SkarnAudioSource*>(doc->sourceRef(tracks[size_t(i)])); }
    Group* snare() const { return source(0)->group; }
    ViewModel& vm() const { return plug->Model(); }
    const ui::ViewData& data() const { return plug->Model().data; }

    void setHits(const std::vector<double>& seconds) {
        std::vector<Hit> hits;
        for (double s : seconds) {
            Hit h;
            h.position = at(s);
            h.peakDb = -10;
            h.rmsDb = -13;
            hits.push_back(h);
        }
        {
            std::lock_guard<std::mutex> lock(snare()->mutex);
            snare()->hits = std::move(hits);
        }
        dc().rebuildGroup(snare(), false);
        dc().modelVersion.fetch_add(1);
        frame();
    }
    // A measured kit: source 0 aligned (12.4 samples, inverted, light 2), sources 2 and 3 at the
    // two lesser states. The caller marks the view dirty and paints.
    void setMeasuredKit() {
        dc().phaseState = 2;
        source(0)->phase = {};
        source(0)->phase.status = 3;
        source(0)->phase.advance = 12.4f;
        source(0)->phase.invert = true;
        source(0)->phase.light = 2;
        source(2)->phase.status = 2;
        source(3)->phase.status = 1;
    }
    // One idle cycle of the plug-in and a painted frame.
    void frame() {
        host.idle();
        win->render();
    }
    HitEdit edit(double seconds) const {
        auto it = snare()->edits.find(at(seconds));
        return it != snare()->edits.end() ? it->second : HitEdit{};
    }
    ui::HitHandle handle(int i) const { return ui::HitHandleOf(data(), unsigned(i), i == data().selectedIndex); }
    static IMouseMod shift() { return IMouseMod(true, false, true); }
    static IMouseMod ctrl() { return IMouseMod(true, false, false, true); }
};

}  // namespace skarn::testeditor
