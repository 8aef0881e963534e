// The renderer driven by command sequences: transport state, voices, crossfades and the
// return of sources, checked through what it plays and publishes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ambrit/renderer.h"
#include "kv/testhost.h"

using namespace kelvane;

namespace {

// Codes as the tests here use them: 1 gain, 2 offset of B, 3 sync, 4 listened role, 5 play, 6
// seek, 7 seek B, 8 loop from position to extra, 9 mono. Code 10 carries a filter kernel, for
// which there is no parameter, so those commands are built by hand.
RenderCommand cmd(std::uint8_t code, Role role = 0, double value = 0.0, std::int64_t position = 0,
                  std::int64_t extra = 0) {
    RenderCommand c;
    c.code = code;
    c.role = role;
    c.value = value;
    c.position = position;
    c.extra = extra;
    return c;
}

// Left holds base + index, right its negative: every output sample tells where it was read.
std::shared_ptr<PreparedSource> ramp(float base, int frames) {
    // The values are whole numbers small enough for a float to hold exactly, so tests can compare
    // with EXPECT_EQ. The opposite signs also make the mean of both channels zero, which the mono
    // test uses.
    auto s = std::make_shared<PreparedSource>();
    for (int i = 0; i < frames; ++i) {
        s->left.push_back(base + float(i));
        s->right.push_back(-(base + float(i)));
    }
    return s;
}

std::shared_ptr<PreparedSource> constant(float value, int frames) {
    auto s = std::make_shared<PreparedSource>();
    s->left.assign(std::size_t(frames), value);
    s->right.assign(std::size_t(frames), value);
    return s;
}

// One renderer with its host, driven from a single thread. A command sent here only takes effect
// in a later run, because process is what reads the command ring.
struct Rig {
    std::unique_ptr<Renderer> renderer = std::make_unique<Renderer>();
    RendererHost host{renderer.get()};
    std::vector<double> left, right;

    // A short fade lets the tests check each weight as k/64, and a run of 100 frames outlasts it.
    Rig() { renderer->fadeSamples = 64; }
    // ASSERT_TRUE returns from send alone on failure, so the calling test is marked failed but
    // goes on.
    void send(const RenderCommand& c) { ASSERT_TRUE(host.send(c)); }
    // Buffers are renewed on each call, so index 0 is the first frame of this run and not of the
    // test. A run of 0 frames still calls process: the transport cases use it to apply a command
    // without moving time.
    void run(int frames) {
        left.assign(std::size_t(frames), 0.0);
        right.assign(std::size_t(frames), 0.0);
        renderer->process(left.data(), right.data(), frames);
    }
    int activeVoices() const {
        int n = 0;
        for (const auto& v : renderer->voices) n += v.active ? 1 : 0;
        return n;
    }
};

// Quarter-wave weights of equal power: at k = 32 of 64 both directions give about 0.7071, and
// their squares add up to 1. Results are compared for exact equality, so this must round in float
// just as the renderer's own weight does; rewriting the formula can break tests by the last bit.
float fadeWeight(int k, int len, bool out) {
    const float t = float(k) / float(len) * 1.5707963f;
    return out ? std::cos(t) : std::sin(t);
}

}  // namespace

// Each case starts on a fresh rig, and its expected values hold after the last step only.
struct TransportCase {
    const char* name;
    std::vector<std::pair<RenderCommand, int>> steps;  // command, then frames rendered
    std::int64_t playhead;
    std::int64_t playheadB;  // published B position
    bool playing;
    Role heard;
    bool synced;
    bool looping;
};

