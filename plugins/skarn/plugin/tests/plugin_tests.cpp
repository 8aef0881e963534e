// KV Skarn's plug-in object through the test host, with its factory linked into this program
// so that a test can look at the instance: the insert path, parameters, the ARA binding and
// renderer, the idle cycle, and the audio thread's allocation and lock probe.
#include <gtest/gtest.h>

#include <cmath>

#include "ara/ARAHost.h"
#include "kv/testhost.h"
#include "skarn/Skarn.h"

using namespace kv::testhost;

namespace {

struct SkarnHost : testing::Test {
    Host host;
    // Returns the owning instance together with a plain pointer to the plug-in inside it, which is
    // valid only while the instance lives. If creation fails both are null, so tests assert the
    // pointer before using it.
    std::pair<std::unique_ptr<Instance>, Skarn*> make(double rate = 48000, int block = 512, int in = 2, int out = 2) {
        std::string error;
        auto inst = host.createInProcess(skarn::createFactory(), "", error);
        EXPECT_TRUE(inst) << error;
        if (!inst) return {};
        EXPECT_TRUE(inst->setup(rate, block, in, out, true, &error)) << error;
        // The cast goes through IPlugVST3 so that the compiler can adjust the address at each step
        // from the interface down to the concrete class.
        auto* plug = static_cast<Skarn*>(static_cast<iplug::IPlugVST3*>(inst->component()));
        return {std::move(inst), plug};
    }
};

// Makes bursts of 480 samples of a 180 Hz tone, the first at sample 0. The decay constant is 120
// samples, so a burst has dropped to about 2% when it is cut off.
std::vector<double> pulses(int frames, int every, double amplitude) {
    std::vector<double> v(size_t(frames), 0.0);
    for (int i = 0; i < frames; i += every)
        for (int k = 0; k < 480 && i + k < frames; ++k)
            v[size_t(i + k)] = amplitude * std::sin(2 * M_PI * 180 * k / 48000.0) * std::exp(-k / 120.0);
    return v;
}

TEST_F(SkarnHost, TheInsertCarriesTheOneInputToBothOutputsLateByTheLookAhead) {
    auto [inst, plug] = make();
    ASSERT_TRUE(plug);
    // One input channel and two outputs, so the plug-in itself has to fill the second output from
    // the only input.
    inst->setBlockChannels(1, 2);
    EXPECT_EQ(inst->latency(), uint32_t(plug->Leveller().lookAhead()));
    const auto x = pulses(48000, 12000, 0.5);
    inst->setParam(Skarn::kBypass, 1.0);  // unity gain: the output is the delayed input
    const auto y = inst->render({x}, 512);
    ASSERT_EQ(y.size(), 2u);
    const size_t d = size_t(plug->Leveller().lookAhead());
    // Starts where the first delayed sample appears. A step of 97 samples spreads the checks over
    // the signal without testing every sample.
    for (size_t i = d; i < x.size(); i += 97) {
        EXPECT_NEAR(y[0][i], x[i - d], 1e-6) << i;
        EXPECT_EQ(y[1][i], y[0][i]) << i;
    }
}

TEST_F(SkarnHost, ParametersAreTheLevellersSettings) {
    auto [inst, plug] = make();
    ASSERT_TRUE(plug);
    ASSERT_EQ(plug->NParams(), 16);
    const skarn::LevelSettings l = plug->LevelFromParams();
    EXPECT_FLOAT_EQ(l.levelling, 0.5f);
    EXPECT_FLOAT_EQ(l.targetDb, -12);
    // Focus takes whole numbers, so 3.7 is rounded to 4 before it reaches the detection settings.
    plug->SetParamFromUI(Skarn::kFocus, 3.7);
    EXPECT_EQ(plug->GetParam(Skarn::kFocus)->Value(), 4);
    EXPECT_EQ(plug->DetectionFromParams().focus, 4);
    const size_t edits = inst->report().edits.size();
    plug->SetParamFromUI(Skarn::kTarget, -12.0000001);
    EXPECT_EQ(inst->report().edits.size(), edits) << "an unchanged value sends nothing";
    skarn::LevelSettings next = l;
    // The parameter is in percent while the setting is a factor: -0.25 is stored as -25, and the
    // default factor of 0.5 read above corresponds to 50.
    next.levelling = -0.25f;
    next.measure = 1;
    plug->ParamsFromLevel(next);
    EXPECT_FLOAT_EQ(float(plug->GetParam(Skarn::kLevelling)->Value()), -25);
    EXPECT_EQ(plug->LevelFromParams().measure, 1);
    EXPECT_EQ(inst->report().edits.size(), edits + 2) << "only the two changed parameters";
    // An edit gesture that is begun must also be ended, or the host would take the control as
    // still being held.
    EXPECT_EQ(inst->report().beginEdits, inst->report().endEdits);
    EXPECT_STREQ(skarn::knobSpec(99).label, "RETRIGGER");
}

TEST_F(SkarnHost, TheInsertPathAllocatesAndLocksNothingEvenWhenDetectionChanges) {
    if (!AllocationProbe::installed()) GTEST_SKIP() << "the allocation probe is not linked";
    auto [inst, plug] = make();
    ASSERT_TRUE(plug);
    const auto x = pulses(48000, 6000, 0.7);
    // Neither point falls on a multiple of 512, so both changes arrive inside a block while the
    // signal is running.
    std::vector<AutomationPoint> automation = {{12000, Skarn::kBleed, 0.8}, {24000, Skarn::kFocus, 0.25}};
    inst->render({x, x}, 512, automation);
    EXPECT_EQ(inst->processAllocations(), 0u);
    EXPECT_EQ(inst->processLocks(), 0u);
    EXPECT_EQ(plug->Leveller().detection().bandWindowMs, 10) << "a changed detection rebuilt with the insert's windows";
}

// Owns the host-side document that a plug-in is bound to. Tests declare it before the instance, so
// it is destroyed after the plug-in that refers to it.
struct Bound {
    std::unique_ptr<ARA::Host::TestHost> doc = std::make_unique<ARA::Host::TestHost>(skarn::SkarnDocumentController::getARAFactory());
    const ARA::ARAPlugInExtensionInstance* bind(Skarn* plug, ARA::ARAPlugInInstanceRoleFlags roles) {
        Steinberg::IPtr<ARA::IPlugInEntryPoint2> entry;
        void* obj = nullptr;
        if (plug->queryInterface(ARA::IPlugInEntryPoint2::iid, &obj) != Steinberg::kResultOk) return nullptr;
        // A successful queryInterface has already added a reference. owned takes that reference
        // over without adding another, so it is released when the function returns.
        entry = Steinberg::owned(static_cast<ARA::IPlugInEntryPoint2*>(obj));
        return entry->bindToDocumentControllerWithRoles(doc->controller(), 7, roles);
    }
};

TEST_F(SkarnHost, BindingWithTheRendererRoleRendersTheDocument) {
    Bound b;
    std::vector<float> tone(48000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.25f * float(std::sin(2 * M_PI * 440 * double(i) / 48000));
    b.doc->beginEditing();
    // The one-second tone is placed at 0.5 s, so its first sample belongs at output sample 24000.
    const int t = b.doc->addTrack("Bass", "bass", 48000, {tone}, 0.5);
    b.doc->enableSamplesAccess(t, true);
    b.doc->endEditing();
    {
        auto [inst, plug] = make();
        ASSERT_TRUE(plug);
        const auto* bound = b.bind(plug, ARA::kARAPlaybackRendererRole | ARA::kARAEditorViewRole);
        ASSERT_TRUE(bound && bound->playbackRenderer);
        EXPECT_TRUE(plug->IsARA());
        // The host was set up with 512 frames, so this value comes from the binding and not from
        // the host's block size.
        EXPECT_EQ(plug->Renderer()->maxSamplesPerBlock, 4096) << "binding enables at least 4096 frames";
        // The renderer reads the document directly and needs no look-ahead, so the insert's delay
        // must no longer be reported.
        EXPECT_EQ(inst->latency(), 0u);
        bound->playbackRenderer->addPlaybackRegion(b.doc->regionRef(t));
        EXPECT_EQ(plug->SourceToShow(), reinterpret_cast<ARA::PlugIn::AudioSource*>(b.doc->sourceRef(t)));
        std::string error;
        ASSERT_TRUE(inst->setup(48000, 256, 2, 2, true, &error)) << error;
        EXPECT_EQ(plug->Renderer()->maxSamplesPerBlock, 256) << "a reset re-enables with the host's block";
        inst->transport().playing = true;
        inst->transport().samplePos = 0;
        // The constant 0.3 input would be visible at once if the renderer mixed it in or passed it
        // through.
        const auto y = inst->render({std::vector<double>(48000 * 2, 0.3), std::vector<double>(48000 * 2, 0.3)}, 256);
        EXPECT_EQ(y[0][1000], 0.0) << "before the region; the input is not used";
        EXPECT_NEAR(y[0][24000 + 1000], tone[1000], 1e-6);
        EXPECT_NEAR(y[1][24000 + 1000], tone[1000], 1e-6);
        // Two seconds make 375 blocks of 256. The last one starts at sample 95744, or about 1.995
        // s, so 1.9 is passed only if the playhead was followed to the end.
        EXPECT_GT(plug->Controller()->playheadSeconds.load(), 1.9) << "the callback publishes the playhead";
        if (AllocationProbe::installed()) {
            EXPECT_EQ(inst->processAllocations(), 0u);
            EXPECT_EQ(inst->processLocks(), 0u);
        }
    }
}

TEST_F(SkarnHost, TheBindingWithoutRolesIsRefused) {
    Bound b;
    auto [inst, plug] = make();
    ASSERT_TRUE(plug);
    // The entry point that names no roles returns null, and the plug-in has to remain an ordinary
    // insert afterwards.
    EXPECT_EQ(plug->bindToDocumentController(b.doc->controller()), nullptr);
    EXPECT_FALSE(plug->IsARA());
}

TEST_F(SkarnHost, MetersFallOneDecibelPerIdleCycleAndLatchFullScale) {
    auto [inst, plug] = make();
    ASSERT_TRUE(plug);
    double now = 100;
    // The clock stands still, so the fall measured below comes from the number of OnIdle calls and
    // not from elapsed time.
    plug->SetClock([&] { return now; });
    plug->OnUIOpen();
    inst->setParam(Skarn::kBypass, 1.0);
    // These 1024 frames are fewer than the look-ahead, so the delay has not yet let any of them
    // out. The input meter must therefore read the signal ahead of the delay.
    inst->render({std::vector<double>(1024, 1.0), std::vector<double>(1024, 1.0)}, 512);
    plug->OnIdle();
    EXPECT_NEAR(plug->Meters().inDb, 0, 1e-4);
    EXPECT_TRUE(plug->Meters().inClip);
    EXPECT_EQ(plug->Model().data.status, "INSERT MODE (NO ARA): LIVE INPUT, PARAMETERS");
    // No new audio arrives, so three cycles take the meter from 0 to -3 dB.
    for (int i = 0; i < 3; ++i) plug->OnIdle();
    EXPECT_NEAR(plug->Meters().inDb, -3, 1e-4);
    plug->ClearClips();
    EXPECT_FALSE(plug->Meters().inClip);
    plug->OnUIClose();
}

TEST(SkarnFactory, TheMainFactoryClassHandsOutTheAraFactory) {
    Steinberg::IPtr<Steinberg::IPluginFactory> f = Steinberg::owned(skarn::createFactory());
    ASSERT_EQ(f->countClasses(), 2);
    Steinberg::PClassInfo info{};
    ASSERT_EQ(f->getClassInfo(1, &info), Steinberg::kResultOk);
    EXPECT_STREQ(info.category, "ARA Main Factory Class");
    void* obj = nullptr;
    ASSERT_EQ(f->createInstance(info.cid, ARA::IMainFactory::iid, &obj), Steinberg::kResultOk);
    auto* main = static_cast<ARA::IMainFactory*>(obj);
    EXPECT_EQ(main->getFactory(), skarn::SkarnDocumentController::getARAFactory());
    // Starts as a non-null value so that the check below can tell that a refused query really
    // clears the pointer.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(main->queryInterface(ARA::IPlugInEntryPoint::iid, &other), Steinberg::kNoInterface);
    EXPECT_EQ(other, nullptr);
    // Gives back the reference that createInstance handed to the caller; a plain pointer would not
    // release it.
    main->release();
}

}  // namespace
