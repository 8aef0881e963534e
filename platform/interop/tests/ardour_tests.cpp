// The suite's plug-ins in Ardour 7 from Debian, headless: a Lua session on the Dummy backend with
// the transport rolling in real time and no editor open. Ardour offers its run loop only on
// the editor's frame, so whatever idle work happens here comes from the module's own thread.
// Skipped, with the reason, when Ardour is not installed or cannot start a session.
#include <gtest/gtest.h>

#include <string>

#include "ardour_support.h"

namespace {

namespace fs = std::filesystem;
using interop_test::ArdourDesktop;
using interop_test::Scratch;

// One session with one plug-in on one track: made, rolled for `seconds`, stopped, saved.
// Prints "RESULT <word> ..." lines the test reads; the engine is stopped before Ardour exits.
constexpr const char* kRollScript = R"lua(
local dir, name, plugin, seconds = arg[1], arg[2], arg[3], tonumber(arg[4])
local s = create_session(dir, name, 48000)
if not s then print("RESULT no-session") os.exit(1) end
local track = Session:new_audio_track(1, 2, nil, 1, "Track", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
os.execute("date +%s%3N > '" .. dir .. "/loading.ms'")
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

// KV Parvane on a track of a new session: rolled, stopped and saved.
constexpr const char* kParvaneSaveScript = R"lua(
local dir, name = arg[1], arg[2]
local s = create_session(dir, name, 48000)
if not s then print("RESULT no-session") os.exit(1) end
local track = Session:new_audio_track(2, 2, nil, 1, "Notes", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local p = ARDOUR.LuaAPI.new_plugin(Session, "KV Parvane", ARDOUR.PluginType.VST3, "")
if p:isnil() then print("RESULT no-plugin") AudioEngine:stop() os.exit(1) end
track:add_processor_by_index(p, 0, nil, true)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1000000)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(50000)
Session:save_state("", false, false, false, false, false)
print("RESULT saved")
AudioEngine:stop()
)lua";

// The saved session loaded again, which restores KV Parvane's state, rolled and closed.
constexpr const char* kParvaneRestoreScript = R"lua(
local dir, name = arg[1], arg[2]
local s = load_session(dir, name)
if not s then print("RESULT no-session") os.exit(1) end
local found = false
for r in Session:get_routes():iter() do
  local p = r:nth_plugin(0)
  if not p:isnil() and p:name() == "KV Parvane" then found = true end
end
if not found then print("RESULT no-plugin") AudioEngine:stop() os.exit(1) end
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(50000)
print("RESULT restored")
AudioEngine:stop()
)lua";

class ArdourSession {
public:
    explicit ArdourSession(const std::string& bundleName)
        : ardour_({interop_test::kSuitePlugins / (bundleName + ".vst3")}), bundle_(bundleName) {}

    bool scan(std::string& error) const { return ardour_.scan(error); }

    // Rolls the session; false with the output when no run got as far as saving it.
    bool roll(double seconds, std::string& output) const {
        return ardour_.runLua(kRollScript, {sessionDir().string(), "session", bundle_, std::to_string(seconds)},
                              "RESULT saved", output, {}, sessionDir());
    }

    fs::path sessionDir() const { return ardour_.desktop().scratch / "session"; }
    // Stamps taken on both sides of the plug-in's making, in Unix milliseconds.
    double loadingMs() const { return std::stod(Scratch::slurp(sessionDir() / "loading.ms")); }
    double createdMs() const { return std::stod(Scratch::slurp(sessionDir() / "created.ms")); }
    // The plug-in's component state as the saved session holds it.
    std::string savedComponentState() const {
        return interop_test::componentStateOfArdourChunk(Scratch::slurp(sessionDir() / "session.ardour"), bundle_);
    }
    const interop_test::Desktop& desktop() const { return ardour_.desktop(); }

private:
    ArdourDesktop ardour_;
    std::string bundle_;
};

TEST(Ardour, PausanneLinkStartsTheAppOnceAfterTwoAndAHalfSeconds) {
    SKIP_WITHOUT_ARDOUR();
    ArdourSession session("KV Pausanne Link");
    std::string out;
    KV_ARDOUR_SCAN_OR_SKIP(session, out);
    if (!session.roll(4.5, out)) GTEST_SKIP() << "Ardour could not run the session: " << out;
    const auto calls = session.desktop().opened();
    ASSERT_EQ(calls.size(), 1u) << Scratch::slurp(session.desktop().scratch / "opened.log") << out;
    EXPECT_EQ(calls[0].args, "pausanne://start");
    // Never before 2.5 s from the plug-in's making; the stand-in stamps its own start after the
    // spawn, which a loaded machine can delay by a good part of a second.
    EXPECT_GE(calls[0].unixMs - session.loadingMs(), 2500.0);
    EXPECT_LE(calls[0].unixMs - session.createdMs(), 2500.0 + 1500.0);
}

TEST(Ardour, HorvelCountsFiveSecondsOfRollingTransportIntoTheSavedSession) {
    SKIP_WITHOUT_ARDOUR();
    ArdourSession session("KV Horvel");
    std::string out;
    KV_ARDOUR_SCAN_OR_SKIP(session, out);
    if (!session.roll(5.0, out)) GTEST_SKIP() << "Ardour could not run the session: " << out;
    const std::string state = session.savedComponentState();
    ASSERT_FALSE(state.empty()) << "no KV Horvel chunk in the saved session";
    EXPECT_NEAR(interop_test::horvelProjectSeconds(state), 5.0, 0.5);
}

// With DISPLAY unset, a session that loads, rolls, saves and reloads KV Parvane (a JUCE plug-in
// whose editor is never opened) reaches no X display: a listener on display :0 in private
// namespaces hears no connection. On a headless machine where something else briefly serves :0,
// a plug-in that connects there takes Ardour down with that server.
TEST(Ardour, ParvaneWithoutItsEditorConnectsToNoDisplay) {
    SKIP_WITHOUT_ARDOUR();
    ArdourDesktop ardour({interop_test::kSuitePlugins / "KV Parvane.vst3"});
    std::string out;
    KV_ARDOUR_SCAN_OR_SKIP(ardour, out);
    const fs::path dir = ardour.desktop().scratch / "session";
    const std::vector<std::string> noDisplay{"/usr/bin/env", "-u", "DISPLAY"};
    const auto listened = interop_test::runBesideDisplayZero([&](std::string& output) {
        std::string restored;
        const bool ran = ardour.runLua(kParvaneSaveScript, {dir.string(), "session"}, "RESULT saved", output,
                                       noDisplay, dir) &&
                         ardour.runLua(kParvaneRestoreScript, {dir.string(), "session"}, "RESULT restored", restored,
                                       noDisplay);
        output += restored;
        return ran;
    });
    if (!listened.unavailable.empty()) GTEST_SKIP() << "no private namespaces: " << listened.unavailable;
    ASSERT_GE(listened.connections, 0) << listened.output;
    ASSERT_EQ(listened.output.find("RESULT no-plugin"), std::string::npos) << "Ardour did not load KV Parvane\n"
                                                                            << listened.output;
    if (!listened.passed) GTEST_SKIP() << "Ardour could not run the session: " << listened.output;
    EXPECT_EQ(listened.connections, 0) << "connections to display :0\n" << listened.output;
}

}  // namespace
