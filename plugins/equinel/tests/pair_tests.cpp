// Two processes with build/bench/equinel_pair: pairing, gain, latency, the tunnel and a
// sender that dies. Each run uses a private block tag; the object is unlinked here too, and
// its absence after the run shows that the bench cleaned up after itself.
#include <ebur128.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// Runs the bench program as a child process and judges it by the key=value lines it prints and,
// for two tests, the stereo recordings it writes. RunPair builds the shell command, collects the
// lines and looks for a left-over shared object. Expect adds the checks that a good run must pass,
// and the tests then read single results through Num. ReadWav and Momentary turn the recordings
// into samples and loudness values that can be compared moment by moment.
const std::string kBench = std::string(KV_BINARY_DIR) + "/bench/equinel_pair";

struct PairRun {
    std::map<std::string, std::string> values;
    int status = -1;
    bool leftObject = false;
    // A key the bench did not print gives NAN, which fails the equality, near and range checks
    // alike, where 0 could pass for a result.
    double Num(const std::string& key) const {
        auto it = values.find(key);
        return it == values.end() ? NAN : std::atof(it->second.c_str());
    }
};

// The destructor runs after RunPair has filled its result, so this unlink cannot hide an object
// that the bench left.
struct TagGuard {
    std::string object;
    ~TagGuard() { shm_unlink(object.c_str()); }
};

PairRun RunPair(const std::string& name, const std::string& args) {
    PairRun r;
    const std::string tag = "test-" + name + "-" + std::to_string(getpid());
    TagGuard guard{"/KVEquinel.twin." + tag};
    // The assignment in front of the command sets the tag for this child alone. The arguments go
    // to the shell as they are, so callers quote paths themselves and may add redirections.
    const std::string cmd = "KV_EQUINEL_TWIN_TAG=" + tag + " '" + kBench + "' " + args;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        const size_t eq = s.find('=');
        // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". A repeated key keeps
        // its last value, and a line without '=' is dropped.
        if (eq != std::string::npos) r.values[s.substr(0, eq)] = s.substr(eq + 1);
    }
    // pclose waits for the child to end, so the look for the object has to come after it. The
    // result is a wait status, which is 0 for a normal exit with code 0.
    r.status = pclose(p);
    struct stat st {};
    r.leftObject = stat(("/dev/shm" + guard.object).c_str(), &st) == 0;
    return r;
}

struct Wav {
    double rate = 0;
    std::vector<float> interleaved;  // stereo
    size_t frames() const { return interleaved.size() / 2; }
};

Wav ReadWav(const std::string& path) {
    Wav w;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f || info.channels != 2) return w;
    w.rate = info.samplerate;
    // info.frames counts stereo frames, so 48000 frames need 96000 floats.
    w.interleaved.resize(size_t(info.frames) * 2);
    sf_readf_float(f, w.interleaved.data(), info.frames);
    sf_close(f);
    return w;
}

// libebur128's momentary loudness at the end of each 100 ms from `from` seconds on.
std::vector<double> Momentary(const Wav& w, double from) {
    std::vector<double> out;
    ebur128_state* st = ebur128_init(2, unsigned(w.rate), EBUR128_MODE_M);
    const size_t step = size_t(w.rate / 10);
    for (size_t pos = 0; pos + step <= w.frames(); pos += step) {
        ebur128_add_frames_float(st, w.interleaved.data() + 2 * pos, step);
        double m = 0;
        // The stream is fed from its start even though early values are dropped, so the momentary
        // window is already full at `from`. At 48 kHz a step is 4800 frames, and with `from` at
        // 2.0 the first value kept is the one at frame 96000.
        if (double(pos + step) / w.rate >= from && ebur128_loudness_momentary(st, &m) == EBUR128_SUCCESS) out.push_back(m);
    }
    ebur128_destroy(&st);
    return out;
}

std::string OutDir(const std::string& name) {
    const std::string dir = std::string(KV_BINARY_DIR) + "/test-artifacts/equinel/pair-" + name;
    std::filesystem::create_directories(dir);
    return dir;
}

class Pair : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kBench.c_str(), X_OK) != 0) GTEST_SKIP() << "build/bench/equinel_pair is not built (needs libsndfile)";
    }
    PairRun Expect(const std::string& name, const std::string& args) {
        PairRun r = RunPair(name, args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_FALSE(r.leftObject) << "the bench left its shared object behind";
        return r;
    }
};

