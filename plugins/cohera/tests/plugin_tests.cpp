// KV Cohera through the test host: the built bundle for what a host sees, and the same
// factory linked into this program where a test looks at the instance behind the
// interfaces. Instances made in this program share this program's bus.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cmath>
#include <cstring>

#include "Cohera.h"
#include "editor_control.h"
#include "igraphics/IGraphicsEditor.h"
#include "kv/gfx/headless.h"
#include "kv/testhost.h"

using namespace kv::testhost;

namespace {
// Drives the plug-in as a host does, through parameters, state chunks, channel context, audio
// blocks and idle calls, and compares the result with the instance's core. The built bundle is
// loaded only for what it declares; the other tests use the linked factory and cast the component
// to the plug-in class. Results and requests are written to the bus and take effect in a later
// idle call. Instances without a demo share one bus, so tests address their own instance's slot
// and reset the shared flags they depend on.
const std::string kBundle = std::string(KV_BINARY_DIR) + "/plugins/KV Cohera.vst3";

struct CoheraHost : testing::Test {
    Host host;
    // Returns the owner together with a borrowed pointer that is valid only while the owner lives.
    // EXPECT is used because ASSERT cannot return from a function with a result; if creation
    // fails, both are null, and callers that check the pointer stop there.
    std::pair<std::unique_ptr<Instance>, Cohera*> make(double rate = 48000, int block = 512, int in = 2, int out = 2) {
        std::string error;
        auto inst = host.createInProcess(cohera::createFactory(), "", error);
        EXPECT_TRUE(inst) << error;
        if (!inst) return {};
        EXPECT_TRUE(inst->setup(rate, block, in, out, true, &error)) << error;
        auto* plug = static_cast<Cohera*>(static_cast<iplug::IPlugVST3*>(inst->component()));
        return {std::move(inst), plug};
    }
};

// Sub-sample lag of b against a by cross-correlation over lags -8..8.
double PeakLag(const std::vector<double>& a, const std::vector<double>& b, size_t from, size_t to) {
    // The start value lies below any sum expected here, so lag -8 is taken first, and silence
    // returns -8. Callers keep 8 samples free on both sides of the range, because b is read from
    // from - 8 up to to + 7.
    double best = -1e300;
    int at = 0;
    std::vector<double> c(17);
    for (int l = -8; l <= 8; ++l) {
        double s = 0;
        // A positive lag means that b is late: if b is a delayed by 3 samples, the sum peaks at l
        // = 3.
        for (size_t i = from; i < to; ++i) s += a[i] * b[size_t(int64_t(i) + l)];
        c[size_t(l + 8)] = s;
        if (s > best) {
            best = s;
            at = l;
        }
    }
    // A peak at either end lacks a neighbour on one side, so the whole lag is returned instead of
    // reading outside the 17 sums.
    if (at == -8 || at == 8) return at;
    const double ym = c[size_t(at + 7)], y0 = c[size_t(at + 8)], yp = c[size_t(at + 9)];
    // The top of the parabola through three sums gives the fraction: 1, 4 and 3 yield 0.5 * (1 -
    // 3) / (1 - 8 + 3) = 0.25 of a sample. Ties keep the earlier lag, so ym is below y0 and the
    // divisor is negative.
    return at + 0.5 * (ym - yp) / (ym - 2 * y0 + yp);
}
}  // namespace

