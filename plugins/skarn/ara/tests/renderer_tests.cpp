// The playback renderer: placing regions, mixing channel counts, gains, solo and bypass,
// splitting and silence, and renderers running while the model changes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "document_fixture.h"

using namespace skarn;
using namespace skarn::testdoc;

namespace {

// A scale of 0 gives a constant signal at `base`.
std::vector<float> ramp(size_t n, float scale = 1e-4f, float base = 0) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = base + float(i) * scale;
    return v;
}

// Output buffers start at 9, so a test that expects 0 proves the renderer wrote the silence
// itself. `ptrs` points into the vectors of `out`: moving a Rendered keeps the pointers valid,
// while a copy would still point at the original's samples.
struct Rendered {
    std::vector<std::vector<float>> out;
    std::vector<float*> ptrs;
    Rendered(int channels, int frames) : out(size_t(channels), std::vector<float>(size_t(frames), 9.f)) {
        for (auto& c : out) ptrs.push_back(c.data());
    }
};

// A playback renderer bound to the document, with the regions of the given tracks added before
// rendering is enabled. Tests declare the Doc first, so the Bound is destroyed while the document
// still exists.
struct Bound {
    ARA::PlugIn::PlugInExtension ext;
    SkarnPlaybackRenderer* r = nullptr;
    Bound(Doc& d, std::vector<int> tracks, double rate = 48000, int maxBlock = 4096) {
        const auto* inst = ext.bindToARA(&d.dc(), 7, ARA::kARAPlaybackRendererRole);
        for (int t : tracks) inst->playbackRenderer->addPlaybackRegion(d.host->regionRef(t));
        r = ext.getPlaybackRenderer<SkarnPlaybackRenderer>();
        r->enableRendering(rate, 2, maxBlock);
    }
    Rendered render(int channels, int64_t pos, int frames, bool playing = true) {
        Rendered o(channels, frames);
        r->render(o.ptrs.data(), channels, pos, frames, playing);
        return o;
    }
};

TEST(SkarnRenderer, RegionsLandAtTheirPlaybackPositionAndOverlapsAddUp) {
    Doc d;
    const auto t = d.add({{"Bass", {ramp(1000)}, 0.0}, {"Keys", {ramp(1000, 0, 0.25f)}, 500.0 / 48000}});
    Bound b(d, t);
    const auto o = b.render(1, 400, 200);
    EXPECT_FLOAT_EQ(o.out[0][0], 400 * 1e-4f);
    // Output sample 150 is playback sample 400 + 150 = 550, where Bass is at its own sample 550
    // and Keys, which starts at 500, adds its constant 0.25.
    EXPECT_FLOAT_EQ(o.out[0][150], 550 * 1e-4f + 0.25f);
    EXPECT_EQ(b.r->regionsUsed, 2);
    const auto after = b.render(1, 1500, 100);
    EXPECT_FLOAT_EQ(after.out[0][0], 0.0f) << "beyond both regions' loaded audio";
    EXPECT_FLOAT_EQ(b.render(1, 1400, 100).out[0][99], 0.25f) << "the second region ends at sample 1499";
}

TEST(SkarnRenderer, ChannelCountsAreMappedOrAveraged) {
    Doc d;
    const auto t = d.add({{"Mono", {std::vector<float>(64, 0.5f)}},
                          {"Quad", {std::vector<float>(64, 0.1f), std::vector<float>(64, 0.2f),
                                    std::vector<float>(64, 0.3f), std::vector<float>(64, 0.4f)}}});
    {
        // Only the chosen track becomes a region here, so the other one cannot add to the sums.
        Bound b(d, {t[0]});
        const auto o = b.render(2, 0, 64);
        EXPECT_FLOAT_EQ(o.out[0][10], 0.5f);
        EXPECT_FLOAT_EQ(o.out[1][10], 0.5f) << "a mono source feeds every output";
    }
    Bound b(d, {t[1]});
    const auto o = b.render(2, 0, 64);
    EXPECT_FLOAT_EQ(o.out[0][3], 0.25f);
    EXPECT_FLOAT_EQ(o.out[1][3], 0.25f) << "four channels averaged into each output";
    // The input peak is measured after the channels are averaged: (0.1 + 0.2 + 0.3 + 0.4) / 4 =
    // 0.25, not the 0.4 of the loudest channel.
    EXPECT_FLOAT_EQ(b.r->inputPeak.exchange(0), 0.25f);
    EXPECT_FLOAT_EQ(b.r->outputPeak.exchange(0), 0.25f);
}