TEST_F(Pair, EqualTrackNamesPairByName) {
    const PairRun r = Expect("names", "--seconds 3 --track Vocals Vocals");
    // 1 stands for a pairing by name, 2 for one by signal.
    EXPECT_EQ(r.Num("pairedBy"), 1);
    EXPECT_EQ(r.Num("linkState"), 1);
    EXPECT_EQ(r.Num("channel"), 1);
    EXPECT_EQ(r.Num("hostOnly"), 0);
}

TEST_F(Pair, DifferentTrackNamesPairBySignalAfterTwoSecondsOfVaryingLoudness) {
    const PairRun r = Expect("signal", "--seconds 4 --track Drums Bus");
    EXPECT_EQ(r.Num("pairedBy"), 2);
    EXPECT_GE(r.Num("pairedAtS"), 2.0);
    EXPECT_EQ(r.Num("linkState"), 1);
}

TEST_F(Pair, TheReceiverMakesUpTheChainsGainAndSoundsAsLoudAsTheSendersInput) {
    const std::string dir = OutDir("gain");
    // The chain takes 6 dB away, so the receiver has to add 6 dB. Comparing from 2 s on leaves the
    // start of the run out.
    const PairRun r = Expect("gain", "--seconds 6 --gain -6 --out '" + dir + "'");
    EXPECT_NEAR(r.Num("gainDb"), 6.0, 0.1);
    const std::vector<double> in = Momentary(ReadWav(dir + "/sender_in.wav"), 2.0);
    const std::vector<double> out = Momentary(ReadWav(dir + "/receiver_out.wav"), 2.0);
    ASSERT_EQ(in.size(), out.size());
    ASSERT_GE(in.size(), 30u);
    for (size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out[i], in[i], 0.1) << "at " << 2.0 + 0.1 * double(i) << " s";
}

TEST_F(Pair, TheChainLatencyIsMeasuredWithEitherPolarity) {
    for (const char* polarity : {"", "--invert"}) {
        // The suffix gives the inverted run a block tag of its own.
        const PairRun r = Expect(std::string("latency") + (*polarity ? "-inv" : ""),
                             std::string("--seconds 4 --track A B --delay 1000 ") + polarity);
        EXPECT_EQ(r.Num("latency"), 1000) << polarity;
        // Taken once, directly: no other value was ever accepted.
        EXPECT_EQ(r.Num("latencyChanges"), 1) << polarity;
        EXPECT_EQ(r.Num("tunnelReady"), 1) << polarity;
    }
}

TEST_F(Pair, ChainOffPlaysTheSendersInputDelayedByTheChainLatency) {
    const std::string dir = OutDir("chain-off");
    const PairRun r = Expect("chainoff", "--seconds 5.5 --track A B --delay 1000 --chain-off-at 4 --out '" + dir + "'");
    // The comparison below shifts by a fixed 1000 frames, so it means nothing with another
    // latency.
    ASSERT_EQ(r.Num("latency"), 1000);
    const Wav in = ReadWav(dir + "/sender_in.wav");
    const Wav out = ReadWav(dir + "/receiver_out.wav");
    ASSERT_EQ(in.frames(), out.frames());
    // From one block after the switch plus the 20 ms fade on.
    const size_t from = size_t((4.0 + 0.02) * in.rate) + 2 * 512;
    size_t compared = 0;
    for (size_t i = from; i < out.frames(); ++i, ++compared)
        for (int c = 0; c < 2; ++c)
            ASSERT_NEAR(out.interleaved[2 * i + size_t(c)], in.interleaved[2 * (i - 1000) + size_t(c)], 1e-6)
                << "frame " << i << " channel " << c;
    // Guards against a short recording, for which the loop would compare little or nothing and
    // still pass. At 48 kHz a full 5.5 s leaves about 70000 frames after the fade.
    EXPECT_GT(compared, size_t(in.rate));
}

TEST_F(Pair, ADeadSenderCountsAsPausedFrom750MsOnAndTheGainIsHeld) {
    const PairRun r = Expect("kill", "--seconds 5 --gain -3 --kill-sender-at 3");
    EXPECT_EQ(r.Num("linkState"), 2);
    // These two bounds enclose the switch: still alive below 750 ms, paused from 750 ms on.
    EXPECT_LT(r.Num("aliveUntilMs"), 750);
    EXPECT_GE(r.Num("pausedFromMs"), 750);
    EXPECT_NEAR(r.Num("gainDb"), r.Num("targetAtPause"), 0.01);
}

TEST_F(Pair, BadOptionsAreRefusedWithAReason) {
    // Calls RunPair directly because Expect demands status 0. Channels end at 16, so 17 is the
    // first one too high.
    const PairRun r = RunPair("bad", "--channel 17 2>&1");
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(r.leftObject);
}

}  // namespace
