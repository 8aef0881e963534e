// KV Pausanne Link as a host sees it: its class, no parameters of its own, audio passed
// through unchanged without allocating or locking, the transport watch, and the options in
// the state chunk.
#include "editor_fixture.h"

#include <climits>
#include <cstring>

using kv::testhost::AllocationProbe;
using link_test::LinkEnv;
using link_test::Plugin;

namespace {

// Writes the length field and the text independently, so a test can claim a length that doesn't
// match: chunkOf(100, "a=0;p=0") is 11 bytes long but announces 100. The prefix bytes move the
// state away from position 0, for cases that start reading further in.
iplug::IByteChunk chunkOf(int32_t length, const std::string& bytes, int prefix = 0) {
    iplug::IByteChunk c;
    for (int i = 0; i < prefix; ++i) {
        const uint8_t junk = 0xEE;
        c.Put(&junk);
    }
    // Four bytes in the machine's own byte order, the same form in which the state test below
    // reads the length back.
    c.Put(&length);
    c.PutBytes(bytes.data(), int(bytes.size()));
    return c;
}

}  // namespace

TEST(PausannePlugin, HostSeesOneEffectClassWithoutParametersOfItsOwn) {
    LinkEnv env;
    Plugin p;
    ASSERT_TRUE(p.create());
    EXPECT_EQ(p.inst->info().name, "KV Pausanne Link");
    EXPECT_EQ(p.inst->info().subCategoriesString(), "Fx|Tools");
    EXPECT_EQ(p.inst->info().version, "1.2.0");
    EXPECT_EQ(p.plug->NParams(), 0);
    const auto params = p.inst->params();
    // The plug-in counts 0 parameters while the host sees 1, because the bypass switch is added on
    // the VST3 side and isn't one of NParams.
    ASSERT_EQ(params.size(), 1u) << "only the host's bypass switch";
    EXPECT_NE(params[0].flags & Steinberg::Vst::ParameterInfo::kIsBypass, 0);
    EXPECT_EQ(p.inst->latency(), 0u);
    EXPECT_EQ(p.plug->GetConfig().plugWidth, 720);
    EXPECT_EQ(p.plug->GetConfig().plugHeight, 372);
    EXPECT_FALSE(p.plug->GetConfig().plugHostResize);
    ASSERT_TRUE(p.openEditor());
    const Steinberg::ViewRect size = p.editor->size();
    EXPECT_EQ(size.getWidth(), 720);
    EXPECT_EQ(size.getHeight(), 372);
    // checkSizeConstraint rewrites the rectangle in place, so 900 x 500 has to come back as 720 x
    // 372.
    Steinberg::ViewRect wider(0, 0, 900, 500);
    p.editor->view()->checkSizeConstraint(&wider);
    EXPECT_EQ(wider.getWidth(), 720) << "the editor keeps its size";
    EXPECT_EQ(wider.getHeight(), 372);
}

TEST(PausannePlugin, AudioPassesThroughUnchangedWithoutAllocatingOrLocking) {
    ASSERT_TRUE(AllocationProbe::installed());
    struct Case {
        const char* name;
        int arrangedIn, arrangedOut;  // bus layout
        int blockIn, blockOut;        // channels the host passes
        std::vector<int> source;      // output channel -> input channel it carries, -1 silence
    } cases[] = {
        {"stereo in, stereo out", 2, 2, 2, 2, {0, 1}},
        {"mono in, stereo out", 1, 2, 1, 2, {0, 0}},
        {"mono in, mono out", 1, 1, 1, 1, {0}},
        {"no input, two outputs", 2, 2, 0, 2, {-1, -1}},
        {"one input on a stereo bus", 2, 2, 1, 2, {0, 0}},
    };
    for (const Case& c : cases) {
        LinkEnv env;
        Plugin p;
        ASSERT_TRUE(p.create(c.arrangedIn, c.arrangedOut)) << c.name;
        // The channels in a block are set apart from the bus layout, which is how a stereo bus can
        // be given one input channel, or none.
        p.inst->setBlockChannels(c.blockIn, c.blockOut);
        std::vector<std::vector<double>> in;
        // Each channel gets its own seed, so that swapped or doubled channels show up as wrong
        // samples.
        for (int ch = 0; ch < c.blockIn; ++ch) in.push_back(kv::testhost::noise(5000, uint32_t(7 + ch)));
        // Blocks of 1, 64 and 256 samples, with the transport starting on the way.
        for (int block : {1, 64, 256}) {
            // Only the 64-sample run plays. The transport therefore goes stopped, playing, stopped
            // over the three runs, and the allocation and lock counts include the block that
            // notices the start.
            p.inst->transport().playing = block == 64;
            const auto out = in.empty() ? p.inst->render(std::vector<std::vector<double>>{}, block)
                                        : p.inst->render(in, block);
            ASSERT_EQ(out.size(), size_t(c.blockOut)) << c.name;
            for (int ch = 0; ch < c.blockOut; ++ch) {
                const int src = c.source[size_t(ch)];
                // With no input there is no reference length, so the output's own length is used
                // and the loop below only checks for silence.
                const size_t frames = in.empty() ? out[size_t(ch)].size() : in[0].size();
                ASSERT_EQ(out[size_t(ch)].size(), frames) << c.name;
                for (size_t i = 0; i < frames; ++i) {
                    // Compared without tolerance, since passing through means the same value bit
                    // for bit. A mono source has to appear in both outputs: source {0, 0} expects
                    // input 0 twice.
                    const double want = src < 0 ? 0.0 : in[size_t(src)][i];
                    if (out[size_t(ch)][i] != want) {
                        ADD_FAILURE() << c.name << ": output " << ch << " sample " << i << " is "
                                      << out[size_t(ch)][i] << ", not " << want << " (block " << block << ")";
                        // One report per channel is enough; a wrong channel would otherwise print
                        // up to 5000 failures.
                        break;
                    }
                }
            }
        }
        EXPECT_EQ(p.inst->processAllocations(), 0u) << c.name;
        EXPECT_EQ(p.inst->processLocks(), 0u) << c.name;
    }
}