TEST_F(CoheraHost, BundleDeclaresClassAndFourParameters) {
    std::string error;
    auto module = Host::load(kBundle, error);
    ASSERT_TRUE(module) << error;
    const auto classes = module->getFactory().classInfos();
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].name, "KV Cohera");
    EXPECT_EQ(classes[0].ID.toString(), "50EB18C936C8CA61543090D861D36ECE");
    EXPECT_EQ(classes[0].version, "1.0.3");
    EXPECT_EQ(classes[0].subCategoriesString(), "Fx|Tools");
    EXPECT_EQ(classes[0].cardinality, 0x7FFFFFFF);
    EXPECT_EQ(module->getFactory().info().flags, 16);
    auto inst = host.create(module, "", error);
    ASSERT_TRUE(inst) << error;
    ASSERT_TRUE(inst->setup(48000, 256, 2, 2, true, &error)) << error;
    const auto params = inst->params();
    // The host may list more parameters than these four; only the order and content of the first
    // four are fixed here.
    ASSERT_GE(params.size(), 4u);
    struct Row {
        const char* name;
        const char* units;
        int steps;
        double def;
        const char* text;
    } rows[4] = {{"Align", "", 1, 1, "On"}, {"Spectral", "", 1, 1, "On"}, {"Polarity Flip", "", 1, 0, "Off"},
                 {"Delay Trim", "ms", 0, 0, nullptr}};
    // Defaults are compared in the host's 0 to 1 range. A step count of 1 is a switch and 0 a
    // continuous value, whose text is not compared.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(params[size_t(i)].title, rows[i].name);
        EXPECT_EQ(params[size_t(i)].units, rows[i].units);
        EXPECT_EQ(params[size_t(i)].stepCount, rows[i].steps) << i;
        EXPECT_DOUBLE_EQ(params[size_t(i)].defaultNormalized, rows[i].def) << i;
        if (rows[i].text) {
            EXPECT_EQ(params[size_t(i)].valueText, rows[i].text) << i;
        }
    }
    EXPECT_EQ(inst->latency(), 0u);
}

TEST_F(CoheraHost, MonoAndStereoTracksPassAudioWhileNothingIsLearned) {
    struct Case {
        int in, out;
    } cases[] = {{1, 1}, {2, 2}, {1, 2}};
    for (const Case& c : cases) {
        // The mono-to-stereo case is set up with two inputs and then receives blocks with one, so
        // the block's own channel count has to decide. Its right output must repeat the left
        // input.
        auto [inst, plug] = make(48000, 512, c.in == c.out ? c.in : 2, c.out);
        ASSERT_TRUE(plug);
        inst->setBlockChannels(c.in, c.out);
        const auto l = noise(3000, 1), r = noise(3000, 2);
        std::vector<std::vector<double>> input{l};
        if (c.in == 2) input.push_back(r);
        // 3000 frames do not divide into blocks of 512: five full blocks leave a last one of 440.
        const auto out = inst->render(input, 512);
        ASSERT_EQ(int(out.size()), c.out);
        for (size_t i = 0; i < l.size(); ++i) ASSERT_NEAR(out[0][i], l[i], 1e-7);
        if (c.out == 2) {
            for (size_t i = 0; i < l.size(); ++i) ASSERT_NEAR(out[1][i], c.in == 2 ? r[i] : l[i], 1e-7);
        }
    }
}

TEST_F(CoheraHost, PolarityFlipAndTrimReachTheAudioAfterTheCrossfade) {
    auto [inst, plug] = make();
    inst->setParam(Cohera::kFlip, 1.0);
    inst->setParam(Cohera::kTrim, 1.0 / 5.0);  // 1 ms: 48 samples
    const auto l = noise(8192, 3);
    const auto out = inst->render({l, l}, 512);
    // The first 3000 samples are left out because they may still hold the fade from the old
    // settings. After that each output sample is the inverted input from 48 samples earlier.
    for (size_t i = 3000; i < l.size(); ++i) ASSERT_NEAR(out[0][i], -l[i - 48], 1e-6) << i;
}

