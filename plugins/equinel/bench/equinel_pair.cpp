// equinel_pair: a sender and a receiver of KV Equinel in two processes, driven in lock step
// over pipes as one DAW would drive them, in real time. The receiver's input is the sender's
// input through a "chain" (gain, delay, polarity). Both processes load the test twin of the
// bundle (build/testplugins/KV Equinel.vst3), which maps "/KVEquinel.twin.<tag>"; the tag is
// KV_EQUINEL_TWIN_TAG or "pair-<pid>", and the object is unlinked at every exit of this
// program that can be caught.
//
// Prints key=value lines: channel, pairedBy, gainDb, latency, linkState, tunnelReady, and
// the moments that the tests check (pairedAtS, latencyAtS, measuresAgreeing, and after
// --kill-sender-at aliveUntilMs and pausedFromMs, counted from the sender's last heartbeat,
// gainAtKill and the engine's target when the pause was first seen, targetAtPause).
//
// The receiver's plug-in object is read through the same cast the in-process tests use
// (component -> IPlugVST3 -> KVEquinel): the twin is this very class, built from these sources.
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KVEquinel.h"
#include "kv/testhost.h"

namespace {

char gObjectPath[256];  // the shared object's name, for the signal handler

void Unlink() {
    if (gObjectPath[0]) shm_unlink(gObjectPath);
}

void OnSignal(int sig) {
    Unlink();
    signal(sig, SIG_DFL);
    raise(sig);
}

struct Options {
    std::string input;
    double rate = 48000;
    double seconds = 8;
    double gainDb = 0;
    int delay = 0;
    bool invert = false;
    std::string trackA = "Vocals", trackB = "Vocals";
    int channel = 0;  // 0 Auto
    double chainOffAt = -1;
    double killSenderAt = -1;
    std::string outDir;
    int block = 512;
    std::string bundle;
};

bool ReadAll(int fd, void* p, size_t n) {
    auto* c = static_cast<char*>(p);
    while (n > 0) {
        const ssize_t r = read(fd, c, n);
        if (r <= 0) return false;
        c += r;
        n -= size_t(r);
    }
    return true;
}

bool WriteAll(int fd, const void* p, size_t n) {
    auto* c = static_cast<const char*>(p);
    while (n > 0) {
        const ssize_t r = write(fd, c, n);
        if (r <= 0) return false;
        c += r;
        n -= size_t(r);
    }
    return true;
}

// One plug-in instance of the twin in this process.
struct Side {
    kv::testhost::Host host;
    kv::testhost::Module::Ptr module;
    std::unique_ptr<kv::testhost::Instance> inst;

    bool Open(const Options& o, bool receive, const std::string& track, std::string& error) {
        module = kv::testhost::Host::load(o.bundle, error);
        if (!module) return false;
        inst = host.create(module, "", error);
        if (!inst || !inst->setup(o.rate, o.block, 2, 2, true, &error)) return false;
        inst->setChannelContext(track, 0xFF808080);
        inst->transport().playing = true;
        inst->setParam(equinel::kParamMode, receive ? 1.0 : 0.0);
        inst->setParam(equinel::kParamChannel, o.channel / 16.0);
        host.idle();
        return true;
    }
    KVEquinel* Plug() { return static_cast<KVEquinel*>(static_cast<iplug::IPlugVST3*>(inst->component())); }
};

int RunSender(const Options& o, int inFd, int outFd) {
    Side side;
    std::string error;
    if (!side.Open(o, false, o.trackA, error)) {
        std::fprintf(stderr, "sender: %s\n", error.c_str());
        return 2;
    }
    // The receiver's clock starts only once this side can take its first block.
    const char ready = 1;
    if (!WriteAll(outFd, &ready, 1)) return 2;
    std::vector<double> l, r, ol, orr;
    for (;;) {
        int32_t frames = 0;
        if (!ReadAll(inFd, &frames, sizeof frames) || frames < 0) break;
        l.resize(size_t(frames));
        r.resize(size_t(frames));
        ol.resize(size_t(frames));
        orr.resize(size_t(frames));
        if (!ReadAll(inFd, l.data(), sizeof(double) * l.size()) || !ReadAll(inFd, r.data(), sizeof(double) * r.size()))
            break;
        side.inst->process({l.data(), r.data()}, {ol.data(), orr.data()}, frames);
        side.host.idle();
        if (!WriteAll(outFd, ol.data(), sizeof(double) * ol.size()) ||
            !WriteAll(outFd, orr.data(), sizeof(double) * orr.size()))
            break;
    }
    return 0;
}

// The built-in input: stereo noise whose level glides over about 24 dB (two slow sines in
// dB), so that pairing by signal has a loudness curve to follow and the level never jumps.
void BuiltInSignal(double rate, int64_t frames, std::vector<float>& l, std::vector<float>& r) {
    uint64_t s = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return double(s >> 11) / double(1ull << 53) * 2 - 1;
    };
    l.resize(size_t(frames));
    r.resize(size_t(frames));
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double db = -14 + 8 * std::sin(2 * M_PI * t / 1.7) + 4 * std::sin(2 * M_PI * t / 0.63);
        const double g = std::pow(10, db / 20);
        l[size_t(i)] = float(g * next());
        r[size_t(i)] = float(g * next());
    }
}

