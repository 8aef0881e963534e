// KV Equinel's loudness match across a chain in Ardour 7 from Debian, headless, with no editor
// open: on one track, Equinel as sender, KV Orvane 6 dB quieter with its channels swapped, and
// Equinel as receiver (Auto channel, Match on). The receiver must find its sender by itself
// (idle work, done by the module's own thread here) and bring the exported programme back to
// the input's loudness. Skipped, with the reason, when Ardour is not installed or cannot run.
#include <gtest/gtest.h>

#include <ebur128.h>
#include <sndfile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ardour_support.h"
#include "kv/testhost.h"
#include "link.h"

namespace {

namespace fs = std::filesystem;
using interop_test::ArdourDesktop;
using interop_test::Scratch;
using Signal = std::vector<std::vector<float>>;

constexpr int kRate = 48000;
constexpr int kSeconds = 10;
constexpr int kFrames = kRate * kSeconds;
constexpr double kSettleSeconds = 5.0;
const fs::path kEquinelTwin = interop_test::kTestPlugins / "KV Equinel.vst3";
const fs::path kOrvane = interop_test::kSuitePlugins / "KV Orvane.vst3";
constexpr const char* kExportPresetId = "0b7d6c8e-3f25-4c1a-9e4d-5a8f2c71b0e3";

// Made once: a stereo track with an empty region of the programme's length (its files are
// filled by the test afterwards), then the chain; saved with every Equinel a sender.
constexpr const char* kSetupScript = R"lua(
io.stdout:setvbuf("no")
local dir, name, frames = arg[1], arg[2], tonumber(arg[3])
local s = create_session(dir, name, 48000)
if not s then print("RESULT no-session") os.exit(1) end
local track = Session:new_audio_track(2, 2, nil, 1, "Programme", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local region = track:bounce_range(0, frames, ARDOUR.InterThreadInfo(), track:main_outs(), false, "programme")
track:playlist():add_region(region, Temporal.timepos_t(0), 1, false, 0, 0, false)
local function add(plugin, index)
  local p = ARDOUR.LuaAPI.new_plugin(Session, plugin, ARDOUR.PluginType.VST3, "")
  if p:isnil() then print("RESULT no-plugin " .. plugin) AudioEngine:stop() os.exit(1) end
  track:add_processor_by_index(p, index, nil, true)
  return p
end
add("KV Equinel", 0)
local orvane = add("KV Orvane", 1)
add("KV Equinel", 2)
local plug = orvane:to_insert():plugin(0)
local function set(label, value)
  for i = 0, plug:parameter_count() - 1 do
    if plug:parameter_label(i) == label then
      if not ARDOUR.LuaAPI.set_processor_param(orvane, i, value) then break end
      return
    end
  end
  print("RESULT no-parameter " .. label) AudioEngine:stop() os.exit(1)
end
set("Output trim", -6)
set("Swap L/R", 1)
local order = {}
local i = 0
while true do
  local p = track:nth_plugin(i)
  if p:isnil() then break end
  order[#order + 1] = p:name()
  i = i + 1
end
print("RESULT chain " .. table.concat(order, " > "))
Session:save_state("", false, false, false, false, false)
print("RESULT saved")
AudioEngine:stop()
os.exit(0)
)lua";

// Plays the programme in real time while the receiver settles, then exports it (freewheeling);
// exits without a collection, as Ardour's export object may crash in one.
constexpr const char* kPlayScript = R"lua(
io.stdout:setvbuf("no")
local dir, name, seconds, frames, preset = arg[1], arg[2], tonumber(arg[3]), tonumber(arg[4]), arg[5]
local s = load_session(dir, name)
if not s then print("RESULT no-session") os.exit(1) end
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000))
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(100000)
print("RESULT rolled " .. tostring(Session:transport_sample()))
local e = Session:simple_export()
if not e:set_preset(preset) then print("RESULT no-preset") AudioEngine:stop() os.exit(1) end
e:set_folder(dir .. "/export")
e:set_name("out")
e:set_range(0, frames)
if not e:check_outputs() then print("RESULT no-outputs") AudioEngine:stop() os.exit(1) end
if not e:run_export() then print("RESULT export-failed") AudioEngine:stop() os.exit(1) end
print("RESULT exported")
AudioEngine:stop()
os.exit(0)
)lua";