TEST(Renderer, CommandSequencesLeaveTheTransportWhereTheyShould) {
    // Two cases traced. Loop 100 to 200, seek to 150, play 60: 50 frames reach 200, the time line
    // jumps to 100 and 10 more frames give 110. With B free at 1000 and a loop of 0 to 100, 150
    // frames leave the time line at 50 and B at 1000 + 150 - 100 = 1050.
    const std::vector<TransportCase> cases = {
        {"play with no sources still advances", {{cmd(5, 0, 1), 100}}, 100, 100, true, 0, true, false},
        {"seek while stopped moves only the time line", {{cmd(6, 0, 0, 500), 10}}, 500, 500, false, 0, true, false},
        {"seek below zero stops at zero", {{cmd(6, 0, 0, -40), 0}}, 0, 0, false, 0, true, false},
        {"offset moves the synced B position", {{cmd(2, 0, 0, 96000), 0}}, 0, 96000, false, 0, true, false},
        {"seek B while synced sets the time line back by the offset",
         {{cmd(2, 0, 0, 96000), 0}, {cmd(7, 0, 0, 480000), 0}}, 384000, 480000, false, 0, true, false},
        {"seek B never takes the time line below zero",
         {{cmd(2, 0, 0, 96000), 0}, {cmd(7, 0, 0, 1000), 0}}, 0, 96000, false, 0, true, false},
        {"sync off keeps B where it is heard and lets it run",
         {{cmd(2, 0, 0, 300), 0}, {cmd(5, 0, 1), 100}, {cmd(3, 0, 0), 50}}, 150, 450, true, 0, false, false},
        {"seek while B is free moves B by the same difference",
         {{cmd(2, 0, 0, 300), 0}, {cmd(3, 0, 0), 0}, {cmd(6, 0, 0, 1000), 0}}, 1000, 1300, false, 0, false, false},
        {"seek B while free moves only B",
         {{cmd(3, 0, 0), 0}, {cmd(7, 0, 0, 777), 0}}, 0, 777, false, 0, false, false},
        {"seek B while free never goes below zero", {{cmd(3, 0, 0), 0}, {cmd(7, 0, 0, -5), 0}}, 0, 0, false, 0, false, false},
        {"sync on again jumps B back to the time line",
         {{cmd(3, 0, 0), 0}, {cmd(7, 0, 0, 777), 0}, {cmd(3, 0, 1), 0}}, 0, 0, false, 0, true, false},
        {"a NaN value counts as on", {{cmd(5, 0, std::nan("")), 10}}, 10, 10, true, 0, true, false},
        {"listen to B is published", {{cmd(4, 1), 0}}, 0, 0, false, 1, true, false},
        {"loop wraps the time line",
         {{cmd(8, 0, 1, 100, 200), 0}, {cmd(6, 0, 0, 150), 0}, {cmd(5, 0, 1), 60}}, 110, 110, true, 0, true, true},
        {"a loop whose end is not after its start stays off",
         {{cmd(8, 0, 1, 200, 200), 0}, {cmd(5, 0, 1), 300}}, 300, 300, true, 0, true, false},
        {"loop while B is free moves B back by the loop length",
         {{cmd(3, 0, 0), 0}, {cmd(7, 0, 0, 1000), 0}, {cmd(8, 0, 1, 0, 100), 0}, {cmd(5, 0, 1), 150}},
         50, 1050, true, 0, false, true},
        {"stop halts the time line", {{cmd(5, 0, 1), 30}, {cmd(5, 0, 0), 30}}, 30, 30, false, 0, true, false},
        {"unknown codes are ignored", {{cmd(42, 1, 1, 5, 6), 0}, {cmd(255), 0}}, 0, 0, false, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        for (const auto& [command, frames] : c.steps) {
            rig.send(command);
            rig.run(frames);
        }
        // The atomics are what other threads may read; synced and looping are plain renderer
        // state, readable here because process runs on this same thread.
        EXPECT_EQ(rig.renderer->publishedPlayhead.load(), c.playhead);
        EXPECT_EQ(rig.renderer->publishedPlayheadB.load(), c.playheadB);
        EXPECT_EQ(rig.renderer->publishedPlaying.load(), c.playing);
        EXPECT_EQ(rig.renderer->publishedRole.load(), c.heard);
        EXPECT_EQ(rig.renderer->synced, c.synced);
        EXPECT_EQ(rig.renderer->looping, c.looping);
    }
}

TEST(Renderer, SwitchingRolesCrossfadesSampleExactlyAtTheSameMoment) {
    Rig rig;
    auto a = ramp(0.0f, 10000), b = ramp(5000.0f, 10000);
    ASSERT_TRUE(rig.host.setSource(0, a));
    ASSERT_TRUE(rig.host.setSource(1, b));
    rig.send(cmd(2, 0, 0, 10));  // B plays 10 samples ahead of the time line
    rig.send(cmd(5, 0, 1));
    rig.run(200);  // A fades in over 64 samples, then plays steadily
    // The first voice also fades in from silence, so frame 0 is 0 and frame 32 is 32 times about
    // 0.7071.
    for (int k = 0; k < 64; ++k) EXPECT_EQ(rig.left[std::size_t(k)], double(float(k) * fadeWeight(k, 64, false)));
    EXPECT_EQ(rig.left[150], 150.0);
    EXPECT_EQ(rig.right[150], -150.0);
    rig.send(cmd(4, 1));
    rig.run(100);
    for (int k = 0; k < 100; ++k) {
        // The time line runs on through the switch. At k = 0 A is read at 200 and B at 210, whose
        // sample is 5210; a voice that restarted or missed the offset would show another number.
        const int t = 200 + k;
        float l = 0.0f;
        if (k < 64) l += float(t) * fadeWeight(k, 64, true);
        l += (5000.0f + float(t + 10)) * (k < 64 ? fadeWeight(k, 64, false) : 1.0f);
        EXPECT_EQ(rig.left[std::size_t(k)], double(l)) << "frame " << k;
    }
    EXPECT_EQ(rig.activeVoices(), 1) << "the faded-out A voice is freed";
}

TEST(Renderer, GainChangesCrossfadeOnlyForTheHeardRole) {
    Rig rig;
    ASSERT_TRUE(rig.host.setSource(0, constant(1.0f, 4000)));
    ASSERT_TRUE(rig.host.setSource(1, constant(1.0f, 4000)));
    rig.send(cmd(5, 0, 1));
    rig.run(100);
    // The stored gain must not touch A's steady voice, hence the unchanged 1.0 and the single
    // voice below.
    rig.send(cmd(1, 1, 0.25));  // B is not heard: stored, no voice
    rig.run(10);
    EXPECT_EQ(rig.activeVoices(), 1);
    EXPECT_EQ(rig.left[5], 1.0);
    EXPECT_EQ(rig.renderer->gainB, 0.25f);
    rig.send(cmd(1, 0, 0.5));
    rig.run(100);
    EXPECT_EQ(rig.activeVoices(), 1);
    // A gain change is a crossfade between two voices on the same source, the old one keeping gain
    // 1.0 and the new one starting at 0.5. With identical signals the sum rises midway: at k = 32
    // it is about 0.707 + 0.354 = 1.061.
    for (int k = 0; k < 64; ++k) {
        float l = 0.0f;
        l += 1.0f * fadeWeight(k, 64, true);
        l += 0.5f * fadeWeight(k, 64, false);
        EXPECT_EQ(rig.left[std::size_t(k)], double(l));
    }
    EXPECT_EQ(rig.left[80], 0.5);
}

TEST(Renderer, LoopEndJumpsBackWithACrossfade) {
    Rig rig;
    ASSERT_TRUE(rig.host.setSource(0, ramp(0.0f, 4000)));
    rig.send(cmd(8, 0, 1, 100, 300));
    rig.send(cmd(6, 0, 0, 100));
    rig.send(cmd(5, 0, 1));
    rig.run(300);  // wraps after frame 199 (playhead reaches 300)
    // Playback starts at 100, so frames 0 to 199 read samples 100 to 299 and frame 200 is the
    // first after the jump.
    const std::size_t wrap = 200;
    for (int k = 0; k < 64; ++k) {
        float l = 0.0f;
        // The outgoing voice reads on past the loop end, 300 and up, while the new one starts at
        // 100. The source therefore needs samples beyond the loop for this fade.
        l += float(300 + k) * fadeWeight(k, 64, true);
        l += float(100 + k) * fadeWeight(k, 64, false);
        EXPECT_EQ(rig.left[wrap + std::size_t(k)], double(l)) << k;
    }
    EXPECT_EQ(rig.left[wrap + 80], 180.0);
}

TEST(Renderer, ReversingAFadeInKeepsItsLoudness) {
    Rig rig;
    ASSERT_TRUE(rig.host.setSource(0, constant(1.0f, 4000)));
    rig.send(cmd(5, 0, 1));
    rig.run(16);  // a quarter into the fade-in
    rig.send(cmd(5, 0, 0));
    rig.run(64);
    // After 16 of 64 frames the fade-in stands at sin(22.5°), about 0.383. The fade-out has the
    // same loudness at cos(67.5°), position 48, so it starts there and has only 16 frames left.
    EXPECT_EQ(rig.left[0], double(fadeWeight(64 - 16, 64, true)));
    // Equal only up to rounding, since sine and cosine are taken at different angles; the line
    // above is the exact check.
    EXPECT_FLOAT_EQ(float(rig.left[0]), fadeWeight(16, 64, false));
    EXPECT_EQ(rig.activeVoices(), 0);
    EXPECT_EQ(rig.left[63], 0.0);
}

TEST(Renderer, StopFadesBothRolesAndNothingStartsUntilPlay) {
    Rig rig;
    ASSERT_TRUE(rig.host.setSource(0, constant(1.0f, 4000)));
    ASSERT_TRUE(rig.host.setSource(1, constant(0.5f, 4000)));
    rig.send(cmd(5, 0, 1));
    rig.run(100);
    rig.send(cmd(4, 1));
    rig.run(10);  // both voices sound
    EXPECT_EQ(rig.activeVoices(), 2);
    rig.send(cmd(5, 0, 0));
    rig.run(100);
    EXPECT_EQ(rig.activeVoices(), 0);
    // While stopped, listening, both seeks, gain and offset may change state but must not start a
    // voice.
    for (int code : {4, 6, 7, 1, 2}) rig.send(cmd(std::uint8_t(code), 0, 1.0, 10));
    rig.run(100);
    EXPECT_EQ(rig.activeVoices(), 0);
    for (double v : rig.left) EXPECT_EQ(v, 0.0);
}

TEST(Renderer, ANinthVoiceReplacesTheFirstOneFadingOut) {
    // A voice reversed during its fade-in fades out as briefly as it faded in, so eight
    // sounding voices need steady ones faded out slowly: play briefly, then stop with a long fade.
    Rig rig;
    ASSERT_TRUE(rig.host.setSource(0, constant(1.0f, 400000)));
    for (int i = 0; i < 8; ++i) {
        // The 20 frames outlast this fade of 16, so the voice is steady when stopped. Voices
        // already fading keep the length they began with; otherwise lowering the value on the next
        // pass would end them and eight would not pile up.
        rig.renderer->fadeSamples = 16;
        rig.send(cmd(5, 0, 1));
        rig.run(20);
        rig.renderer->fadeSamples = 100000;
        rig.send(cmd(5, 0, 0));
        // One frame makes the renderer take the stop command while the long fade is still set.
        rig.run(1);
    }
    EXPECT_EQ(rig.activeVoices(), 8);
    for (const auto& v : rig.renderer->voices) EXPECT_TRUE(v.fadingOut);
    rig.renderer->fadeSamples = 16;
    rig.send(cmd(5, 0, 1));  // the ninth voice: all eight are busy
    rig.run(1);
    EXPECT_EQ(rig.activeVoices(), 8);
    EXPECT_FALSE(rig.renderer->voices[0].fadingOut) << "voice 0 was the first fading out and is reused";
    // One frame has been rendered since the reuse, so the new fade-in stands at 1 and did not
    // inherit the old position.
    EXPECT_EQ(rig.renderer->voices[0].fadePos, 1);
    for (int i = 1; i < 8; ++i) EXPECT_TRUE(rig.renderer->voices[i].fadingOut) << i;
}

TEST(Renderer, MonoFoldsBothChannelsToTheirMean) {
    Rig rig;
    ASSERT_TRUE(rig.host.setSource(0, ramp(10.0f, 4000)));
    rig.send(cmd(5, 0, 1));
    rig.send(cmd(9, 0, 1));
    rig.run(100);
    // Sample 90 is 100 on the left and -100 on the right, so the mean is 0.
    EXPECT_EQ(rig.left[90], 0.0);
    EXPECT_EQ(rig.right[90], 0.0);
    rig.send(cmd(9, 0, 0));
    rig.run(1);
    // Frame 100 of the time line holds 10 + 100. The full value in the first frame shows that
    // leaving mono has no fade.
    EXPECT_EQ(rig.left[0], 110.0);
}

TEST(Renderer, SourcesOutsideTheirBuffersPlaySilence) {
    Rig rig;
    ASSERT_TRUE(rig.host.setSource(0, constant(1.0f, 100)));
    ASSERT_TRUE(rig.host.setSource(1, constant(1.0f, 100)));
    // B is read at the time line minus 50: frame 10 falls on -40, frame 100 on 50, and frame 160
    // on 110, beyond its 100 samples.
    rig.send(cmd(2, 0, 0, -50));
    rig.send(cmd(4, 1));
    rig.send(cmd(5, 0, 1));
    rig.run(200);
    EXPECT_EQ(rig.left[10], 0.0) << "B before its start";
    EXPECT_EQ(rig.left[100], 1.0);
    EXPECT_EQ(rig.left[160], 0.0) << "B past its end";
    EXPECT_EQ(rig.renderer->publishedPlayhead.load(), 200);
}

TEST(Renderer, TheHostHoldsEachSourceUntilTheRendererGivesItBack) {
    Rig rig;
    auto first = constant(1.0f, 1000), second = constant(2.0f, 1000);
    std::weak_ptr<PreparedSource> watch = first;
    ASSERT_TRUE(rig.host.setSource(0, first));
    // The count rises when the command is sent, before the renderer has read it, so the source
    // stays held while it waits in the ring.
    EXPECT_EQ(rig.host.count(first.get()), 1);
    ASSERT_TRUE(rig.host.setSource(0, first));  // the same source again
    EXPECT_EQ(rig.host.count(first.get()), 2);
    rig.run(1);
    rig.host.collect();
    EXPECT_EQ(rig.host.count(first.get()), 1) << "the renderer returns one count at once";

    rig.send(cmd(5, 0, 1));
    rig.run(100);  // steady: its fade-out lasts the full 64 samples
    ASSERT_TRUE(rig.host.setSource(0, second));
    // Drops the test's own reference, so from here watch tells whether the host still holds the
    // source.
    first.reset();
    rig.run(10);  // the old voice is still fading out
    rig.host.collect();
    EXPECT_FALSE(watch.expired()) << "a fading voice still reads it";
    rig.run(100);
    rig.host.collect();
    EXPECT_TRUE(watch.expired()) << "freed on the UI thread once no voice plays it";
    // The count follows commands, not voices: this source is both set for the role and being
    // played, yet counts once.
    EXPECT_EQ(rig.host.count(second.get()), 1);

    ASSERT_TRUE(rig.host.setSource(0, nullptr));
    rig.run(100);
    rig.host.collect();
    EXPECT_EQ(rig.host.held(), 0u);
}

TEST(Renderer, AFullCommandRingDropsCommandsWithoutTakingReferences) {
    Rig rig;
    // Nothing is rendered in between, so 256 commands fill the ring and the next send must fail.
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(rig.host.send(cmd(9, 0, 1)));
    EXPECT_FALSE(rig.host.send(cmd(5, 0, 1)));
    auto s = constant(1.0f, 10);
    EXPECT_FALSE(rig.host.setSource(0, s));
    // The renderer cannot give back a source it was not sent, so a reference counted for a dropped
    // command would keep the source held for good.
    EXPECT_EQ(rig.host.count(s.get()), 0);
    EXPECT_EQ(s.use_count(), 1);
    rig.run(1);
    EXPECT_TRUE(rig.host.setSource(0, s));
    EXPECT_FALSE(rig.renderer->playing) << "the dropped play command never arrives";
}

TEST(Renderer, TheTapSeesBothRolesAtTheirGainsBeforeFadesAndMono) {
    Rig rig;
    auto tap = std::make_unique<ScopeTap>();
    rig.renderer->tap = tap.get();
    ASSERT_TRUE(rig.host.setSource(0, ramp(0.0f, 1000)));
    ASSERT_TRUE(rig.host.setSource(1, ramp(1000.0f, 1000)));
    rig.send(cmd(1, 1, 0.5));
    rig.send(cmd(2, 0, 0, 7));
    rig.send(cmd(9, 0, 1));
    rig.run(10);  // stopped: nothing tapped
    EXPECT_EQ(tap->written.load(), 0u);
    EXPECT_FALSE(tap->carriesB());
    rig.send(cmd(5, 0, 1));
    rig.run(20);
    std::vector<ScopeTap::Frame> frames;
    std::vector<std::int64_t> positions;
    // Has to be an ASSERT, as the checks below index into what was read.
    ASSERT_EQ(tap->read(frames, positions), 20u);
    EXPECT_EQ(frames[3].aLeft, 3.0f);
    EXPECT_EQ(frames[3].aRight, -3.0f);
    // Frame 3 with offset 7 reads B at 10, so 1010 times 0.5 is 505. A shows its full 3.0 although
    // its fade-in has barely begun and mono would cancel both channels.
    EXPECT_EQ(frames[3].bLeft, (1000.0f + 10.0f) * 0.5f);
    EXPECT_EQ(positions[3], 3);
    EXPECT_TRUE(tap->carriesB());
}

TEST(Renderer, ProcessingAllocatesNothingAndTakesNoLock) {
    // Without the probe the counts would prove nothing, so the test is skipped and not passed.
    if (!kv::testhost::AllocationProbe::installed()) GTEST_SKIP() << "the allocation probe is not linked";
    Rig rig;
    auto tap = std::make_unique<ScopeTap>();
    rig.renderer->tap = tap.get();
    rig.renderer->filterProcessor.prepare(48000.0);
    ListenFilter f;
    f.type = 1;
    f.band = 2;
    auto k1 = FirKernel::design(f, 48000.0);
    f.type = 3;
    auto k2 = FirKernel::design(f, 48000.0);
    ASSERT_TRUE(rig.host.setSource(0, ramp(0.0f, 48000)));
    ASSERT_TRUE(rig.host.setSource(1, ramp(0.0f, 48000)));
    std::vector<double> l(512), r(512);
    std::vector<RenderCommand> script = {cmd(5, 0, 1), cmd(4, 1), cmd(6, 0, 0, 1000), cmd(8, 0, 1, 0, 3000),
                                         cmd(9, 0, 1), cmd(3, 0, 0), cmd(7, 0, 0, 20), cmd(1, 1, 0.5)};
    RenderCommand kc;
    kc.code = 10;
    // The command carries a bare pointer; k1 and k2 keep the kernels alive while the renderer uses
    // them.
    kc.kernel = k1.get();
    script.push_back(kc);
    kc.kernel = k2.get();
    script.push_back(kc);
    kc.kernel = nullptr;
    script.push_back(kc);
    // Everything is sent before the probe is armed, so only process is measured, including its
    // handling of each command in the script.
    for (const auto& c : script) rig.send(c);
    kv::testhost::AllocationProbe::reset();
    kv::testhost::AllocationProbe::arm(true);
    for (int b = 0; b < 40; ++b) rig.renderer->process(l.data(), r.data(), 512);
    kv::testhost::AllocationProbe::arm(false);
    EXPECT_EQ(kv::testhost::AllocationProbe::allocations(), 0u);
    EXPECT_EQ(kv::testhost::AllocationProbe::locks(), 0u);
}

// Under -DKV_TSAN=ON this shows the rings' orderings hold: the UI thread sends, collects
// and recycles kernels while the audio thread renders.
TEST(Renderer, AnAudioThreadAndAUiThreadShareTheRingsWithoutRaces) {
    Rig rig;
    auto tap = std::make_unique<ScopeTap>();
    rig.renderer->tap = tap.get();
    rig.renderer->filterProcessor.prepare(48000.0);
    ListenFilter f;
    f.type = 3;
    // This vector owns both kernels throughout; only bare pointers travel through the rings.
    std::vector<std::shared_ptr<FirKernel>> kernels = {FirKernel::design(f, 48000.0), FirKernel::design(f, 48000.0)};
    std::atomic<bool> stop{false};
    // 937 blocks, about ten seconds of audio at 48 kHz, rendered without waiting for real time.
    const int blocks = 48000 * 10 / 512;
    std::thread audio([&] {
        std::vector<double> l(512), r(512);
        for (int b = 0; b < blocks; ++b) rig.renderer->process(l.data(), r.data(), 512);
        stop.store(true);
    });
    int sent = 0, returned = 0;
    std::vector<ScopeTap::Frame> frames;
    std::vector<std::int64_t> positions;
    while (!stop.load()) {
        // Each round of 12 sets a source for both roles, installs a kernel, removes it, then sends
        // codes 4 to 11. Results are ignored because the ring may be full at any moment.
        const int i = sent % 12;
        if (i < 2) {
            rig.host.setSource(Role(i), constant(float(sent % 7), 2048));
        } else if (i < 4) {
            RenderCommand kc;
            kc.code = 10;
            // Alternates by round: sent = 2 takes the first kernel, sent = 14 the second.
            kc.kernel = i == 2 ? kernels[std::size_t(sent / 12) % 2].get() : nullptr;
            rig.host.send(kc);
        } else {
            // The position stays below 5000 and extra is 6000, so the loop command has an end
            // after its start.
            rig.host.send(cmd(std::uint8_t(i), Role(sent % 2), sent % 3 ? 1.0 : 0.0, sent % 5000, 6000));
        }
        ++sent;
        const FirKernel* k = nullptr;
        while (rig.renderer->kernelReturns.pop(k)) ++returned;
        tap->read(frames, positions);
        (void)rig.renderer->publishedPlayhead.load(std::memory_order_relaxed);
        std::this_thread::yield();
    }
    // After the join this thread is the only user of the renderer and may call process itself.
    audio.join();
    // Sources sent after the audio thread's last block still wait in the command ring, holding
    // their references; one more block hands back the ones it replaces.
    std::vector<double> l(512), r(512);
    rig.renderer->process(l.data(), r.data(), 512);
    rig.host.collect();
    EXPECT_GT(sent, 0);
    EXPECT_EQ(rig.renderer->commands.unread(), 0u);
    EXPECT_LE(rig.host.held(), 2u + Renderer::kPending) << "only current and pending sources stay held";
}