TEST(SkarnRenderer, LongBlocksAreSplitAndWrongSetupsStaySilent) {
    Doc d;
    const auto t = d.add({{"Bass", {std::vector<float>(20000, 0.5f), std::vector<float>(20000, 0.25f)}}});
    Bound b(d, t);
    auto o = b.render(2, 0, 8192);
    // 8192 frames at a maximum block of 4096 make two blocks. The check of the last sample below
    // shows that the second one lands in the right half of the output.
    EXPECT_EQ(b.r->blocksRendered, 2);
    EXPECT_FLOAT_EQ(o.out[1][8191], 0.25f);
    struct Case {
        const char* what;
        int channels;
        bool playing;
    } cases[] = {{"65 channels", 65, true}, {"transport stopped", 2, false}};
    for (const auto& c : cases) {
        // The counter runs on over the renderer's life, so each case compares it with its value
        // just before the call.
        const int before = b.r->blocksRendered;
        o = b.render(c.channels, 0, 8192, c.playing);
        for (const auto& ch : o.out) EXPECT_EQ(*std::max_element(ch.begin(), ch.end()), 0.0f) << c.what;
        EXPECT_EQ(b.r->blocksRendered, before) << c.what;
    }
    Bound other(d, t, 44100);
    o = other.render(2, 0, 512);
    EXPECT_EQ(o.out[0][100], 0.0f) << "a 48 kHz source in a 44.1 kHz renderer";
    // The lock applies to the document's renderers until allowRenderers is called, so the two
    // calls must stay paired.
    d.dc().lockOutRenderers();
    o = b.render(2, 0, 512);
    EXPECT_EQ(o.out[0][100], 0.0f) << "locked out";
    d.dc().allowRenderers();
}

TEST(SkarnRenderer, SoloBypassAndEnvelopeDecideTheGain) {
    Doc d;
    const auto t = d.add({{"Kick In", {std::vector<float>(2000, 0.5f)}}, {"Kick Out", {std::vector<float>(2000, 0.5f)}, 1000.0 / 48000},
                          {"Bass", {std::vector<float>(2000, 0.5f)}}});
    Group* kicks = d.source(t[0])->group;
    // The positions below rest on this offset: sample n of Kick Out reads the group's envelope at
    // 1000 + n.
    ASSERT_EQ(d.source(t[1])->groupOffset, 1000);
    // An envelope that is 1 before group position 1500 and 0.5 from 1500 on.
    auto env = std::make_shared<GainEnvelope>();
    env->points.push_back({1500, 1500, 0.5f, 0.5f});
    env->outputGain = 1;
    kicks->envelope.store(env);
    {
        Bound b(d, {t[1]});
        const auto o = b.render(1, 1000, 1000);
        EXPECT_FLOAT_EQ(o.out[0][499], 0.5f) << "source sample 499 is group position 1499";
        EXPECT_FLOAT_EQ(o.out[0][500], 0.25f) << "source sample 500 reads the envelope at 1500";
        // Sample 800 of Kick Out is group position 1800, where the envelope would give 0.25, so
        // 0.5 shows that the bypass took effect. It is switched off again before setBypassAll, so
        // that each bypass is tested alone.
        d.dc().setTrackBypass(d.source(t[1]), true);
        EXPECT_FLOAT_EQ(b.render(1, 1000, 1000).out[0][800], 0.5f) << "a bypassed source plays at unity";
        d.dc().setTrackBypass(d.source(t[1]), false);
        d.dc().setBypassAll(true);
        EXPECT_FLOAT_EQ(b.render(1, 1000, 1000).out[0][800], 0.5f);
        d.dc().setBypassAll(false);
    }
    Bound all(d, t);
    struct Case {
        const void* solo;
        // Kick Out starts at 1000 and is silent here, so its solo gives 0 and the solo of the
        // whole group gives Kick In alone. The envelope is still 1 at this point.
        float want;  // at playback sample 100: Kick In 0.5 and Bass 0.5 play there
    } cases[] = {{nullptr, 1.0f}, {kicks, 0.5f}, {d.source(t[2]), 0.5f}, {d.source(t[1]), 0.0f}};
    for (const auto& c : cases) {
        // The target may be a group or a single source, hence the untyped pointer; null means no
        // solo.
        d.dc().soloTarget = c.solo;
        EXPECT_FLOAT_EQ(all.render(1, 0, 512).out[0][100], c.want);
    }
    d.dc().soloTarget = nullptr;
}