// Ardour's shipped 32-bit float WAV format, written as <folder>/out.wav.
std::string exportPreset() {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id=")") + kExportPresetId + R"(" name="KV float">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1" value="out"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
)";
}

// Music-like: pink-ish noise, other on each side, whose level jumps between -32 and -14 dBFS
// every quarter second (with short ramps), so that loudness histories have a shape to follow.
Signal programme() {
    Signal s(2, std::vector<float>(kFrames));
    uint32_t seed = 20261217;
    auto uniform = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24) * 2.0 - 1.0;
    };
    double level = 0, target = 0;
    double b[2][3] = {};
    for (int i = 0; i < kFrames; ++i) {
        if (i % (kRate / 4) == 0) target = std::pow(10.0, (-32.0 + 18.0 * (0.5 + 0.5 * uniform())) / 20.0);
        level += (target - level) * 0.002;
        for (int c = 0; c < 2; ++c) {
            const double w = uniform();
            b[c][0] = 0.99765 * b[c][0] + w * 0.0990460;
            b[c][1] = 0.96300 * b[c][1] + w * 0.2965164;
            b[c][2] = 0.57000 * b[c][2] + w * 1.0526913;
            s[c][size_t(i)] = float(level * 1.6 * (b[c][0] + b[c][1] + b[c][2] + w * 0.1848) / 3.0);
        }
    }
    return s;
}

double integratedLufs(const Signal& s) {
    ebur128_state* st = ebur128_init(unsigned(s.size()), kRate, EBUR128_MODE_I);
    std::vector<float> interleaved(s[0].size() * s.size());
    for (size_t i = 0; i < s[0].size(); ++i)
        for (size_t c = 0; c < s.size(); ++c) interleaved[i * s.size() + c] = s[c][i];
    ebur128_add_frames_float(st, interleaved.data(), s[0].size());
    double lufs = 0;
    ebur128_loudness_global(st, &lufs);
    ebur128_destroy(&st);
    return lufs;
}

// Overwrites the samples of a mono 32-bit float WAV file of exactly `samples.size()` frames,
// as Ardour wrote it, leaving its header as it is.
bool fillWav(const fs::path& file, const std::vector<float>& samples, std::string& error) {
    std::string bytes = Scratch::slurp(file);
    auto u32 = [&bytes](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto u16 = [&bytes](size_t at) {
        uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        error = file.string() + " is not a WAV file";
        return false;
    }
    bool floatMono = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const size_t size = u32(at + 4);
        if (id == "fmt ")
            floatMono = size >= 16 && u16(at + 8) == 3 && u16(at + 10) == 1 && u32(at + 12) == uint32_t(kRate) &&
                        u16(at + 22) == 32;
        if (id == "data") {
            if (!floatMono || size != samples.size() * 4 || at + 8 + size > bytes.size()) {
                error = file.string() + " is not mono 32-bit float at 48 kHz of the programme's length";
                return false;
            }
            std::memcpy(bytes.data() + at + 8, samples.data(), size);
            std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
            return true;
        }
        at += 8 + size + (size & 1);
    }
    error = file.string() + " has no data";
    return false;
}

Signal readWav(const fs::path& file, std::string& error) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f) {
        error = "cannot read " + file.string() + ": " + sf_strerror(nullptr);
        return {};
    }
    std::vector<float> interleaved(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, interleaved.data(), info.frames);
    sf_close(f);
    Signal s(size_t(info.channels), std::vector<float>(size_t(info.frames)));
    for (size_t i = 0; i < size_t(info.frames); ++i)
        for (size_t c = 0; c < s.size(); ++c) s[c][i] = interleaved[i * s.size() + c];
    if (info.samplerate != kRate) error = file.string() + " is not at 48 kHz";
    return s;
}