TEST_F(CoheraHost, StateChunkCarriesInstanceTextAndEditorScale) {
    auto [a, pa] = make();
    phase::Bus::Outcome o;
    o.posted = true;
    // An outcome is placed on the bus as a finished job would leave it, so the instance has
    // learned settings to save without playing any audio.
    o.settings = {true, 12.5f, false, true, 1, {{200, 0.7f, 0}}};
    o.info.state = 1;
    o.info.outcomeId = 3;
    {
        std::lock_guard<std::mutex> lock(pa->Core().GetBus().mutex);
        pa->Core().GetBus().outcomes[pa->Core().Slot()] = o;
    }
    // The outcome reaches the instance only in this call; saving before it would write a text
    // without the delay of 12.5.
    pa->Core().Idle();
    iplug::IByteChunk chunk;
    ASSERT_TRUE(pa->SerializeState(chunk));
    // Four doubles, then the two length-prefixed texts.
    int32_t n1 = 0;
    // Four doubles take 32 bytes. The first length is therefore at 32 and its text at 36, the
    // second length at 36 + n1 and its text at 40 + n1.
    std::memcpy(&n1, chunk.GetData() + 32, 4);
    const std::string text(reinterpret_cast<const char*>(chunk.GetData() + 36), size_t(n1));
    EXPECT_EQ(text, pa->Core().SaveState());
    int32_t n2 = 0;
    std::memcpy(&n2, chunk.GetData() + 36 + n1, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk.GetData() + 40 + n1), size_t(n2)), "ui 1.300 0");

    struct Case {
        const char* what;
        const char* ui;
        float scale;
        bool samples;
    } cases[] = {{"scale 2 and samples", "ui 2.000 1", 2.0f, true},
                 {"scale out of range keeps the scale", "ui 3.0 1", 1.3f, true},
                 {"malformed keeps both", "ui x", 1.3f, false},
                 {"no editor text", nullptr, 1.3f, false}};
    for (const Case& c : cases) {
        // The units flag lives on the bus that all these instances share, so each case clears it
        // before loading.
        pa->Core().GetBus().showSamples = false;
        iplug::IByteChunk in;
        // These are plain values in parameter order, not the host's 0 to 1 range: the trim of 2.5
        // is in milliseconds.
        for (double v : {1.0, 0.0, 1.0, 2.5}) in.Put(&v);
        in.PutStr(text);
        if (c.ui) in.PutStr(c.ui);
        auto [b, pb] = make();
        // The whole chunk counts as read even when the editor text is malformed. The two values in
        // that text are judged separately: a scale of 3.0 is refused while the units flag beside
        // it is taken.
        EXPECT_EQ(pb->UnserializeState(in, 0), in.Size()) << c.what;
        EXPECT_FLOAT_EQ(pb->UiScale(), c.scale) << c.what;
        EXPECT_EQ(pb->Core().GetBus().showSamples.load(), c.samples) << c.what;
        EXPECT_FLOAT_EQ(pb->Core().learned.delay, 12.5f) << c.what;
        EXPECT_FALSE(pb->Core().spectral.load()) << c.what;
        EXPECT_TRUE(pb->Core().flip.load()) << c.what;
        EXPECT_FLOAT_EQ(pb->Core().trim.load(), 2.5f) << c.what;
    }
}

TEST_F(CoheraHost, ChunksWithoutInstanceTextOrWithHugeLengthsLoadOnlyTheParameters) {
    struct Case {
        const char* what;
        std::string tail;
        int consumedAfterParams;
    };
    // The stated length is written apart from the text, so a case can claim more or fewer bytes
    // than really follow.
    auto prefixed = [](int32_t n, const std::string& s) {
        std::string out(4, '\0');
        std::memcpy(out.data(), &n, 4);
        return out + s;
    };
    // A length near the int limit would overflow if it were added to the read position. In the
    // last case the string is built with an explicit size to keep the NUL; its 12 bytes and the 4
    // of the length make 16.
    const Case cases[] = {
        {"nothing after the parameters", "", 0},
        {"three bytes", "abc", 0},
        {"length past the end", prefixed(1000, "pa 1\n"), 0},
        {"length near the int limit", prefixed(0x7FFFFFFF, "pa 1\n"), 0},
        {"not a state text", prefixed(4, "pb 1"), 0},
        {"negative length", prefixed(-5, ""), 0},
        {"state text cut at its NUL", prefixed(12, std::string("pa 1\nrate 1\0zz", 12)), 16},
    };
    for (const Case& c : cases) {
        auto [inst, plug] = make();
        iplug::IByteChunk in;
        for (double v : {0.0, 1.0, 0.0, 0.0}) in.Put(&v);
        in.PutBytes(c.tail.data(), int(c.tail.size()));
        // A refused tail leaves the position right behind the parameters, at 32. Align is on by
        // default, so finding it off shows that the parameters were loaded all the same.
        EXPECT_EQ(plug->UnserializeState(in, 0), 32 + c.consumedAfterParams) << c.what;
        EXPECT_FALSE(plug->Core().align.load()) << c.what;
    }
}

