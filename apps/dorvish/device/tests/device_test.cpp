// The device layer and the audio follower over a fake backend and a fake app host: name
// trimming, standard rates, the two-poll reopen with its 10 s spacing, the arrival rate, the
// status lines, the poller thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "dorvish/audiodev.h"
#include "dorvish/device_follow.h"
#include "dorvish/health.h"
#include "kv/scoped_env.h"

namespace fs = std::filesystem;
using spectrum::AudioFollower;
using spectrum::DevicePoller;

namespace {

struct FakeBackend : kelvane_audiodev::Backend {
  std::vector<kelvane_audiodev::Device> devices;
  std::vector<kelvane_audiodev::Device> Devices() override { return devices; }
};

struct FakeHost : spectrum::AudioHostView {
  bool running = false;
  std::string device;
  int32_t first = 1;
  double rate = 0;
  std::string error;
  int reopens = 0;
  std::vector<std::pair<std::string, unsigned>> selected;
  bool Exists() const override { return true; }
  bool Running() const override { return running; }
  std::string InputDevice() const override { return device; }
  int32_t FirstInput() const override { return first; }
  double StreamRate() const override { return rate; }
  std::string LastError() const override { return error; }
  std::vector<std::string> InputNames() const override { return {"Interface", "Other"}; }
  int32_t InputChannels(const std::string& name) const override { return name == "Interface" ? 8 : 0; }
  bool SelectInput(const std::string& name, unsigned firstChannel) override {
    selected.emplace_back(name, firstChannel);
    return true;
  }
  bool Reopen() override {
    ++reopens;
    return false;  // the stream stays as it was
  }
  std::vector<double> reopenedAt;
  std::vector<double> refused;  // rates the device will not open at
  bool ReopenAt(double r) override {
    reopenedAt.push_back(r);
    running = std::find(refused.begin(), refused.end(), r) == refused.end();
    error = running ? "" : "rate refused";
    if (running) rate = r;
    return running;
  }
};

// A private health log to read the lines from.
struct LoggedRun {
  fs::path dir;
  kv::test::ScopedEnv home, config;
  LoggedRun()
      : dir(fs::temp_directory_path() / ("dorvish-device-" + std::to_string(getpid()))),
        home("HOME", dir.string()),
        config("XDG_CONFIG_HOME", (dir / "config").string()) {
    fs::remove_all(dir);
    kelvane_health::testing::SetManualTicks(true);
    kelvane_health::Start("1.11", "Dec 17 2026 04:00:00");
  }
  ~LoggedRun() {
    kelvane_health::Stop();
    fs::remove_all(dir);
  }
  std::string Log() const {
    std::ifstream in(kelvane_health::LogPath());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int Count(const std::string& needle) const {
    const std::string text = Log();
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }
};

constexpr int64_t kSecond = 1000000000;

}  // namespace

TEST(AudioDevices, NamesMatchWithoutOuterSpaceAndRangesGiveTheStandardRatesWithin1Hz) {
  auto backend = std::make_shared<FakeBackend>();
  backend->devices = {{" Interface\t", 8, {{44100, 48000}}, 0},
                      {"Fixed", 2, {{48000, 48000}}, 48000},
                      {"Discrete", 2, {{44099, 44099}, {96000.5, 96000.5}, {192001, 192001}}, 0},
                      {"Nothing", 2, {}, 0},
                      {"Edge", 2, {{44098.9, 44098.9}, {88201.1, 100000}}, 0}};
  kelvane_audiodev::SetBackend(backend);
  struct Case {
    const char* name;
    std::vector<double> rates;
    double nominal;
  };
  const Case cases[] = {
      {"Interface", {44100, 48000}, 0},
      {"\tInterface ", {44100, 48000}, 0},
      {"Inter face", {}, 0},
      {"Fixed", {48000}, 48000},
      {"Discrete", {44100, 96000, 192000}, 0},
      {"Nothing", {}, 0},
      {"Edge", {96000}, 0},
      {"", {}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kelvane_audiodev::NominalRates(c.name), c.rates) << c.name;
    EXPECT_EQ(kelvane_audiodev::NominalRate(c.name), c.nominal) << c.name;
  }
  // What the audio library cannot do answers empty.
  EXPECT_EQ(kelvane_audiodev::Clocks("Interface").current, -1);
  EXPECT_TRUE(kelvane_audiodev::Clocks("Interface").names.empty());
  EXPECT_FALSE(kelvane_audiodev::SetNominalRate("Interface", 48000));
  EXPECT_FALSE(kelvane_audiodev::SetClock("Interface", 1));
  EXPECT_EQ(kelvane_audiodev::InputChannelNames("Interface", 3), (std::vector<std::string>{"", "", ""}));
  EXPECT_TRUE(kelvane_audiodev::InputChannelNames("Interface", -1).empty());
  kelvane_audiodev::SetBackend(nullptr);
}

TEST(AudioFollower, TwoDisagreeingPollsReopenTheStreamAtMostOnceIn10Seconds) {
  LoggedRun run;
  FakeHost host;
  host.device = "Interface";
  host.rate = 44100;
  host.running = true;
  auto poller = std::make_shared<DevicePoller>();
  std::atomic<uint64_t> frames{0};
  int64_t t = 1000 * kSecond;
  AudioFollower follower(host, poller, frames, [&] { return t; });
  uint64_t generation = 0;
  auto poll = [&](double at, double nominal, const char* device = "Interface") {
    t = int64_t(at * kSecond);
    {
      std::lock_guard lock(poller->mutex);
      poller->info.device = device;
      poller->info.nominalRate = nominal;
      poller->info.generation = ++generation;
    }
    follower.FollowDeviceRate(false);
    return host.reopens;
  };
  struct Step {
    double at, nominal;
    int reopens;
  };
  const Step steps[] = {
      {1000, 48000, 0},   // first disagreement only counts
      {1001, 48000, 1},   // second in a row: reopen
      {1002, 48000, 1},   // counting starts again
      {1003, 48000, 1},   // two in a row, but only 2 s after the reopen
      {1011, 48000, 1},   // exactly 10 s is not more than 10 s
      {1011.5, 48000, 2}, // now it is
      {1030, 44100, 2},   // agreement clears the count
      {1031, 48000, 2},
      {1032, 44100, 2},
      {1033, 48000, 2},   // not two in a row
      {1034, 44100.4, 2}, // within 0.5 Hz
      {1035, 44100.4, 2},
      {1036, 0, 2},       // unknown nominal rate
      {1037, 0, 2},
  };
  for (const Step& s : steps) EXPECT_EQ(poll(s.at, s.nominal), s.reopens) << "at " << s.at;
  // The same poll result seen again, and a result about another device, do not count.
  follower.FollowDeviceRate(false);
  EXPECT_EQ(poll(1050, 48000, "Other"), 2);
  EXPECT_EQ(poll(1051, 48000, "Other"), 2);
  EXPECT_EQ(run.Count("device Interface runs at 48000 Hz, the stream at 44100 Hz: reopening the stream"), 2);
  EXPECT_EQ(run.Count("stream could not be reopened (44100 Hz)"), 2);
}

TEST(AudioFollower, ArrivalRateIsReportedAfterTwoAgreeingWindowsAndItsReturnOnce) {
  LoggedRun run;
  FakeHost host;
  host.device = "Interface";
  host.rate = 48000;
  host.running = true;
  std::atomic<uint64_t> frames{0};
  int64_t t = 500 * kSecond;
  AudioFollower follower(host, nullptr, frames, [&] { return t; });
  follower.FollowDeviceRate(false);  // opens the first window
  auto window = [&](double seconds, double arrival) {
    t += int64_t(seconds * kSecond);
    frames += uint64_t(seconds * arrival);
    follower.FollowDeviceRate(false);
    return follower.ReadAudioInput(false).arrivalRate;
  };
  struct Step {
    double seconds, arrival, reported;
  };
  const Step steps[] = {
      {4, 44100, 0},      // one window is not enough
      {2, 44100, 0},      // shorter than 4 s: the window keeps growing
      {2, 44100, 44100},  // the second window of 4 s agrees
      {4, 44100, 44100},
      {4, 47500, 0},      // within 2 %
      {4, 40000, 0},
      {4, 44100, 0},      // 10 % apart from the one before
      {4, 44100, 44100},
      {4, 48000, 0},
  };
  for (const Step& s : steps) EXPECT_EQ(window(s.seconds, s.arrival), s.reported) << s.arrival;
  EXPECT_EQ(run.Count("samples arrive at 44100 Hz, the stream runs at 48000 Hz"), 2);
  EXPECT_EQ(run.Count("samples arrive at the stream rate again"), 2);
  // A stopped stream shows no arrival rate.
  host.running = false;
  EXPECT_EQ(follower.ReadAudioInput(false).arrivalRate, 0);
}

TEST(AudioFollower, EachChangeOfTheAudioStateIsLoggedOnce) {
  LoggedRun run;
  FakeHost host;
  std::atomic<uint64_t> frames{0};
  int64_t t = 1;
  AudioFollower follower(host, nullptr, frames, [&] { return t; });
  struct Step {
    bool running;
    const char* device;
    double rate;
    const char* error;
    const char* line;  // expected once in the log after this step
  };
  const Step steps[] = {
      {false, "", 0, "", "audio not running: no input\n"},
      {false, "", 0, "", "audio not running: no input\n"},
      {false, "", 0, "device busy", "audio not running: no input, device busy\n"},
      {false, "Interface", 0, "device busy", "audio not running: Interface, device busy\n"},
      {true, "Interface", 48000, "", "audio running: Interface, inputs 1/2, 48000 Hz\n"},
      {true, "Interface", 48000, "", "audio running: Interface, inputs 1/2, 48000 Hz\n"},
      {true, "Interface", 44100, "", "audio running: Interface, inputs 1/2, 44100 Hz\n"},
  };
  for (const Step& s : steps) {
    host.running = s.running;
    host.device = s.device;
    host.rate = s.rate;
    host.error = s.error;
    follower.FollowDeviceRate(false);
    EXPECT_EQ(run.Count(s.line), 1) << s.line;
  }
  EXPECT_EQ(run.Count("audio "), 5);
}

TEST(AudioFollower, ChoicesGoToTheHostAndAClockTheDeviceLacksDoesNothing) {
  LoggedRun run;
  FakeHost host;
  host.device = "Interface";
  std::atomic<uint64_t> frames{0};
  AudioFollower follower(host, nullptr, frames);
  for (int first : {0, 1, 3}) follower.SelectAudioInput("Interface", first);
  EXPECT_EQ(host.selected, (std::vector<std::pair<std::string, unsigned>>{{"Interface", 1}, {"Interface", 1},
                                                                         {"Interface", 3}}));
  EXPECT_EQ(run.Count("input chosen: Interface, inputs 1/2"), 2);
  EXPECT_EQ(run.Count("input chosen: Interface, inputs 3/4"), 1);
  follower.SelectClock(0);
  EXPECT_EQ(run.Count("clock source chosen"), 0);
  follower.SelectRate(96000);  // the audio library cannot set it: no reopen
  EXPECT_EQ(run.Count("device rate chosen: 96000 Hz"), 1);
  EXPECT_EQ(host.reopens, 0);
  const auto status = follower.ReadAudioInput(true);
  EXPECT_EQ(status.devices, (std::vector<std::string>{"Interface", "Other"}));
  EXPECT_EQ(status.channels, 8);
  EXPECT_EQ(status.driver, -1);
}

// Rate chips only where a click switches the rate: the stream is reopened at the chosen rate
// when the audio system leaves the rate to it, and nothing is offered where it fixes the rate.
TEST(AudioFollower, RatesAreOfferedAndSwitchedOnlyWhereTheStreamChoosesItsRate) {
  LoggedRun run;
  struct Case {
    const char* what;
    double nominal;             // the device's fixed rate, 0: none
    double chosen;              // clicked
    bool offered;               // rates in the status
    std::vector<double> reopened;
  } cases[] = {
      {"free rate", 0, 96000, true, {96000}},
      {"free rate, one the device lacks", 0, 192000, true, {}},
      {"fixed by the audio system", 48000, 96000, false, {}},
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.device = "Interface";
    host.running = true;
    host.rate = 48000;
    auto poller = std::make_shared<DevicePoller>();
    {
      std::lock_guard lock(poller->mutex);
      poller->info.device = "Interface";
      poller->info.nominalRate = c.nominal;
      poller->info.rates = {44100, 48000, 96000};
      poller->info.channelNames = {"", ""};  // the audio library names no channel
    }
    std::atomic<uint64_t> frames{0};
    AudioFollower follower(host, poller, frames);
    const auto status = follower.ReadAudioInput(true);
    EXPECT_EQ(status.rates.empty(), !c.offered) << c.what;
    EXPECT_TRUE(status.channelNames.empty()) << c.what;
    EXPECT_TRUE(status.clockNames.empty()) << c.what;
    follower.SelectRate(c.chosen);
    EXPECT_EQ(host.reopenedAt, c.reopened) << c.what;
  }
  EXPECT_EQ(run.Count("stream reopened at 96000 Hz"), 1);
}

// A chosen rate the stream does not open at leaves it at the rate that worked, logged and
// shown until the next choice or until the stream runs at another rate.
TEST(AudioFollower, ARefusedRateTakesTheStreamBackToTheRateThatWorkedAndSaysSo) {
  struct Case {
    const char* what;
    double before;  // the stream's rate before the click, 0: it never ran
    std::vector<double> refused;
    std::vector<double> reopened;
    bool running;
    const char* notice;
    const char* line;  // in the log
  } cases[] = {
      {"refused", 48000, {96000}, {96000, 48000}, true, "96 kHz could not be opened: the stream runs at 48 kHz again.",
       "stream back at 48000 Hz, the rate it ran at before"},
      {"refused, back at a fractional rate", 44100, {96000}, {96000, 44100}, true,
       "96 kHz could not be opened: the stream runs at 44.1 kHz again.", "stream back at 44100 Hz"},
      {"the rate that worked is refused too", 48000, {96000, 48000}, {96000, 48000}, false, "",
       "stream could not be reopened (48000 Hz)"},
      {"no rate ever worked", 0, {96000}, {96000}, false, "", "stream could not be opened at 96000 Hz: rate refused"},
      {"taken", 48000, {}, {96000}, true, "", "stream reopened at 96000 Hz"},
  };
  for (const Case& c : cases) {
    LoggedRun run;
    FakeHost host;
    host.device = "Interface";
    host.running = c.before > 0;
    host.rate = c.before;
    host.refused = c.refused;
    auto poller = std::make_shared<DevicePoller>();
    {
      std::lock_guard lock(poller->mutex);
      poller->info.device = "Interface";
      poller->info.rates = {44100, 48000, 96000};
    }
    std::atomic<uint64_t> frames{0};
    AudioFollower follower(host, poller, frames);
    follower.SelectRate(96000);
    EXPECT_EQ(host.reopenedAt, c.reopened) << c.what;
    EXPECT_EQ(host.running, c.running) << c.what;
    EXPECT_EQ(follower.ReadAudioInput(false).notice, c.notice) << c.what;
    EXPECT_EQ(run.Count(c.line), 1) << c.what << "\n" << run.Log();
    if (!*c.notice) continue;
    // The notice stays while the stream runs at the rate it fell back to, and goes with the
    // next choice or another rate.
    EXPECT_EQ(follower.ReadAudioInput(false).notice, c.notice) << c.what;
    host.rate = 88200;
    EXPECT_EQ(follower.ReadAudioInput(false).notice, "") << c.what;
    host.rate = c.before;
    EXPECT_EQ(follower.ReadAudioInput(false).notice, "") << c.what;
    follower.SelectRate(96000);
    EXPECT_EQ(follower.ReadAudioInput(false).notice, c.notice) << c.what;
    follower.SelectAudioInput("Interface", 1);
    EXPECT_EQ(follower.ReadAudioInput(false).notice, "") << c.what;
  }
}

TEST(DevicePoller, ARequestIsAnsweredByThePollerThreadAndFinishEndsIt) {
  auto backend = std::make_shared<FakeBackend>();
  backend->devices = {{"Interface", 8, {{44100, 96000}}, 48000}};
  kelvane_audiodev::SetBackend(backend);
  FakeHost host;
  host.device = "Interface";
  auto poller = std::make_shared<DevicePoller>();
  std::thread(DevicePoller::Run, poller).detach();
  std::atomic<uint64_t> frames{0};
  AudioFollower follower(host, poller, frames);
  spectrum::AudioInputStatus status;
  // A guard against a poller that never answers, not a speed check.
  for (int i = 0; i < 10000 && poller->Info().rates.empty(); ++i) {
    status = follower.ReadAudioInput(true);
    if (poller->Info().rates.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  status = follower.ReadAudioInput(true);
  EXPECT_EQ(poller->Info().rates, (std::vector<double>{44100, 48000, 88200, 96000}));
  EXPECT_EQ(poller->Info().channelNames.size(), 8u);
  EXPECT_EQ(poller->Info().nominalRate, 48000);
  // The audio system fixes this device's rate and names no channel: nothing to click.
  EXPECT_TRUE(status.rates.empty());
  EXPECT_TRUE(status.channelNames.empty());
  EXPECT_TRUE(poller->Finish());
  kelvane_audiodev::SetBackend(nullptr);
}