TEST(SkarnRenderer, PeaksAreTheLargestSinceTheLastRead) {
    Doc d;
    const auto t = d.add({{"Bass", {std::vector<float>(512, 0.8f), std::vector<float>(512, 0.1f)}}});
    Bound b(d, t);
    b.render(2, 0, 256);
    // This block lies far beyond the 512 samples of audio. Its silence must not lower the peak
    // held from the block before, and only the exchange resets it to 0.
    b.render(2, 10000, 256);
    EXPECT_FLOAT_EQ(b.r->outputPeak.exchange(0), 0.8f);
    EXPECT_FLOAT_EQ(b.r->outputPeak.exchange(0), 0.0f);
}

// Renderers on their own threads while the main thread regroups, edits, reloads and moves
// regions: meant for the ThreadSanitizer build, and every block must stay finite.
TEST(SkarnRenderer, RenderersRunWhileTheModelChanges) {
    Doc d;
    std::vector<float> hits(48000, 0.0f);
    // One impulse every 100 ms, ten in the second of audio.
    for (size_t i = 0; i < hits.size(); i += 4800) hits[i] = 0.9f;
    const auto t = d.add({{"Kick In", {hits}}, {"Kick Out", {hits}, 0.01}, {"Snare Top", {hits}}});
    // Both renderers play the same three regions, so they read the same sources and groups at
    // once.
    Bound a(d, t, 48000, 512), b(d, t, 48000, 512);
    std::atomic<bool> stop{false};
    std::atomic<bool> bad{false};
    // Each thread renders into its own buffers; the two flags are the only test variables both
    // write or poll, and they are atomic.
    auto play = [&](Bound* bound) {
        Rendered o(2, 512);
        int64_t pos = 0;
        while (!stop) {
            bound->r->render(o.ptrs.data(), 2, pos, 512, true);
            for (auto& ch : o.out)
                for (float v : ch) bad = bad || !std::isfinite(v);
            // 48000 is not a multiple of 512, so the second pass starts at 128 instead of 0 and
            // the block borders fall elsewhere in the audio.
            pos = (pos + 512) % 48000;
        }
    };
    std::thread ta(play, &a), tb(play, &b);
    for (int round = 0; round < 30; ++round) {
        // Fetched anew every round, as the edits of the round before may have changed the source's
        // group.
        Group* g = d.source(t[0])->group;
        LevelSettings l = g->level;
        l.outputDb = float(round % 5);
        d.dc().setLevelSettings(g, l);
        // Snare Top goes to group 2 in even rounds and to group 1 in odd ones, so its membership
        // changes while both threads play.
        d.dc().setSourceGroup(d.source(t[2]), round % 2 ? 1 : 2);
        d.dc().soloTarget = round % 3 ? nullptr : static_cast<const void*>(g);
        // The move and the content update belong to one host edit, and notifyModelUpdates follows
        // once it has ended.
        d.host->beginEditing();
        d.host->moveRegion(t[1], 0.01 * (round % 4));
        d.host->updateContent(t[0], 0);
        d.host->endEditing();
        d.host->notifyModelUpdates();
    }
    // The loops end only on this flag, so it must be set before the joins. Both threads are joined
    // before the renderers and the document they use are destroyed.
    stop = true;
    ta.join();
    tb.join();
    d.settle();
    EXPECT_FALSE(bad);
    // Without a rendered block the check for finite samples would prove nothing.
    EXPECT_GT(a.r->blocksRendered, 0);
}

}  // namespace