// Normalised correlation of two equally long signals.
double correlation(const std::vector<float>& a, const std::vector<float>& b) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The component states of a fresh KV Equinel (a sender) and of one switched to Receive, from
// the twin in this process, mapping a block of its own. Mode is not automatable, so Ardour
// lists no control for it: the test sets it through the state, as a saved preset would.
struct EquinelStates {
    std::string send, receive;
};
EquinelStates equinelStates(const std::string& tag, std::string& error) {
    // The programs started later keep the test's own tag.
    const char* given = std::getenv("KV_EQUINEL_TWIN_TAG");
    const std::string processTag = given ? given : "";
    setenv("KV_EQUINEL_TWIN_TAG", tag.c_str(), 1);
    struct Restore {
        const std::string& tag;
        ~Restore() { tag.empty() ? unsetenv("KV_EQUINEL_TWIN_TAG") : setenv("KV_EQUINEL_TWIN_TAG", tag.c_str(), 1); }
    } restore{processTag};
    EquinelStates states;
    kv::testhost::Host host;
    auto module = kv::testhost::Host::load(kEquinelTwin.string(), error);
    if (!module) return states;
    auto inst = host.create(module, "", error);
    if (!inst || !inst->setup(kRate, 64, 2, 2, true, &error)) return states;
    states.send = inst->saveState();
    inst->setParam(0, 1.0);
    std::vector<double> silence(64), out0(64), out1(64);
    inst->process({silence.data(), silence.data()}, {out0.data(), out1.data()}, 64);
    states.receive = inst->saveState();
    return states;
}

// Turns the second KV Equinel of the saved session into the receiver, by its chunk.
bool makeReceiver(const fs::path& sessionFile, const EquinelStates& states, std::string& error) {
    std::string xml = Scratch::slurp(sessionFile);
    size_t at = std::string::npos;
    int found = 0;
    for (size_t p = xml.find("<Processor id=\""); p != std::string::npos; p = xml.find("<Processor id=\"", p + 1)) {
        const size_t tagEnd = xml.find('>', p);
        if (xml.substr(p, tagEnd - p).find("name=\"KV Equinel\"") != std::string::npos && ++found == 2) at = p;
    }
    if (at == std::string::npos) {
        error = "the saved session has " + std::to_string(found) + " KV Equinel processors, not two";
        return false;
    }
    const size_t open = xml.find("<chunk>", at), close = xml.find("</chunk>", open);
    if (open == std::string::npos || close == std::string::npos || close > xml.find("</Processor>", at)) {
        error = "the receiver's processor has no chunk";
        return false;
    }
    std::string chunk = interop_test::base64Decode(xml.substr(open + 7, close - open - 7));
    int replaced = 0;
    for (size_t p = chunk.find(states.send); p != std::string::npos; p = chunk.find(states.send, p + 1), ++replaced)
        chunk.replace(p, states.send.size(), states.receive);
    if (replaced == 0 || states.send.size() != states.receive.size()) {
        error = "the Equinel chunk Ardour saved does not hold a fresh instance's state";
        return false;
    }
    xml.replace(open + 7, close - open - 7, interop_test::base64Encode(chunk));
    std::ofstream(sessionFile, std::ios::trunc) << xml;
    return true;
}

// Every program the test starts (Ardour's scanner, ardour7-lua) inherits the tag, so that none
// meets another run's block or makes the twin's default one.
class EquinelChain : public ::testing::Test {
protected:
    void SetUp() override { setenv("KV_EQUINEL_TWIN_TAG", tag.c_str(), 1); }
    void TearDown() override {
        for (const std::string& t : {tag, tag + "-states"}) shm_unlink(("/KVEquinel.twin." + t).c_str());
        unsetenv("KV_EQUINEL_TWIN_TAG");
    }
    const std::string tag = "ardour-chain-" + std::to_string(getpid());
};