TEST_F(CoheraHost, RequestsFromOtherPanelsAreTakenOnceThroughTheHost) {
    auto [inst, plug] = make();
    auto& slot = plug->Core().GetBus().slots[plug->Core().Slot()];
    slot.alignRequest = 1;  // already on: consumed, nothing changes
    slot.spectralRequest = 0;
    plug->OnIdle();
    // In a request -1 means none, 0 off and 1 on. Both must be back at -1, or the next idle call
    // would act on them again.
    EXPECT_EQ(slot.alignRequest.load(), -1);
    EXPECT_EQ(slot.spectralRequest.load(), -1);
    EXPECT_FALSE(plug->Core().spectral.load());
    EXPECT_FALSE(slot.spectralOn.load());
    EXPECT_TRUE(plug->Core().align.load());
    // Only the request that changed something reaches the host as an edit; asking for Align while
    // it is on adds none.
    const auto& edits = inst->report().edits;
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].id, uint32_t(Cohera::kSpectral));
    EXPECT_EQ(edits[0].value, 0.0);
}

TEST_F(CoheraHost, TrackNameAndColourArePolledOncePerSecondOfTheClock) {
    auto [inst, plug] = make();
    double now = 100;
    // The clock reads now by reference, so the test moves time by changing the variable. The last
    // poll starts at -10, which makes the first idle call at 100 due at once.
    plug->SetClock([&now] { return now; });
    inst->setChannelContext("Kick In", 0xFF102030);
    plug->OnIdle();
    EXPECT_EQ(plug->Core().TrackName(), "Kick In");
    // The colour keeps its red, green and blue while the top byte becomes 1, which tells a set
    // colour from 0, no colour.
    EXPECT_EQ(plug->TrackColour(), 0x01102030);
    inst->setChannelContext("Snare", 0xFF000000);
    now += 0.5;
    plug->OnIdle();
    // At 100.5 only half a second has passed and the old name stays; at 101 a full second has
    // passed and the new one is read.
    EXPECT_EQ(plug->Core().TrackName(), "Kick In");
    now += 0.5;
    plug->OnIdle();
    EXPECT_EQ(plug->Core().TrackName(), "Snare");
    EXPECT_EQ(plug->TrackColour(), 0);  // black reads as no colour
    EXPECT_STREQ(plug->FormatName(), "VST3");
}