bool ReadInput(const std::string& path, double& rate, std::vector<float>& l, std::vector<float>& r, std::string& error) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        error = "Cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    std::vector<float> all(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    rate = info.samplerate;
    l.resize(size_t(info.frames));
    r.resize(size_t(info.frames));
    for (sf_count_t i = 0; i < info.frames; ++i) {
        l[size_t(i)] = all[size_t(i) * size_t(info.channels)];
        r[size_t(i)] = all[size_t(i) * size_t(info.channels) + (info.channels > 1 ? 1 : 0)];
    }
    return true;
}

bool WriteWav(const std::string& path, double rate, const std::vector<float>& l, const std::vector<float>& r) {
    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<float> inter(l.size() * 2);
    for (size_t i = 0; i < l.size(); ++i) {
        inter[2 * i] = l[i];
        inter[2 * i + 1] = r[i];
    }
    sf_writef_float(f, inter.data(), sf_count_t(l.size()));
    sf_close(f);
    return true;
}

int Usage(const char* msg) {
    std::fprintf(stderr,
                 "%s\nusage: equinel_pair [--input WAV] [--rate HZ] [--seconds S] [--gain DB] [--delay N] [--invert]\n"
                 "  [--track A B] [--channel auto|N] [--chain-off-at S] [--kill-sender-at S] [--out DIR] [--block N]\n"
                 "  [--bundle PATH]\n",
                 msg);
    return 2;
}

