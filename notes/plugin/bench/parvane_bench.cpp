// build/bench/parvane_bench: the window's list refresh with 300 instances, a full editor paint at
// 760 x 470 (goal: median under 8 ms each) and an album write of 50 songs. Runs on a private Xvfb
// display; prints the figures, asserts nothing.
#include "ParvaneEditor.h"

#include "kv/gfx/testing/xvfb.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// The member order matters: JUCE's GUI has to be up before the first processor exists, and the
// editor is made from the first instance, so it is declared after the instances.
struct Session {
    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<std::unique_ptr<ParvaneProcessor>> instances;
    std::unique_ptr<ParvaneEditor> editor;
    Session() {
        for (int i = 0; i < 300; ++i) {
            instances.push_back(std::make_unique<ParvaneProcessor>());
            auto& p = *instances.back();
            p.setTrackName("Spur " + juce::String(i + 1));
            // Every third note is empty, so of the 300 instances 100 have none and 200 have two
            // lines.
            p.setNote(i % 3 == 0 ? juce::String() : "Notiz " + juce::String(i) + "\nzweite Zeile mit etwas Text");
            juce::AudioProcessor::TrackProperties props;
            props.colour = juce::Colour::fromHSV(float(i % 12) / 12.0f, 0.6f, 0.8f, 1.0f);
            p.updateTrackProperties(props);
        }
        editor.reset(static_cast<ParvaneEditor*>(instances.front()->createEditor()));
        editor->setSize(760, 470);
    }
};

// Starts the display once and builds the one Session all benchmarks share, on the first call that
// gets that far. Without a display it marks the state as skipped and returns null, so callers must
// return at once.
Session* session(benchmark::State& state) {
    static std::string reason;
    static const bool display = kv::gfx::testing::Xvfb::start(reason);
    if (!display) {
        state.SkipWithError(("no display: " + reason).c_str());
        return nullptr;
    }
    // Never deleted, so no JUCE object is torn down during static destruction.
    static Session* s = new Session();
    return s;
}

void ListRefresh300Instances(benchmark::State& state) {
    auto* s = session(state);
    if (s == nullptr) return;
    for (auto _ : state) s->editor->refresh();
}
BENCHMARK(ListRefresh300Instances)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void EditorPaint760x470(benchmark::State& state) {
    auto* s = session(state);
    if (s == nullptr) return;
    // Made outside the loop at the editor's own size, so its allocation is not timed.
    juce::Image image(juce::Image::ARGB, 760, 470, true);
    for (auto _ : state) {
        juce::Graphics g(image);
        s->editor->paintEntireComponent(g, true);
    }
}
BENCHMARK(EditorPaint760x470)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void AlbumWrite50Songs(benchmark::State& state) {
    auto* s = session(state);
    if (s == nullptr) return;
    const auto folder = juce::File::createTempFile("parvane-bench");
    // createTempFile only picks a free name; without the folder itself every write would end as
    // folder missing.
    folder.createDirectory();
    const auto table = folder.getChildFile("Album.xlsx").getFullPathName();
    auto& sync = s->instances.front()->getAlbumSync();
    // Untimed: ids song0 to song48 fill the album through writeAlbum, which runs on this thread
    // and not on the worker.
    for (int i = 0; i < 49; ++i) {
        album::Song song{"song" + juce::String(i), "Lied " + juce::String(i), 1, "Projektnotiz", {}};
        for (int c = 0; c < 12; ++c) song.channels.push_back({"Kanal " + juce::String(c), juce::Colour(), "Notiz"});
        sync.writeAlbum(table, song);
    }
    // The timed song keeps one id, so the album stays at 50 songs, while its time climbs 3, 4, 5,
    // above the 1 of the others.
    juce::int64 time = 2;
    for (auto _ : state) {
        album::Song song{"song49", "Lied 49", ++time, "", {{"Bass", juce::Colour(), "neu"}}};
        if (!sync.writeAlbum(table, song)) state.SkipWithError("the album write failed");
    }
    folder.deleteRecursively();
}
BENCHMARK(AlbumWrite50Songs)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

