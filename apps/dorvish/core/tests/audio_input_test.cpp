// The AUDIO tab's rates over the app host and a fabricated audio system: every rate offered is
// one the stream really opens at, and a rate the interface refuses leaves the audio running at
// the rate that worked, kept in the settings, logged and shown.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dorvish/app.h"
#include "dorvish/audio_input.h"
#include "dorvish/audiodev.h"
#include "fake_backend.h"
#include "iplug/IPlugAPPHost.h"
#include "kv/scoped_env.h"

namespace fs = std::filesystem;
using sk_io_test::device;

namespace {

// The fabricated audio system, with an interface that will not open a stream at one rate
// although it lists it (as a busy or clock-locked interface does).
struct RefusingBackend : sk_io_test::FakeBackend {
  // Zero refuses nothing in these tests, as none of them opens a stream at rate 0.
  std::uint32_t refused = 0;

  // Passes each call on to the real fake except openStream, so listing, starting and closing
  // behave as usual and the refused rate is still offered.
  struct Api : sk_io::AudioApi {
    std::unique_ptr<sk_io::AudioApi> inner;
    // A reference, so a rate set on the backend later applies to the next open. The backend must
    // outlive each Api it creates.
    const RefusingBackend& owner;
    Api(std::unique_ptr<sk_io::AudioApi> api, const RefusingBackend& b) : inner(std::move(api)), owner(b) {}
    std::vector<std::uint32_t> getDeviceIds() override { return inner->getDeviceIds(); }
    sk_io::DeviceInfo getDeviceInfo(std::uint32_t id) override { return inner->getDeviceInfo(id); }
    std::string openStream(const sk_io::StreamChannels& out, const sk_io::StreamChannels& in, std::uint32_t rate,
                           std::uint32_t& frames, RtAudioCallback cb, void* user, const std::string& name) override {
      // Answered before the inner fake sees the request, so no stream is opened at that rate. The
      // test looks for this text in the log.
      if (rate == owner.refused) return "RtApiAlsa::probeDeviceOpen: the device refuses " + std::to_string(rate) + " Hz.";
      return inner->openStream(out, in, rate, frames, cb, user, name);
    }
    std::string startStream() override { return inner->startStream(); }
    bool isStreamOpen() override { return inner->isStreamOpen(); }
    bool isStreamRunning() override { return inner->isStreamRunning(); }
    void abortStream() override { inner->abortStream(); }
    void closeStream() override { inner->closeStream(); }
  };
  std::unique_ptr<sk_io::AudioApi> create(RtAudio::Api api) override {
    return std::make_unique<Api>(FakeBackend::create(api), *this);
  }
};

// The app object on a host over `backend`, its stream started from `settings` (settings.ini).
SpectrumAnalyzer* StartApp(RefusingBackend& backend, const fs::path& folder, const std::string& settings) {
  fs::create_directories(folder);
  std::ofstream(folder / "settings.ini") << settings;
  iplug::IPlugAPPHost::Options o;
  o.audio = &backend;
  o.settingsPath = (folder / "settings.ini").string();
  iplug::IPlugAPPHost* host = iplug::IPlugAPPHost::Create(
      [](const iplug::InstanceInfo& info) { return std::make_unique<SpectrumAnalyzer>(info); }, o);
  if (!host || !host->Init() || !host->TryToChangeAudio()) return nullptr;
  // The cast holds because the factory above makes nothing but a SpectrumAnalyzer.
  return static_cast<SpectrumAnalyzer*>(host->GetPlug());
}

// The tab's status once the device poller has answered; a guard against a poller that never
// does, not a speed check.
spectrum::AudioInputStatus OfferedRates(SpectrumAnalyzer& app) {
  // Asks up to 10000 times more with 1 ms pauses, so roughly ten seconds at least before giving
  // up. The last status is then returned without rates, and the caller's comparison fails.
  spectrum::AudioInputStatus status = app.ReadAudioInput(true);
  for (int i = 0; i < 10000 && status.rates.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    status = app.ReadAudioInput(true);
  }
  return status;
}

// A file that cannot be opened reads as no text, so a search in it fails and the test reports it.
std::string Text(const fs::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(DorvishAudioInput, EveryRateOfferedIsOneTheStreamRunsAtAfterAClick) {
  struct Case {
    const char* what;
    std::vector<sk_io::DeviceInfo> devices;
    const char* settings;
    std::vector<double> offered;
  };
  sk_io::DeviceInfo in = device(0, "hw:In", 0, 2, 0, 48000, false, true);
  sk_io::DeviceInfo out = device(1, "hw:Out", 2, 0, 0, 48000, true, false);
  in.sampleRates = {44100, 48000, 96000};
  out.sampleRates = {44100, 48000};
  sk_io::DeviceInfo quietOut = out;
  // Copied before clearing, so the normal output device keeps its two rates for the first case.
  quietOut.sampleRates.clear();
  sk_io::DeviceInfo card = device(2, "hw:Card", 2, 2, 0, 48000, true, true);
  card.sampleRates = {44100, 48000, 88200, 96000};
  // With two devices only rates that both list are offered: 96000 is missing from the output, so
  // 44100 and 48000 remain. An output that lists none sets no limit, and all three input rates
  // stay.
  const Case cases[] = {
      {"separate input and output devices", {in, out}, "[audio]\ndriver=ALSA\nindev=hw:In\noutdev=hw:Out\n",
       {44100, 48000}},
      {"one device for both", {card}, "[audio]\ndriver=ALSA\nindev=hw:Card\noutdev=hw:Card\n",
       {44100, 48000, 88200, 96000}},
      {"an output that lists no rate", {in, quietOut}, "[audio]\ndriver=ALSA\nindev=hw:In\noutdev=hw:Out\n",
       {44100, 48000, 96000}},
  };
  for (const Case& c : cases) {
    // Each case has its own home and backend, so neither settings nor rates carry over from the
    // case before.
    kv::test::TempHome home("dorvish-audio-input");
    RefusingBackend backend;
    backend.systems = {{RtAudio::LINUX_ALSA, "ALSA", c.devices}};
    SpectrumAnalyzer* app = StartApp(backend, home.root / "app", c.settings);
    ASSERT_TRUE(app) << c.what;
    iplug::IPlugAPPHost& host = *iplug::IPlugAPPHost::sInstance;
    const spectrum::AudioInputStatus status = OfferedRates(*app);
    EXPECT_EQ(status.rates, c.offered) << c.what;
    // Walks the list read before the first click, so switching rates cannot change what is being
    // looped over.
    for (double r : status.rates) {
      app->SelectRate(r);
      EXPECT_TRUE(host.IsAudioRunning()) << c.what << ", " << r;
      EXPECT_EQ(host.GetSampleRate(), r) << c.what;
      // Checks the rate that the backend was really opened with, beside the one the host reports.
      EXPECT_EQ(backend.lastRate, uint32_t(r)) << c.what;
    }
    // The host holds a pointer to this case's backend, so it has to go before the backend leaves
    // scope.
    iplug::IPlugAPPHost::sInstance.reset();
  }
}

TEST(DorvishAudioInput, ARateTheInterfaceRefusesLeavesTheAudioRunningAtTheRateThatWorked) {
  kv::test::TempHome home("dorvish-audio-refused");
  RefusingBackend backend;
  sk_io::DeviceInfo card = device(0, "hw:Card", 2, 2, 0, 48000, true, true);
  backend.systems = {{RtAudio::LINUX_ALSA, "ALSA", {card}}};
  // The card still lists 96000, so the rate is offered and the refusal shows only when the stream
  // is opened.
  backend.refused = 96000;
  const fs::path folder = home.root / "app";
  SpectrumAnalyzer* app = StartApp(backend, folder, "[audio]\ndriver=ALSA\nindev=hw:Card\noutdev=hw:Card\nsrate=48000\n");
  ASSERT_TRUE(app);
  iplug::IPlugAPPHost& host = *iplug::IPlugAPPHost::sInstance;
  ASSERT_EQ(OfferedRates(*app).rates, (std::vector<double>{44100, 48000, 96000}));

  // The host tries 96000, is refused and opens 48000 again. Stream, settings in memory and
  // settings file must all agree on 48000, and the notice and the log must tell what happened.
  app->SelectRate(96000);
  EXPECT_TRUE(host.IsAudioRunning());
  EXPECT_EQ(host.GetSampleRate(), 48000);
  EXPECT_EQ(host.GetSettings().rate, 48000u);
  EXPECT_NE(Text(folder / "settings.ini").find("srate=48000\n"), std::string::npos) << Text(folder / "settings.ini");
  const spectrum::AudioInputStatus status = app->ReadAudioInput(false);
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.notice, "96 kHz could not be opened: the stream runs at 48 kHz again.");
  const std::string log = Text(home.root / "config" / "Kelvane Audio" / "KV Dorvish" / "Crash Reports" / "Dorvish.log");
  EXPECT_NE(log.find("device rate chosen: 96000 Hz\n"), std::string::npos) << log;
  EXPECT_NE(log.find("stream could not be opened at 96000 Hz: RtApiAlsa::probeDeviceOpen: the device refuses 96000 Hz.\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("stream back at 48000 Hz, the rate it ran at before\n"), std::string::npos) << log;

  // A rate the interface takes still switches, and is kept.
  app->SelectRate(44100);
  EXPECT_EQ(host.GetSampleRate(), 44100);
  EXPECT_NE(Text(folder / "settings.ini").find("srate=44100\n"), std::string::npos);
  EXPECT_EQ(app->ReadAudioInput(false).notice, "");
  iplug::IPlugAPPHost::sInstance.reset();
}

// A device held by the running stream may answer a probe with no rates: what it listed before
// still counts, its own and the output's.
TEST(DorvishAudioInput, RatesListedBeforeHoldWhenAHeldDeviceAnswersWithNone) {
  auto probe = std::make_shared<spectrum::HostProbe>();
  kelvane_audiodev::SetBackend(probe);
  sk_io::DeviceInfo in = device(0, "hw:In", 0, 2, 0, 48000, false, true);
  sk_io::DeviceInfo out = device(1, "hw:Out", 2, 0, 0, 48000, true, false);
  struct Step {
    const char* what;
    std::vector<uint32_t> inRates, outRates;
    const char* driver;
    std::vector<double> offered;
  };
  // In the third step the input now lists 44100 and 96000 while the silent output still counts
  // with its earlier 44100 and 48000, which leaves 44100. Another audio system drops what was
  // remembered, so nothing is offered.
  const Step steps[] = {
      {"both answer", {44100, 48000, 96000}, {44100, 48000}, "ALSA", {44100, 48000}},
      {"both held", {}, {}, "ALSA", {44100, 48000}},
      {"the output held", {44100, 96000}, {}, "ALSA", {44100}},
      {"another audio system", {}, {}, "PulseAudio", {}},
  };
  for (const Step& s : steps) {
    in.sampleRates = s.inRates;
    out.sampleRates = s.outRates;
    // The output is passed again as the last argument, as its rates limit those of the input.
    probe->Update({in, out}, s.driver, &out);
    EXPECT_EQ(kelvane_audiodev::NominalRates("hw:In"), s.offered) << s.what;
  }
  // The backend is set for the whole process, so it is taken out again before other tests run.
  kelvane_audiodev::SetBackend(nullptr);
}