TEST_F(CoheraHost, ThreeInstancesAlignThroughOnePanelAndLineUp) {
    const int n = 48000 * 36;
    const auto a = noise(n + 64, 7);
    std::vector<double> src[3];
    for (int k = 0; k < 3; ++k) {
        // The three tracks carry the same noise 0, 10 and 25 samples late. Both delays lie outside
        // the 8 samples PeakLag searches, so unaligned tracks have no true peak for it to find.
        const int d = k == 0 ? 0 : k == 1 ? 10 : 25;
        src[k].assign(size_t(n), 0.0);
        for (int i = d; i < n; ++i) src[k][size_t(i)] = a[size_t(i - d)];
    }
    std::unique_ptr<Instance> inst[3];
    Cohera* plug[3];
    const char* names[3] = {"Gtr A", "Gtr B", "Gtr C"};
    for (int k = 0; k < 3; ++k) {
        auto made = make(48000, 512);
        inst[k] = std::move(made.first);
        plug[k] = made.second;
        ASSERT_TRUE(plug[k]);
        inst[k]->setChannelContext(names[k], 0);
        inst[k]->transport().playing = true;
    }
    // One idle round lets each instance fetch its track name before the job starts.
    host.idle();
    // Every instance's panel open headless; ALIGN pressed in the second.
    std::unique_ptr<kv::testhost::EditorView> views[3];
    kv::gfx::HeadlessWindow* win[3];
    cohera::ui::EditorControl* panel[3];
    for (int k = 0; k < 3; ++k) {
        std::string error;
        views[k] = inst[k]->openEditor(error);
        ASSERT_TRUE(views[k]) << error;
        auto* g = iplug::igraphics::GetEditorGraphics(*plug[k]);
        ASSERT_TRUE(g);
        win[k] = dynamic_cast<kv::gfx::HeadlessWindow*>(g->GetPlatform());
        panel[k] = dynamic_cast<cohera::ui::EditorControl*>(g->GetControl(0));
        ASSERT_TRUE(win[k] && panel[k]);
        win[k]->render();
    }
    auto clickPanel = [&](int k, float x, float y) {
        auto* g = iplug::igraphics::GetEditorGraphics(*plug[k]);
        win[k]->click(x * float(g->WindowWidth()) / 720.0f, y * float(g->WindowHeight()) / 580.0f);
        win[k]->render();
    };
    clickPanel(1, 128, 100);
    const int chunk = 4096;
    std::vector<std::vector<double>> out[3];
    int pos = 0;
    // The position advances only after all three have played, so they hear the same stretch of the
    // session.
    auto play = [&](int frames) {
        for (int k = 0; k < 3; ++k) {
            std::vector<double> piece(src[k].begin() + pos, src[k].begin() + pos + frames);
            out[k].push_back(inst[k]->render({piece, piece}, 512)[0]);
        }
        pos += frames;
    };
    // 351 chunks of 4096 fit, which is 1437696 samples or just under 30 seconds. An idle round
    // after each chunk lets the instances work while audio runs, as in a host.
    while (pos + chunk <= 48000 * 30) {
        play(chunk);
        host.idle();
    }
    // The job still has its owner here: it goes on until playback stops.
    ASSERT_EQ(plug[1]->Core().GetBus().jobOwner.load(), plug[1]->Core().Slot());
    for (int k = 0; k < 3; ++k) inst[k]->transport().playing = false;
    // Changing the transport is not enough: the plug-in sees the stop only with the next audio
    // block.
    play(512);
    // The check comes before each idle round, so the job must last through four rounds after the
    // stop and end in the fifth.
    for (int tick = 1; tick <= 5; ++tick) {
        EXPECT_TRUE(plug[1]->Core().HasJob()) << tick;
        host.idle();
    }
    EXPECT_FALSE(plug[1]->Core().HasJob());
    // One more round lets every instance take its result, also one whose idle call came before the
    // job ended.
    host.idle();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(plug[k]->Core().info.state, 1) << k;
    // What was recorded so far was not yet aligned and would spoil the measurement.
    for (auto& o : out) o.clear();
    play(48000);
    std::vector<double> joined[3];
    for (int k = 0; k < 3; ++k)
        for (const auto& piece : out[k]) joined[k].insert(joined[k].end(), piece.begin(), piece.end());
    // Starting at 4000 skips the fade to the learned settings, and ending at 40000 leaves room for
    // the lags on both sides.
    for (int k = 1; k < 3; ++k) EXPECT_NEAR(PeakLag(joined[0], joined[k], 4000, 40000), 0.0, 0.5) << k;
    for (int k = 0; k < 3; ++k) {
        // Processing must neither allocate memory nor take a lock, including the blocks during the
        // job and the change of settings.
        EXPECT_EQ(inst[k]->processAllocations(), 0u) << k;
        EXPECT_EQ(inst[k]->processLocks(), 0u) << k;
    }
    // SET MASTER on another track's row in the first panel moves the reference in every panel.
    const int target = plug[2]->Core().Slot();
    win[0]->render();
    const cohera::ui::RoleHit* cell = nullptr;
    for (const auto& r : panel[0]->LastHits().roles)
        if (r.slot == target) cell = &r;
    ASSERT_TRUE(cell);
    // The position is copied before the click, because drawing again may replace the list that
    // cell points into.
    const float cx = cell->rect.x + 10, cy = cell->rect.y + 8;
    clickPanel(0, cx, cy);
    // The choice is made in one panel and reaches the others through the bus, so idle rounds come
    // before the panels are drawn again.
    host.idle(2);
    for (int k = 0; k < 3; ++k) {
        win[k]->render();
        const auto session = plug[k]->Core().Session();
        ASSERT_FALSE(session.empty()) << k;
        EXPECT_EQ(session[0].rows[0].slot, target) << k;
        EXPECT_TRUE(session[0].rows[0].reference) << k;
        for (const auto& r : panel[k]->LastHits().roles) EXPECT_NE(r.slot, target) << k;  // the reference has no cell
    }
    for (auto& v : views) v.reset();
}