// The steps hold three changes from stopped to playing (first, fourth and sixth). Each has to
// raise transportStarted, while a block that goes on playing or stops must not. Over all six steps
// only one restart address may be sent.
TEST(PausannePlugin, EveryTransportStartIsSeenButOnlyTheFirstAsksForARestart) {
    LinkEnv env;
    env.writeStatus("work");
    Plugin p;
    ASSERT_TRUE(p.create());
    p.plug->controller.restartOnPlay = true;
    // With auto start off, a start address can't mix into the list that is compared at the end.
    p.plug->controller.autoStart = false;
    struct Step {
        bool playing;
        bool startSeen;
    } steps[] = {{true, true}, {true, false}, {false, false}, {true, true}, {false, false}, {true, true}};
    for (const Step& s : steps) {
        p.block(s.playing);
        const bool seen = p.plug->controller.transportStarted.load();
        EXPECT_EQ(seen, s.startSeen) << "playing " << s.playing;
        // Half a second is more than the tenth of a second required between ticks, so the idle
        // call in each step really ticks and consumes the flag.
        p.idleAt(env, env.time.steady + 0.5);
        EXPECT_FALSE(p.plug->controller.transportStarted.load()) << "the idle tick takes the flag";
        // The status is written anew for the next step, because the parser stops counting the app
        // as running once the time stamp is 4000 ms old.
        env.writeStatus("work");
    }
    EXPECT_EQ(env.urls(), std::vector<std::string>{"pausanne://restart"});
}

// There is no earlier block to compare with, so the watch has to begin as if the transport had
// been stopped. Otherwise a plug-in loaded during playback would miss the start.
TEST(PausannePlugin, TransportAlreadyRunningAtTheFirstBlockCountsAsAStart) {
    LinkEnv env;
    Plugin p;
    ASSERT_TRUE(p.create());
    p.block(true);
    EXPECT_TRUE(p.plug->controller.transportStarted.load());
}

TEST(PausannePlugin, IdleTicksTheLinkAtMostEveryTenthOfASecond) {
    LinkEnv env;
    Plugin p;
    ASSERT_TRUE(p.create());
    const double load = env.time.steady;
    p.idleAt(env, load + 2.45);  // first tick reads; no start before 2.5 s
    p.idleAt(env, load + 2.5);   // 0.05 s later: no tick, so no start yet
    EXPECT_TRUE(env.urls().empty());
    // This call comes 0.15 s after the last tick, so it ticks again, and by now the 2.5 s wait is
    // over: the start goes out once.
    p.idleAt(env, load + 2.6);
    EXPECT_EQ(env.urls(), std::vector<std::string>{"pausanne://start"});
}

