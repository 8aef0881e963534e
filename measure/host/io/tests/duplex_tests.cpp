// The duplex route over a fabricated audio system: checks that fail before any stream opens,
// the stream it asks for, where the signal sits in the stream, and how a call ends.
#include "fake_backend.h"
#include "sk_io/duplex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <numeric>

// The audio callback must not touch the heap: every allocation and release made while the
// fake runs it is counted.
void* operator new(std::size_t size) {
    // The flag is thread-local, so allocations that other threads make at the same time are not
    // counted.
    if (sk_io_test::tInsideCallback) ++sk_io_test::gCallbackHeapCalls;
    // malloc(0) may return null, but operator new has to return a usable pointer even for size 0,
    // so at least one byte is requested.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Has to release with free(), since the matching operator new takes its memory from malloc().
// Deleting null releases nothing and is not counted.
void operator delete(void* p) noexcept {
    if (p && sk_io_test::tInsideCallback) ++sk_io_test::gCallbackHeapCalls;
    std::free(p);
}
// Forwards to the plain version, so a sized release is counted once and by the same rule.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace sk_io;
using sk_io_test::device;
using sk_io_test::FakeBackend;

// "Jack" with one interface "Box" (4 out, 4 in, running at 48000) and a second one "Pair"
// (2 out, 2 in, running at 44100).
void addSystem(FakeBackend& b) {
    // The IDs 7 and 9 differ from the positions 0 and 1, so code that mistakes one for the other
    // finds no device or asks for the wrong one.
    b.systems = {{RtAudio::UNIX_JACK, "Jack",
                  {device(7, "Box", 4, 4, 48000, 48000, true, true), device(9, "Pair", 2, 2, 44100, 44100)}}};
}

// Channels are zero-based and each count is the number of channels from there on. The route works
// on the backend it is given by address, so `b` has to outlive it.
RtDuplex route(FakeBackend& b, std::uint32_t rate = 48000, std::uint32_t sendCh = 0, std::uint32_t sendN = 1,
               std::uint32_t retCh = 0, std::uint32_t retN = 1) {
    Settings s;
    s.driver = "Jack";
    s.output = "Box";
    s.input = "Box";
    s.rate = rate;
    s.buffer = 256;
    return RtDuplex(s, sendCh, sendN, retCh, retN, &b);
}

// Returns the message of the exception, or a text that equals no expected message, so a call that
// wrongly succeeds fails the comparison instead of passing unnoticed.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// A route set up by `setUp`, asked to play at `rate`, must fail with `error` and open no stream.
struct PreCheckCase {
    const char* what;
    std::function<void(RtDuplex&, FakeBackend&)> setUp;
    double rate;
    std::string error;
};

template <std::size_t N>
void expectRefusedBeforeOpening(const PreCheckCase (&cases)[N]) {
    // A fresh backend for each case keeps the count of opened streams from carrying over.
    for (const PreCheckCase& c : cases) {
        FakeBackend b;
        addSystem(b);
        RtDuplex r = route(b);
        // The change comes after the route was built. The checks must therefore read the settings
        // and the device list at the time of the call; a result kept from the constructor would
        // miss, for example, the cleared list of systems.
        c.setUp(r, b);
        std::vector<double> play(100, 0.5), rec;
        EXPECT_EQ(errorOf([&] { r.playRecord(play, rec, c.rate, {}); }), c.error) << c.what;
        EXPECT_EQ(b.opens, 0) << c.what;
    }
}

TEST(IoDuplex, EveryPreCheckFailsBeforeAStreamOpens) {
    const PreCheckCase cases[] = {
        {"no audio system", [](RtDuplex&, FakeBackend& b) { b.systems.clear(); }, 48000,
         "Audio interface not available: choose one under Audio I/O"},
        {"no input device", [](RtDuplex&, FakeBackend& b) { b.systems[0].devices = {device(1, "Out", 2, 0)}; }, 48000,
         "Audio interface not available: choose one under Audio I/O"},
        {"output gone", [](RtDuplex& r, FakeBackend&) { r.settings.output = "Gone"; }, 48000,
         "Audio device \"Gone\" not found: check Audio I/O"},
        {"input gone", [](RtDuplex& r, FakeBackend&) { r.settings.input = "Old Card"; }, 48000,
         "Audio device \"Old Card\" not found: check Audio I/O"},
        {"send beyond the device",
         [](RtDuplex& r, FakeBackend&) {
             // Pair has two outputs, numbered 0 and 1, so a pair starting at 2 lies wholly
             // outside.
             r.settings.output = "Pair";
             r.sendChannel = 2;
             r.sendCount = 2;
         },
         48000, "Send Out 3/4 does not exist on Pair"},
        {"return beyond the device",
         [](RtDuplex& r, FakeBackend&) {
             // The count of 5 is treated as two, which gives inputs 3 and 4. Box has inputs 0 to
             // 3, so the first of the pair exists and the second does not; that is enough to
             // refuse.
             r.returnChannel = 3;
             r.returnCount = 5;
         },
         48000, "Return In 4/5 does not exist on Box"},
        {"mono return beyond the device", [](RtDuplex& r, FakeBackend&) { r.returnChannel = 4; }, 48000,
         "Return In 5 does not exist on Box"},
        {"rate differs", [](RtDuplex&, FakeBackend&) {}, 44100, "Measurement sample rate differs from Audio I/O"},
        {"device rate changed since it was taken over",
         [](RtDuplex& r, FakeBackend& b) {
             // The requested rate still equals the rate in the settings, so the plain rate check
             // passes. Only the comparison with the device, made when the rate was taken from it,
             // finds 96000 against 48000.
             r.settings.rateFromDevice = true;
             b.systems[0].devices[0].currentSampleRate = 96000;
         },
         48000, "The interface's sample rate changed: detect the latency again"},
    };
    expectRefusedBeforeOpening(cases);
}

// Together the cases fix the order of the checks: output name, input name, send channels, return
// channels, requested rate, device rate. Each case breaks two neighbours in that order and expects
// the message of the earlier one.
TEST(IoDuplex, WhenSeveralChecksFailTheFirstOneIsReported) {
    const PreCheckCase cases[] = {
        {"output and input gone",
         [](RtDuplex& r, FakeBackend&) {
             r.settings.output = "Gone";
             r.settings.input = "Old Card";
         },
         48000, "Audio device \"Gone\" not found: check Audio I/O"},
        {"input gone and send beyond the fallback",
         [](RtDuplex& r, FakeBackend&) {
             r.settings.input = "Old Card";
             r.sendChannel = 8;
         },
         48000, "Audio device \"Old Card\" not found: check Audio I/O"},
        {"send and return beyond the device",
         [](RtDuplex& r, FakeBackend&) {
             r.sendChannel = 4;
             r.returnChannel = 4;
         },
         48000, "Send Out 5 does not exist on Box"},
        {"return beyond the device and the rate differs", [](RtDuplex& r, FakeBackend&) { r.returnChannel = 4; },
         44100, "Return In 5 does not exist on Box"},
        {"rate differs and the device rate changed",
         [](RtDuplex& r, FakeBackend& b) {
             r.settings.rateFromDevice = true;
             b.systems[0].devices[0].currentSampleRate = 96000;
         },
         44100, "Measurement sample rate differs from Audio I/O"},
    };
    expectRefusedBeforeOpening(cases);
}

TEST(IoDuplex, RatesThatPassTheChecks) {
    FakeBackend b;
    addSystem(b);
    // The pre-roll of 14400 frames and 10 frames of signal make 14410, so the whole signal has
    // passed before startStream() returns.
    b.deliverOnStart = 20000;  // more than pre-roll and signal
    RtDuplex r = route(b, 48000);
    std::vector<double> play(10, 0.5), rec;
    r.playRecord(play, rec, 48000.9, {});  // the whole number of hertz is compared
    r.settings.rateFromDevice = true;
    b.systems[0].devices[0].currentSampleRate = 0;  // the device does not say: nothing to compare
    r.playRecord(play, rec, 48000, {});
    // Each successful call opens a stream of its own; nothing is kept open for the next one.
    EXPECT_EQ(b.opens, 2);
}

TEST(IoDuplex, AsksForTheRoutesChannelsAtTheSettingsRateAndBuffer) {
    FakeBackend b;
    addSystem(b);
    b.deliverOnStart = 20000;  // more than pre-roll and signal
    // Sends on the second and third output, channels 1 and 2, and asks for three return channels
    // from the first input.
    RtDuplex r = route(b, 44100, 1, 2, 0, 3);
    // Output and input are now two different devices, IDs 7 and 9, of the same audio system.
    r.settings.input = "Pair";
    r.settings.buffer = 1024;
    // The output runs at 48000, which only matters when the rate came from the device.
    std::vector<double> left(64, 0.25), right(64, -0.25), recL, recR;
    r.playRecordStereo(left, right, recL, recR, 44100, {});
    EXPECT_EQ(b.lastOut.deviceId, 7u);
    EXPECT_EQ(b.lastOut.firstChannel, 1u);
    EXPECT_EQ(b.lastOut.nChannels, 2u);
    EXPECT_EQ(b.lastIn.deviceId, 9u);
    EXPECT_EQ(b.lastIn.firstChannel, 0u);
    EXPECT_EQ(b.lastIn.nChannels, 2u) << "three return channels count as two";
    EXPECT_EQ(b.lastRate, 44100u);
    EXPECT_EQ(b.lastBuffer, 1024u);
    EXPECT_EQ(b.lastName, "KV Strakel");
    EXPECT_FALSE(b.streamOpen);
    EXPECT_EQ(b.closes, 1);
}

TEST(IoDuplex, SignalStartsAfterThePreRollAndTheRecordingCoversExactlyItsFrames) {
    FakeBackend b;
    addSystem(b);
    RtDuplex r = route(b);
    std::vector<double> play(48000);
    // Multiples of 1/128 are exact in float, so the samples survive the conversion and can be
    // compared with ==. The pattern repeats only after 97 samples, which makes a small shift in
    // time show up.
    for (std::size_t i = 0; i < play.size(); ++i) play[i] = double(i % 97) / 128.0;
    // Old contents must not survive: the call has to replace these three values and bring the
    // vector to the length of the signal.
    std::vector<double> rec{1, 2, 3};
    // The counter runs on through the whole program, so only the difference belongs to this call.
    const long heapCalls = sk_io_test::gCallbackHeapCalls;
    r.playRecord(play, rec, 48000, {});
    // 62400 frames at no more than 256 per callback take at least 244 callbacks, so the heap check
    // below covers many runs and not just the first.
    EXPECT_GT(b.callbacks, 200);
    EXPECT_EQ(sk_io_test::gCallbackHeapCalls - heapCalls, 0) << "the audio callback used the heap";
    ASSERT_EQ(rec.size(), play.size());
    // The fake's input carries the stream frame number: the recording holds frames 14400..62399.
    EXPECT_EQ(rec.front(), 14400);
    EXPECT_EQ(rec.back(), 62399);
    // Frame numbers this small are exact in float, which holds whole numbers up to 16777216, so
    // one lost or doubled frame shows as a mismatch.
    for (std::size_t k = 0; k < rec.size(); ++k)
        if (rec[k] != double(14400 + k)) FAIL() << "recording index " << k << " holds " << rec[k];
    ASSERT_EQ(b.played.size(), 1u);
    const auto& out = b.played[0];
    // The stream may run a little past the last signal frame, 62399, before the caller notices the
    // end. The loop below expects silence there, as in the pre-roll.
    ASSERT_GE(out.size(), 62400u);
    for (std::size_t p = 0; p < out.size(); ++p) {
        const double want = (p >= 14400 && p < 62400) ? float(play[p - 14400]) : 0.0;
        if (out[p] != want) FAIL() << "stream frame " << p << " played " << out[p] << ", wanted " << want;
    }
    EXPECT_EQ(b.aborts, 1) << "stopped without draining";
    EXPECT_FALSE(b.streamOpen);
}

TEST(IoDuplex, StereoSendsAndReturns) {
    struct Case {
        const char* what;
        std::uint32_t sendN, retN;
        bool rightPlaysRight;   // output 2 carries the right signal (else there is no output 2)
        bool rightFromInput2;   // the right recording is input 2 (else a copy of the left)
    };
    const Case cases[] = {
        {"two sends, two returns", 2, 2, true, true},
        {"one send: only the left signal plays", 1, 2, false, true},
        {"one return: the right recording equals the left", 2, 1, true, false},
    };
    for (const Case& c : cases) {
        FakeBackend b;
        addSystem(b);
        b.deliverOnStart = 20000;  // more than pre-roll and signal
        RtDuplex r = route(b, 48000, 0, c.sendN, 0, c.retN);
        // The two signals differ in size and sign, so a swapped or mixed channel cannot pass for
        // the right one.
        std::vector<double> left(1000, 0.5), right(1000, -0.75), recL, recR;
        const long heapCalls = sk_io_test::gCallbackHeapCalls;
        r.playRecordStereo(left, right, recL, recR, 48000, {});
        EXPECT_GT(b.callbacks, 0) << c.what;
        EXPECT_EQ(sk_io_test::gCallbackHeapCalls - heapCalls, 0) << c.what << ": the audio callback used the heap";
        ASSERT_EQ(recL.size(), 1000u) << c.what;
        ASSERT_EQ(recR.size(), 1000u) << c.what;
        EXPECT_EQ(recL[0], 14400) << c.what;
        // The fake's second input carries the negated frame number, so the sign tells which input
        // the right recording came from.
        EXPECT_EQ(recR[0], c.rightFromInput2 ? -14400 : 14400) << c.what;
        EXPECT_EQ(recR == recL, !c.rightFromInput2) << c.what;
        // With one send the stream is opened with a single output, so there is no second channel
        // that could carry the right signal.
        ASSERT_EQ(b.played.size(), c.sendN) << c.what;
        EXPECT_EQ(b.played[0][14400], 0.5f) << c.what;
        if (c.rightPlaysRight) {
            EXPECT_EQ(b.played[1][14400], -0.75f) << c.what;
        }
    }

    FakeBackend b;
    addSystem(b);
    RtDuplex r = route(b, 48000, 0, 2, 0, 2);
    // 10 samples against 9: unequal lengths are refused with an exception before any stream is
    // opened.
    std::vector<double> left(10), right(9), recL, recR;
    EXPECT_THROW(r.playRecordStereo(left, right, recL, recR, 48000, {}), std::length_error);
    EXPECT_EQ(b.opens, 0);
}

TEST(IoDuplex, HowACallEnds) {
    struct Case {
        const char* what;
        std::function<void(FakeBackend&)> setUp;
        std::function<bool()> cancel;
        std::string error;
        // Tells whether the open succeeded. A refused open still counts as an attempt in `opens`,
        // but there is then nothing to close.
        bool opened;
    };
    // The cancel function below refers to this counter and says yes at its fourth poll. With 10 ms
    // between polls that falls early in the 300 ms of pre-roll, while the overflow has already
    // been reported in the first buffer.
    int polls = 0;
    const Case cases[] = {
        {"stream refused", [](FakeBackend& b) { b.openError = "device busy"; }, {}, "Cannot open Jack stream: device busy",
         false},
        {"start refused", [](FakeBackend& b) { b.startError = "no server"; }, {}, "Cannot start audio: no server", true},
        {"one overflow in the first buffer", [](FakeBackend& b) { b.statusOnCallback = {0}; }, {},
         "Audio dropout during the measurement: raise the buffer size under Audio I/O and repeat", true},
        {"cancel during the pre-roll wins over a dropout", [](FakeBackend& b) { b.statusOnCallback = {0}; },
         [&polls] { return ++polls > 3; }, "Measurement cancelled", true},
        {"the interface stops delivering", [](FakeBackend& b) { b.stallAfter = 5000; }, {},
         "Audio interface stopped delivering audio", true},
    };
    for (const Case& c : cases) {
        FakeBackend b;
        addSystem(b);
        c.setUp(b);
        // The counter is shared by all cases, so it starts again for each.
        polls = 0;
        RtDuplex r = route(b);
        // Pre-roll and signal come to 14400 + 4800 = 19200 frames; the case that stalls after 5000
        // therefore stops within the pre-roll.
        std::vector<double> play(4800, 0.1), rec;
        EXPECT_EQ(errorOf([&] { r.playRecord(play, rec, 48000, c.cancel); }), c.error) << c.what;
        EXPECT_EQ(b.opens, 1) << c.what;
        EXPECT_EQ(b.closes, c.opened ? 1 : 0) << c.what;
        EXPECT_FALSE(b.streamOpen || b.streamRunning) << c.what;
        // The recording has the length of the signal even when the stream could not be opened, so
        // its size says nothing about success.
        EXPECT_EQ(rec.size(), play.size()) << c.what;
    }
}

TEST(IoDuplex, CancelIsPolledEveryTenMilliseconds) {
    FakeBackend b;
    addSystem(b);
    RtDuplex r = route(b);
    std::vector<double> play(48000, 0.1), rec;
    bool flag = false;
    auto cancel = [&] {
        // Depends on virtual time, which moves only when the route sleeps. The flag thus turns
        // true at an exact moment, still within the pre-roll.
        if (b.elapsed >= std::chrono::milliseconds(100)) flag = true;
        return flag;
    };
    EXPECT_EQ(errorOf([&] { r.playRecord(play, rec, 48000, cancel); }), "Measurement cancelled");
    // Longer waits would overshoot: polls 30 ms apart would first see the flag at 120 ms.
    EXPECT_EQ(b.elapsed, std::chrono::milliseconds(100)) << "noticed at the first poll after it was set";
}

TEST(IoDuplex, GivesUpFiveSecondsAfterTheExpectedEnd) {
    FakeBackend b;
    b.systems = {{RtAudio::UNIX_JACK, "Jack", {device(0, "Box", 2, 2, 44100, 44100, true, true)}}};
    // Not one frame arrives and the callback does not run, so only the clock can end this call.
    b.stallAfter = 0;
    RtDuplex r = route(b, 44100);
    std::vector<double> play(44100, 0.1), rec;
    EXPECT_EQ(errorOf([&] { r.playRecord(play, rec, 44100, {}); }), "Audio interface stopped delivering audio");
    // 1 s of signal + 13230 frames of pre-roll = 1300 ms, plus 5 s; the wait sleeps 10 ms at a time.
    EXPECT_GT(b.elapsed, std::chrono::milliseconds(6300));
    // The limit must be passed and not just reached: at 6300 ms the wait goes on, and one more
    // sleep of 10 ms brings it to 6310.
    EXPECT_LE(b.elapsed, std::chrono::milliseconds(6310));
}

TEST(IoDuplex, DescribeNamesDriverDevicesAndChannels) {
    // No backend is given and no such devices need exist: the description is made from the names
    // in the settings and the channel numbers alone.
    RtDuplex r(Settings{"Core Audio", "D", "D", 48000}, 0, 2, 2, 1);
    EXPECT_EQ(r.describe(), "Core Audio: D Out 1/2 -> D In 3");
    RtDuplex r2(Settings{"Jack", "system", "capture", 48000}, 4, 1, 0, 2);
    EXPECT_EQ(r2.describe(), "Jack: system Out 5 -> capture In 1/2");
}

TEST(IoDuplex, AppAudioIsStoppedAndRestartedOnlyWhenAnAppHostIsRegistered) {
    struct Host : AppAudioHost {
        int closes = 0, changes = 0;
        void CloseAudio() override { ++closes; }
        bool TryToChangeAudio() override {
            ++changes;
            return false;  // ignored
        }
    } host;
    // The registered host is shared by the whole program, so a test that leaves one behind would
    // make this one fail.
    ASSERT_EQ(appAudioHost(), nullptr);
    suspendAppAudio();  // no app: nothing to do
    resumeAppAudio();
    setAppAudioHost(&host);
    suspendAppAudio();
    // Suspending only closes the app's audio, and resuming only asks it to start again; the two
    // counters keep these apart.
    EXPECT_EQ(host.closes, 1);
    EXPECT_EQ(host.changes, 0);
    resumeAppAudio();
    EXPECT_EQ(host.changes, 1);
    // The host is a local variable, so it has to be unregistered before it goes out of scope, or
    // the global pointer would dangle.
    setAppAudioHost(nullptr);
    suspendAppAudio();
    EXPECT_EQ(host.closes, 1);
}

}  // namespace