TEST_F(CoheraHost, DemoNumberFromTheEnvironmentIsReadAtConstruction) {
    struct Case {
        const char* value;
        bool demo;
        int state;  // the own track's state after loading
        bool running;
    } cases[] = {{"abc", false, 0, false}, {"-1", false, 0, false}, {"0", false, 0, false},
                 {"9", true, 0, false},    {"2", true, 1, true},    {"3x", true, 1, false},
                 {" 2", false, 0, false},  {"+2", false, 0, false}, {"4294967298", true, 1, false}};
    // A demo's invented tracks stay off the process's bus, while it lives and after it went.
    const size_t tracks = phase::Bus::Shared().Active().size();
    // The number must begin with the first character: a space or a plus sign gives no demo, while
    // "3x" reads as 3. 4294967298 is 2 to the power of 32 plus 2; cut to 32 bits it would become
    // mode 2 and show a running job, which must not happen.
    for (const Case& c : cases) {
        {
            setenv("COHERA_DEMO", c.value, 1);
            auto [inst, plug] = make();
            unsetenv("COHERA_DEMO");
            ASSERT_TRUE(plug);
            EXPECT_EQ(plug->Demo(), c.demo) << c.value;
            EXPECT_EQ(plug->TrackColour(), c.demo ? 0x01C8503C : 0) << c.value;
            EXPECT_EQ(plug->Core().info.state, c.state) << c.value;
            EXPECT_EQ(plug->Core().JobRunning(), c.running) << c.value;
            if (c.demo) {
                EXPECT_EQ(plug->Core().TrackName(), "Kick Out") << c.value;
            }
            // A plain instance adds one track to the process's bus and a demo none. The inner
            // block destroys the instance, after which the count must be the old one again.
            EXPECT_EQ(phase::Bus::Shared().Active().size(), tracks + (c.demo ? 0 : 1)) << c.value;
        }
        EXPECT_EQ(phase::Bus::Shared().Active().size(), tracks) << c.value;
    }
}

TEST_F(CoheraHost, EditorTextIsWrittenAndReadWithAPointUnderADecimalCommaLocale) {
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale (scripts/setup makes it)";
    auto [a, pa] = make();
    iplug::IByteChunk chunk;
    ASSERT_TRUE(pa->SerializeState(chunk));
    const std::string bytes(reinterpret_cast<const char*>(chunk.GetData()), size_t(chunk.Size()));
    // With a decimal comma, plain C formatting would write 1,300 here, and a session saved on one
    // system could not be read on another.
    EXPECT_NE(bytes.find("ui 1.300 0"), std::string::npos);
    iplug::IByteChunk in;
    for (double v : {1.0, 1.0, 0.0, 0.0}) in.Put(&v);
    in.PutStr(pa->Core().SaveState());
    in.PutStr("ui 2.000 0");
    auto [b, pb] = make();
    EXPECT_EQ(pb->UnserializeState(in, 0), in.Size());
    EXPECT_FLOAT_EQ(pb->UiScale(), 2.0f);
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_NUMERIC, "C");
}