TEST(PausannePlugin, StateRightAfterConstructionHoldsAutoStartOnAndRestartOff) {
    LinkEnv env;
    Plugin p;
    ASSERT_TRUE(p.create());
    iplug::IByteChunk chunk;
    ASSERT_TRUE(p.plug->SerializeState(chunk));
    // Four bytes of length plus the seven characters of "a=1;p=0".
    ASSERT_EQ(chunk.Size(), 11);
    int32_t n = 0;
    // Copied out with memcpy, since the chunk's bytes need not be aligned for an int32_t.
    std::memcpy(&n, chunk.GetData(), 4);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk.GetData()) + 4, 7), "a=1;p=0");
}

// Checks both the options and the returned position. A key that is present sets its option, and
// without a digit it sets it to off; a missing key leaves the option as it was. A text that is
// shorter than its announced length changes nothing.
TEST(PausannePlugin, StateChunkRestoresTheOptionsItNames) {
    struct Case {
        const char* name;
        iplug::IByteChunk chunk;
        int start;
        // The position after the state: start + 4 + length, with a negative length taken as 0 and
        // the sum held at INT_MAX. Start 5 with 7 characters gives 16. It is -1 when no length can
        // be read at the start.
        int result;
        bool autoStart, restartOnPlay;  // before: auto start on, restart on
    };
    // The size is passed explicitly, because a string built from the bare literal would end at the
    // zero byte. The reader does stop there, so p=0 goes unseen and restart stays on.
    const std::string zeroInside("a=0\0p=0", 7);
    const Case cases[] = {
        {"p before a", chunkOf(7, "p=1;a=0"), 0, 11, false, true},
        {"only a", chunkOf(3, "a=1"), 0, 7, true, true},
        {"no digits", chunkOf(6, "a=x;p="), 0, 10, false, false},
        {"both off", chunkOf(7, "a=0;p=0"), 0, 11, false, false},
        {"cut at a zero byte", chunkOf(7, zeroInside), 0, 11, false, true},
        {"after other bytes", chunkOf(7, "a=0;p=0", 5), 5, 16, false, false},
        {"empty text", chunkOf(0, ""), 0, 4, true, true},
        {"negative length counts as none", chunkOf(-5, "a=0;p=0"), 0, 4, true, true},
        {"length beyond the chunk", chunkOf(100, "a=0;p=0"), 0, 104, true, true},
        {"largest length does not wrap", chunkOf(INT32_MAX, "a=0"), 0, INT_MAX, true, true},
        {"fewer than 4 bytes", iplug::IByteChunk(), 0, -1, true, true},
        {"negative start", chunkOf(7, "a=0;p=0"), -1, -1, true, true},
        {"start at the end", chunkOf(3, "a=0"), 7, -1, true, true},
    };
    for (const Case& c : cases) {
        LinkEnv env;
        Plugin p;
        ASSERT_TRUE(p.create());
        // Both options begin switched on, so an off afterwards can only come from the chunk.
        p.plug->controller.autoStart = true;
        p.plug->controller.restartOnPlay = true;
        EXPECT_EQ(p.plug->UnserializeState(c.chunk, c.start), c.result) << c.name;
        EXPECT_EQ(p.plug->controller.autoStart.load(), c.autoStart) << c.name;
        EXPECT_EQ(p.plug->controller.restartOnPlay.load(), c.restartOnPlay) << c.name;
    }
    // The end lies at least 4 bytes after the start, however large the start is.
    iplug::IByteChunk c = chunkOf(-1, "");
    LinkEnv env;
    Plugin p;
    ASSERT_TRUE(p.create());
    EXPECT_EQ(p.plug->UnserializeState(c, 0), 4);
}

TEST(PausannePlugin, OptionsTravelThroughTheHostsProject) {
    LinkEnv env;
    Plugin a;
    ASSERT_TRUE(a.create());
    // Both values are the opposite of the defaults, so a second instance that ignored the loaded
    // state would fail.
    a.plug->controller.autoStart = false;
    a.plug->controller.restartOnPlay = true;
    std::string error;
    auto other = a.host.createInProcess(pausanne_link::createFactory(), "", error);
    ASSERT_TRUE(other) << error;
    // The cast goes through IPlugVST3 because component() yields an interface pointer, which may
    // lie at another address than the whole object. The plug-in belongs to the instance in other,
    // so b is only valid while that lives.
    auto* b = static_cast<KVPausanneLink*>(static_cast<iplug::IPlugVST3*>(other->component()));
    ASSERT_TRUE(other->loadState(a.inst->saveState(), error)) << error;
    EXPECT_FALSE(b->controller.autoStart.load());
    EXPECT_TRUE(b->controller.restartOnPlay.load());
    EXPECT_EQ(b->controller.SaveState(), "a=0;p=1");
}
