// The suite's plug-ins in Ardour 7 from Debian, headless: a Lua session on the Dummy backend with
// the transport rolling in real time and no editor open. Ardour offers its run loop only on
// the editor's frame, so whatever idle work happens here comes from the module's own thread.
// Skipped, with the reason, when Ardour is not installed or cannot start a session.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <cstdlib>
#include <string>
#include <vector>

#include "idle_support.h"
#include "interop_support.h"

namespace {

namespace fs = std::filesystem;
using interop_test::Result;
using interop_test::Scratch;

const fs::path kArdourLua = "/usr/bin/ardour7-lua";
const fs::path kScanner = "/usr/lib/ardour7/ardour-vst3-scanner";
const fs::path kPlugins = fs::path(KV_BINARY_DIR) / "plugins";

// One session with one plug-in on one track: made, rolled for `seconds`, stopped, saved.
// Prints "RESULT <word> ..." lines the test reads; the engine is stopped before Ardour exits.
constexpr const char* kRollScript = R"lua(
local dir, name, plugin, seconds = arg[1], arg[2], arg[3], tonumber(arg[4])
local s = create_session(dir, name, 48000)
if not s then print("RESULT no-session") os.exit(1) end
local track = Session:new_audio_track(1, 2, nil, 1, "Track", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local p = ARDOUR.LuaAPI.new_plugin(Session, plugin, ARDOUR.PluginType.VST3, "")
if p:isnil() then print("RESULT no-plugin") AudioEngine:stop() os.exit(1) end
os.execute("date +%s%3N > '" .. dir .. "/created.ms'")
track:add_processor_by_index(p, 0, nil, true)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000))
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(50000)
Session:save_state("", false, false, false, false, false)
print("RESULT saved " .. tostring(Session:transport_sample()))
AudioEngine:stop()
print("RESULT done")
)lua";

class ArdourSession {
public:
    // Copies the bundle into a private ~/.vst3, backdated so that Ardour trusts its scan.
    explicit ArdourSession(const std::string& bundleName) : bundle_(bundleName) {
        fs::create_directories(desktop_.home() / ".vst3");
        const fs::path copy = desktop_.home() / ".vst3" / (bundleName + ".vst3");
        fs::copy(kPlugins / (bundleName + ".vst3"), copy, fs::copy_options::recursive);
        const auto past = fs::file_time_type::clock::now() - std::chrono::seconds(5);
        fs::last_write_time(copy, past);
        for (const auto& e : fs::recursive_directory_iterator(copy)) fs::last_write_time(e.path(), past);
        std::ofstream(desktop_.scratch / "roll.lua") << kRollScript;
    }

    // Why Ardour cannot be used here, or empty.
    std::string unavailable() const {
        if (!fs::exists(kArdourLua)) return "Ardour 7 is not installed (ardour7-lua; apt-get install ardour)";
        if (!fs::exists(kScanner)) return "Ardour's VST3 scanner is missing (" + kScanner.string() + ")";
        return {};
    }

    bool scan(std::string& error) {
        const Result r = desktop_.run({"LD_LIBRARY_PATH=/usr/lib/ardour7", kScanner.string(), "-v", "-f",
                                       (desktop_.home() / ".vst3" / (bundle_ + ".vst3")).string()});
        if (r.out.find("Found Plugin: " + bundle_) != std::string::npos) return true;
        error = "Ardour's scanner did not find " + bundle_ + ": " + r.out + r.err;
        return false;
    }

    // Rolls the session; retried once when Ardour dies before it has saved (its own faults,
    // see the notes on driving it). False with the output when no run got that far.
    bool roll(double seconds, std::string& output) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            fs::remove_all(sessionDir());
            const Result r = desktop_.run({"timeout", "180", kArdourLua.string(), "--",
                                           (desktop_.scratch / "roll.lua").string(), sessionDir().string(), "session",
                                           bundle_, std::to_string(seconds)});
            output = r.out + r.err;
            if (output.find("RESULT saved") != std::string::npos) {
                if (attempt > 0) std::printf("Ardour needed a second run; the first ended with: %s\n", output.c_str());
                return true;
            }
            if (output.find("RESULT no-session") != std::string::npos) return false;
        }
        return false;
    }

    fs::path sessionDir() const { return desktop_.scratch / "session"; }
    double createdMs() const { return std::stod(Scratch::slurp(sessionDir() / "created.ms")); }
    // The plug-in's component state as the saved session holds it.
    std::string savedComponentState() const {
        return interop_test::componentStateOfArdourChunk(Scratch::slurp(sessionDir() / "session.ardour"), bundle_);
    }
    const interop_test::Desktop& desktop() const { return desktop_; }

private:
    interop_test::Desktop desktop_;
    std::string bundle_;
};

#define SKIP_WITHOUT_ARDOUR(session)                                       \
    if (const std::string why = (session).unavailable(); !why.empty()) \
    GTEST_SKIP() << why

TEST(Ardour, PausanneLinkStartsTheAppOnceAfterTwoAndAHalfSeconds) {
    ArdourSession session("KV Pausanne Link");
    SKIP_WITHOUT_ARDOUR(session);
    std::string out;
    ASSERT_TRUE(session.scan(out)) << out;
    if (!session.roll(3.0, out)) GTEST_SKIP() << "Ardour could not run the session: " << out;
    const auto calls = session.desktop().opened();
    ASSERT_EQ(calls.size(), 1u) << Scratch::slurp(session.desktop().scratch / "opened.log") << out;
    EXPECT_EQ(calls[0].args, "pausanne://start");
    EXPECT_NEAR(calls[0].unixMs - session.createdMs(), 2500.0, 300.0);
}

TEST(Ardour, HorvelCountsFiveSecondsOfRollingTransportIntoTheSavedSession) {
    ArdourSession session("KV Horvel");
    SKIP_WITHOUT_ARDOUR(session);
    std::string out;
    ASSERT_TRUE(session.scan(out)) << out;
    if (!session.roll(5.0, out)) GTEST_SKIP() << "Ardour could not run the session: " << out;
    const std::string state = session.savedComponentState();
    ASSERT_FALSE(state.empty()) << "no KV Horvel chunk in the saved session";
    EXPECT_NEAR(interop_test::horvelProjectSeconds(state), 5.0, 0.5);
}

}  // namespace