TEST_F(EquinelChain, TheReceiverBringsAChainSixDecibelsQuieterBackToTheInputsLoudness) {
    SKIP_WITHOUT_ARDOUR();
    ArdourDesktop ardour({kEquinelTwin, kOrvane});
    std::string out, error;
    KV_ARDOUR_SCAN_OR_SKIP(ardour, out);
    const EquinelStates states = equinelStates(tag + "-states", error);
    ASSERT_FALSE(states.receive.empty()) << error;

    const fs::path session = ardour.desktop().scratch / "session";
    if (!ardour.runLua(kSetupScript, {session.string(), "session", std::to_string(kFrames)}, "RESULT saved", out, {},
                       session))
        GTEST_SKIP() << "Ardour could not make the session: " << out;
    ASSERT_NE(out.find("RESULT chain KV Equinel > KV Orvane > KV Equinel"), std::string::npos) << out;
    ASSERT_TRUE(makeReceiver(session / "session.ardour", states, error)) << error;

    const Signal input = programme();
    int filled = 0;
    for (const auto& e : fs::recursive_directory_iterator(session / "interchange")) {
        const std::string name = e.path().filename().string();
        if (name.rfind("programme", 0) != 0) continue;
        const bool left = name.find("%L.wav") != std::string::npos, right = name.find("%R.wav") != std::string::npos;
        if (!left && !right) continue;
        ASSERT_TRUE(fillWav(e.path(), input[left ? 0 : 1], error)) << error;
        ++filled;
    }
    ASSERT_EQ(filled, 2) << "the bounced region's two files were not found";

    fs::create_directories(ardour.desktop().home() / ".config" / "ardour7" / "export");
    std::ofstream(ardour.desktop().home() / ".config" / "ardour7" / "export" / "kv-float.preset") << exportPreset();
    // Held from here on, so that the block outlives Ardour, whose end would take it away.
    equinel::detail::OpenResult opened = equinel::detail::OpenBlock(("/KVEquinel.twin." + tag).c_str());
    ASSERT_TRUE(opened.shared) << opened.reason;
    struct LetGo {
        equinel::detail::OpenResult& opened;
        ~LetGo() {
            equinel::detail::LetGo(opened);
            munmap(opened.block, sizeof(equinel::LinkBlock));
        }
    } letGo{opened};
    if (!ardour.runLua(kPlayScript,
                       {session.string(), "session", std::to_string(kSettleSeconds), std::to_string(kFrames),
                        kExportPresetId},
                       "RESULT exported", out))
        GTEST_SKIP() << "Ardour could not play and export the session: " << out;

    const Signal output = readWav(session / "export" / "out.wav", error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(output.size(), 2u);
    ASSERT_EQ(output[0].size(), size_t(kFrames));
    // KV Orvane ran in the export: its swap put each side on the other.
    EXPECT_GT(correlation(output[0], input[1]), 0.99);
    EXPECT_GT(correlation(output[1], input[0]), 0.99);

    const double in = integratedLufs(input), outLufs = integratedLufs(output);
    std::printf("input %.2f LUFS, export %.2f LUFS\n", in, outLufs);
    EXPECT_NEAR(outLufs, in, 0.3) << "input " << in << " LUFS, export " << outLufs << " LUFS\n" << out;

    // The receiver reported its gain back to the sender's channel. That is the lowest free one,
    // unless an Ardour that died in an earlier attempt left its sender's claim behind: the
    // sender of the run that exported beat last.
    const equinel::LinkChannel* newest = &opened.block->channels[0];
    for (const equinel::LinkChannel& c : opened.block->channels)
        if (equinel::Load(c.senderId) != 0 && equinel::Load(c.senderBeatMs) > equinel::Load(newest->senderBeatMs))
            newest = &c;
    const equinel::LinkChannel& ch = *newest;
    EXPECT_GT(equinel::Load(ch.historyCount), 0u) << "the sender never published";
    std::printf("receiver gain %.3f dB, sender history %llu values\n", equinel::Load(ch.receiverGainDb),
                (unsigned long long)equinel::Load(ch.historyCount));
    EXPECT_NEAR(equinel::Load(ch.receiverGainDb), 20 * std::log10(2.0), 0.3);
}

}  // namespace
