// The health log, the watchdog over an injected clock, hang reports and the crash handler.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dorvish/health.h"
#include "kv/scoped_env.h"

namespace fs = std::filesystem;

namespace {

std::atomic<int64_t> gFakeSteady{1000000000000};
int64_t FakeSteady() { return gFakeSteady.load(); }
int64_t FakeWall() { return gFakeSteady.load() + 1700000000000000000; }
constexpr int64_t kSecond = 1000000000;

// The deliberate crash of the crash-handler test. UBSan's null check would report the store
// and end the child before it faults, so the check is off here alone; noinline keeps the
// compiler from seeing the null at the store.
__attribute__((noinline, no_sanitize("null"))) void StoreThrough(volatile int* where) { *where = 1; }

struct TempHome {
  fs::path dir;
  kv::test::ScopedEnv home, config;
  TempHome()
      : dir(fs::temp_directory_path() / ("dorvish-health-" + std::to_string(getpid()))),
        home("HOME", dir.string()),
        config("XDG_CONFIG_HOME", (dir / "config").string()) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~TempHome() { fs::remove_all(dir); }
  fs::path reports() const { return dir / "config" / "Kelvane Audio" / "KV Dorvish" / "Crash Reports"; }
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int CountLines(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

std::vector<fs::path> HangReports(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind("Dorvish-hang-", 0) == 0) found.push_back(e.path());
  return found;
}

// One watchdog round after the clock moved on.
void Advance(int64_t ns) {
  gFakeSteady += ns;
  kelvane_health::testing::Tick();
}

}  // namespace

// Where the main thread sits while the watchdog looks at it; the report must name it. It says
// when it is inside, so that no look is taken while the thread is still on its way in.
extern "C" __attribute__((noinline)) void DorvishTestMainThreadBlockedHere(std::atomic<bool>* entered,
                                                                           std::atomic<bool>* release) {
  entered->store(true);
  while (!release->load()) std::this_thread::yield();
  asm volatile("" ::: "memory");
}

TEST(Watchdog, StoppedHeartbeatLogsOnceWritesAHangReportNamingTheMainThreadsFunctionAndRecovers) {
  TempHome home;
  kelvane_health::testing::SetClocks(FakeSteady, FakeWall);
  kelvane_health::testing::SetManualTicks(true);
  kelvane_health::Start("1.11", "Dec 17 2026 04:00:00");
  const fs::path log = fs::path(kelvane_health::LogPath());
  ASSERT_EQ(log, home.reports() / "Dorvish.log");

  // The main thread (this one) stops beating and blocks; another thread drives the rounds.
  std::atomic<bool> entered{false}, release{false};
  std::thread driver([&] {
    while (!entered) std::this_thread::yield();
    for (int i = 0; i < 16; ++i) Advance(kSecond);
    release = true;
  });
  DorvishTestMainThreadBlockedHere(&entered, &release);
  driver.join();

  std::string text = Slurp(log);
  EXPECT_EQ(CountLines(text, "main thread not answering for 16 s, writing a hang report"), 1) << text;
  const auto reports = HangReports(home.reports());
  ASSERT_EQ(reports.size(), 1u);
  const std::string report = Slurp(reports[0]);
  EXPECT_NE(report.find("KV Dorvish 1.11 (Dec 17 2026 04:00:00), standalone app, Linux "), std::string::npos);
  EXPECT_NE(report.find("The app has not answered for 16 s."), std::string::npos);
  EXPECT_NE(report.find("===== look 3 of 3 ====="), std::string::npos);
  // Within the main thread's block of the first look.
  const size_t main = report.find(" (main)");
  ASSERT_NE(main, std::string::npos) << report;
  const size_t end = report.find("\n\n", main);
  EXPECT_NE(report.substr(main, end - main).find("DorvishTestMainThreadBlockedHere"), std::string::npos) << report;

  kelvane_health::Beat();
  Advance(kSecond / 2);
  text = Slurp(log);
  EXPECT_EQ(CountLines(text, "main thread answering again"), 1);

  // Four more hangs fill the allowance; the sixth is only logged.
  for (int hang = 2; hang <= 6; ++hang) {
    for (int i = 0; i < 16; ++i) Advance(kSecond);
    kelvane_health::Beat();
    Advance(kSecond / 2);
  }
  text = Slurp(log);
  EXPECT_EQ(CountLines(text, ", writing a hang report"), 5);
  EXPECT_EQ(CountLines(text, "main thread not answering for 15 s\n"), 1) << text;
  EXPECT_EQ(HangReports(home.reports()).size(), 5u);
  EXPECT_EQ(kelvane_health::testing::HangReports(), 5);

  // A pause of the whole process is not a hang.
  Advance(600 * kSecond);
  text = Slurp(log);
  EXPECT_EQ(CountLines(text, "app was stopped for 600 s (computer asleep?)"), 1);
  EXPECT_EQ(CountLines(text, "main thread not answering"), 6);

  // A busy call over 10 s is logged once, and its return once.
  kelvane_health::BusyBegin("audio device query");
  for (int i = 0; i < 13; ++i) {
    kelvane_health::Beat();
    Advance(kSecond);
  }
  kelvane_health::BusyEnd();
  Advance(kSecond);
  Advance(kSecond);
  kelvane_health::Stop();
  kelvane_health::testing::SetClocks(nullptr, nullptr);  // the next start in this program has the real ones
  text = Slurp(log);
  EXPECT_EQ(CountLines(text, "audio device query has not returned for 11 s"), 1) << text;
  EXPECT_EQ(CountLines(text, "has not returned"), 1);
  EXPECT_EQ(CountLines(text, "device call returned"), 1);
  EXPECT_EQ(CountLines(text, "---- Dorvish 1.11 started, Linux "), 1);
  EXPECT_EQ(CountLines(text, "---- Dorvish quit"), 1);
}

TEST(HealthLog, NoHomeMeansNoFolderNoLogAndNoHandler) {
  kelvane_health::testing::SetManualTicks(true);
  {
    // A run with a home before: its log is not the next one's.
    TempHome before;
    kelvane_health::Start("1.11", "Dec 17 2026 04:00:00");
    ASSERT_EQ(fs::path(kelvane_health::LogPath()), before.reports() / "Dorvish.log");
    kelvane_health::Stop();
  }
  kv::test::ScopedEnv home("HOME", std::nullopt), config("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(kelvane_crash::Folder(), "");
  kelvane_health::Start("1.11", "Dec 17 2026 04:00:00");
  EXPECT_EQ(kelvane_health::LogPath(), "");
  kelvane_health::Log("nowhere to go");
  kelvane_health::Stop();
}

TEST(HealthLog, ALogOverOneMebibyteIsMovedAsideBeforeTheNextLine) {
  TempHome home;
  kelvane_health::testing::SetManualTicks(true);
  kelvane_health::Start("1.11", "Dec 17 2026 04:00:00");
  const fs::path log = kelvane_health::LogPath();
  struct Case {
    uintmax_t size;
    bool moved;
  };
  for (const Case& c : {Case{1048576, false}, Case{1048577, true}}) {
    fs::remove(log.string() + ".1");
    std::ofstream(log, std::ios::trunc) << std::string(c.size, 'x');
    kelvane_health::Log("after %llu bytes", static_cast<unsigned long long>(c.size));
    EXPECT_EQ(fs::exists(log.string() + ".1"), c.moved) << c.size;
    EXPECT_EQ(fs::file_size(log) < 1000, c.moved) << c.size;
  }
  kelvane_health::Stop();
}

TEST(CrashHandler, AChildThatDereferencesNullDiesBySigsegvAndLeavesAReport) {
  TempHome home;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    kelvane_crash::Install("1.11", "Dec 17 2026 04:00:00");
    volatile int* volatile nowhere = nullptr;
    StoreThrough(nowhere);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  std::vector<fs::path> crashes;
  for (const auto& e : fs::directory_iterator(home.reports()))
    if (e.path().filename().string().rfind("Dorvish-crash-", 0) == 0) crashes.push_back(e.path());
  ASSERT_EQ(crashes.size(), 1u);
  const std::string report = Slurp(crashes[0]);
  EXPECT_EQ(report.rfind("KV Dorvish 1.11 (Dec 17 2026 04:00:00), standalone app, Linux ", 0), 0u) << report;
  EXPECT_NE(report.find("SIGSEGV (invalid memory access)\naddress: 0x0\n\ncall stack:\n"), std::string::npos) << report;
  const std::string stack = report.substr(report.find("call stack:\n") + 12);
  EXPECT_GE(CountLines(stack, "\n"), 2) << report;
}