bool Number(const char* text, double& out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    o.bundle = std::string(KV_BINARY_DIR) + "/testplugins/KV Equinel.vst3";
    int senderIn = -1, senderOut = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto need = [&](int n) { return i + n < argc; };
        double v = 0;
        if (a == "--role-sender" && need(2)) {
            senderIn = std::atoi(argv[++i]);
            senderOut = std::atoi(argv[++i]);
        } else if (a == "--input" && need(1)) {
            o.input = argv[++i];
        } else if ((a == "--rate" || a == "--seconds" || a == "--gain" || a == "--delay" || a == "--chain-off-at" ||
                    a == "--kill-sender-at" || a == "--block") &&
                   need(1)) {
            if (!Number(argv[++i], v)) return Usage(("Not a number for " + a + ": " + argv[i]).c_str());
            if (a == "--rate") o.rate = v;
            if (a == "--seconds") o.seconds = v;
            if (a == "--gain") o.gainDb = v;
            if (a == "--delay") o.delay = int(v);
            if (a == "--chain-off-at") o.chainOffAt = v;
            if (a == "--kill-sender-at") o.killSenderAt = v;
            if (a == "--block") o.block = int(v);
        } else if (a == "--invert") {
            o.invert = true;
        } else if (a == "--track" && need(2)) {
            o.trackA = argv[++i];
            o.trackB = argv[++i];
        } else if (a == "--channel" && need(1)) {
            const std::string c = argv[++i];
            if (c == "auto") o.channel = 0;
            else if (!Number(c.c_str(), v) || v < 1 || v > 16) return Usage(("Channel must be auto or 1..16: " + c).c_str());
            else o.channel = int(v);
        } else if (a == "--out" && need(1)) {
            o.outDir = argv[++i];
        } else if (a == "--bundle" && need(1)) {
            o.bundle = argv[++i];
        } else {
            return Usage(("Unknown option: " + a).c_str());
        }
    }
    if (o.delay < 0 || o.block < 1 || o.block > 16384 || o.rate < 8000) return Usage("Bad delay, block or rate");
    if (senderIn >= 0) return RunSender(o, senderIn, senderOut);

    // The private block's tag, shared with the child through the environment.
    const char* given = std::getenv("KV_EQUINEL_TWIN_TAG");
    const std::string tag = given && *given ? given : "pair-" + std::to_string(getpid());
    setenv("KV_EQUINEL_TWIN_TAG", tag.c_str(), 1);
    std::snprintf(gObjectPath, sizeof gObjectPath, "/KVEquinel.twin.%s", tag.c_str());
    std::atexit(Unlink);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGABRT, SIGSEGV}) signal(sig, OnSignal);
    signal(SIGPIPE, SIG_IGN);

    std::vector<float> inL, inR;
    if (!o.input.empty()) {
        std::string error;
        if (!ReadInput(o.input, o.rate, inL, inR, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        o.seconds = std::min(o.seconds, double(inL.size()) / o.rate);
    } else {
        BuiltInSignal(o.rate, int64_t(o.seconds * o.rate), inL, inR);
    }
    const int64_t total = std::min<int64_t>(int64_t(o.seconds * o.rate), int64_t(inL.size()));

    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return 2;
    const pid_t child = fork();
    if (child == 0) {
        close(toChild[1]);
        close(fromChild[0]);
        std::vector<std::string> args(argv, argv + argc);
        args.push_back("--role-sender");
        args.push_back(std::to_string(toChild[0]));
        args.push_back(std::to_string(fromChild[1]));
        std::vector<char*> cargs;
        for (auto& s : args) cargs.push_back(s.data());
        cargs.push_back(nullptr);
        execv("/proc/self/exe", cargs.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);

    Side rx;
    std::string error;
    if (!rx.Open(o, true, o.trackB, error)) {
        std::fprintf(stderr, "receiver: %s\n", error.c_str());
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return 2;
    }
    KVEquinel* plug = rx.Plug();
    // Loading the sender's bundle can take seconds on a busy machine: the run starts when both
    // sides are ready, not earlier.
    char ready = 0;
    if (!ReadAll(fromChild[0], &ready, 1)) {
        std::fprintf(stderr, "The sender process did not start\n");
        waitpid(child, nullptr, 0);
        return 1;
    }

    const double polarity = o.invert ? -1 : 1;
    const double chainGain = polarity * std::pow(10, o.gainDb / 20);
    std::vector<double> hist(size_t(o.delay) + 1, 0.0), histR(size_t(o.delay) + 1, 0.0);  // the chain's delay line
    size_t histPos = 0;
    std::vector<float> outL, outR;
    outL.reserve(size_t(total));
    outR.reserve(size_t(total));
    std::vector<double> bl, br, sl, sr, rl, rr, ol, orr;
    bool senderAlive = true, chainOff = false;
    double pairedAt = -1, latencyAt = -1;
    int latencyChanges = 0, lastLatency = 0;
    int64_t killMs = 0, lastBeatAtKill = 0;
    double gainAtKill = 0, targetAtPause = 0;
    int64_t aliveUntilMs = -1, pausedFromMs = -1;
    const auto runStart = std::chrono::steady_clock::now();
    auto start = runStart;
    equinel::ui::DisplayData d;
    for (int64_t pos = 0; pos < total; pos += o.block) {
        const int n = int(std::min<int64_t>(o.block, total - pos));
        const double t = double(pos) / o.rate;
        // Real time: heartbeats are wall-clock milliseconds, and the plug-ins' idle work runs on
        // the steady clock. A block that comes late (this process was not scheduled) moves the
        // rest of the run later, as a device's next callback comes one period after a dropout:
        // the audio never runs ahead of the wall clock to catch up.
        const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(t));
        const auto nowWall = std::chrono::steady_clock::now();
        if (nowWall > due) start += nowWall - due;
        else std::this_thread::sleep_until(due);
        bl.assign(inL.begin() + pos, inL.begin() + pos + n);
        br.assign(inR.begin() + pos, inR.begin() + pos + n);
        if (senderAlive && o.killSenderAt >= 0 && t >= o.killSenderAt) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            senderAlive = false;
            killMs = equinel::LinkNowMs();
            gainAtKill = d.gainDb;
            const int ch = d.shownChannel - 1;
            if (ch >= 0) lastBeatAtKill = equinel::Load(equinel::GetLinkBlock().channels[ch].senderBeatMs);
        }
        sl.resize(size_t(n));
        sr.resize(size_t(n));
        if (senderAlive) {
            const int32_t frames = n;
            if (!WriteAll(toChild[1], &frames, sizeof frames) || !WriteAll(toChild[1], bl.data(), sizeof(double) * size_t(n)) ||
                !WriteAll(toChild[1], br.data(), sizeof(double) * size_t(n)) ||
                !ReadAll(fromChild[0], sl.data(), sizeof(double) * size_t(n)) ||
                !ReadAll(fromChild[0], sr.data(), sizeof(double) * size_t(n))) {
                std::fprintf(stderr, "The sender process stopped answering\n");
                return 1;
            }
        } else {
            sl = bl;
            sr = br;
        }
        // The chain between the two.
        rl.resize(size_t(n));
        rr.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            hist[histPos] = sl[size_t(i)];
            histR[histPos] = sr[size_t(i)];
            const size_t from = (histPos + 1) % hist.size();
            rl[size_t(i)] = chainGain * hist[from];
            rr[size_t(i)] = chainGain * histR[from];
            histPos = from;
        }
        if (!chainOff && o.chainOffAt >= 0 && t >= o.chainOffAt) {
            rx.inst->setParam(equinel::kParamChain, 0.0);
            chainOff = true;
        }
        ol.resize(size_t(n));
        orr.resize(size_t(n));
        rx.inst->process({rl.data(), rr.data()}, {ol.data(), orr.data()}, n);
        rx.host.idle();
        for (int i = 0; i < n; ++i) {
            outL.push_back(float(ol[size_t(i)]));
            outR.push_back(float(orr[size_t(i)]));
        }
        const int64_t now = equinel::LinkNowMs();
        d = plug->Snapshot(now);
        // The moments count the audio processed so far, this whole block included: the idle
        // work that paired or measured ran after it.
        const double processed = double(pos + n) / o.rate;
        if (pairedAt < 0 && d.pairedBy != 0) pairedAt = processed;
        if (std::getenv("EQUINEL_PAIR_TRACE") && pos / o.block % 25 == 0)
            std::fprintf(stderr, "t=%.2f wall=%.2f gain=%.3f sender=%.2f in=%.2f out=%.2f state=%d ch=%d\n", t,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count(), d.gainDb,
                         d.senderLufs, d.inputLufs, d.outputLufs, d.linkState, d.shownChannel);
        const int lat = plug->Detector().latency;
        if (lat != lastLatency) {
            ++latencyChanges;
            lastLatency = lat;
            latencyAt = processed;
        }
        if (!senderAlive && lastBeatAtKill > 0) {
            if (d.linkState == 1) aliveUntilMs = now - lastBeatAtKill;
            if (d.linkState == 2 && pausedFromMs < 0) {
                pausedFromMs = now - lastBeatAtKill;
                targetAtPause = plug->GetEngine().targetDb;
            }
        }
    }
    if (senderAlive) {
        const int32_t quit = -1;
        WriteAll(toChild[1], &quit, sizeof quit);
        close(toChild[1]);
        waitpid(child, nullptr, 0);
    }
    std::printf("channel=%d\npairedBy=%d\ngainDb=%.3f\nlatency=%d\nlinkState=%d\ntunnelReady=%d\n", d.shownChannel,
                d.pairedBy, d.gainDb, plug->GetEngine().dryDelay.load(), d.linkState, d.dryAvailable ? 1 : 0);
    std::printf("hostOnly=%d\npairedAtS=%.3f\nlatencyAtS=%.3f\nlatencyChanges=%d\n", d.hostOnly ? 1 : 0, pairedAt,
                latencyAt, latencyChanges);
    if (o.killSenderAt >= 0)
        std::printf("killedAtMs=%lld\naliveUntilMs=%lld\npausedFromMs=%lld\ngainAtKill=%.3f\ntargetAtPause=%.3f\n",
                    (long long)killMs, (long long)aliveUntilMs, (long long)pausedFromMs, gainAtKill, targetAtPause);
    if (!o.outDir.empty()) {
        std::vector<float> sendL(inL.begin(), inL.begin() + total), sendR(inR.begin(), inR.begin() + total);
        if (!WriteWav(o.outDir + "/sender_in.wav", o.rate, sendL, sendR) ||
            !WriteWav(o.outDir + "/receiver_out.wav", o.rate, outL, outR)) {
            std::fprintf(stderr, "Cannot write into %s\n", o.outDir.c_str());
            return 1;
        }
    }
    return 0;
}
