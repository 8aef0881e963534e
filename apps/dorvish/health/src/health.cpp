// The health log and the watchdog. Hang reports sample every thread of the process by
// signalling it: the handler copies its registers and walks frame pointers into static
// records, bounded by the stack mapping read before the look, so nothing allocates or locks
// while a thread is interrupted.
#include "dorvish/health.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "health_internal.h"

namespace kelvane_health {
namespace {

// Start fills the folder and the report header before it creates the watchdog thread, which then
// reads them without a lock.
std::string gFolder;
std::string gLogPath;
std::string gHeader;
// Guards gLogPath and the whole size check, rename and append in WriteLine, so lines from several
// threads stay whole.
std::mutex gLogMutex;
// Guards gStop and the two tick counters; the watchdog lets go of it while a round runs.
std::mutex gRunMutex;
std::condition_variable gRunCv;
std::thread gThread;
pid_t gMainThread = 0;
bool gStop = false;
std::atomic<int64_t> gBeat{0};
std::atomic<const char*> gBusyWhat{nullptr};
// Steady-clock nanoseconds at which the running call began; 0 means that none is running.
std::atomic<int64_t> gBusySince{0};

int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
int64_t WallNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
int64_t (*gSteady)() = SteadyNow;
int64_t (*gWall)() = WallNow;

// Manual rounds for tests: Tick asks for one, the watchdog reports it done.
bool gManual = false;
uint64_t gTicksWanted = 0, gTicksDone = 0;
int gHangReports = 0;

constexpr int64_t kSecond = 1000000000;

pid_t Tid() { return pid_t(syscall(SYS_gettid)); }

std::string Stamp(bool forFileName) {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, forFileName ? "%Y-%m-%d_%H-%M-%S" : "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Opens and closes the log for each line, so a line already written has left the process's buffers
// if the process dies later. With no log path the line is dropped.
void WriteLine(const char* text) {
  std::lock_guard lock(gLogMutex);
  if (gLogPath.empty()) return;
  std::error_code ec;
  const auto size = std::filesystem::file_size(gLogPath, ec);
  // Past 1 MiB the log becomes ".1", replacing the previous one, so one older log is kept. A log
  // that does not exist yet sets `ec` and skips this.
  if (!ec && size > 1048576) std::filesystem::rename(gLogPath, gLogPath + ".1", ec);
  std::FILE* f = std::fopen(gLogPath.c_str(), "a");
  if (!f) return;
  std::fprintf(f, "%s  %s\n", Stamp(false).c_str(), text);
  std::fclose(f);
}

struct SystemNames {
  std::string release = "?";
  std::string machine = "x86_64";
};
SystemNames System() {
  SystemNames names;
  utsname u{};
  if (uname(&u) == 0) {
    names.release = u.release;
    names.machine = u.machine;
  }
  return names;
}

// ---- thread sampling

ThreadRecord stacks[3][48];
int lookCounts[3];

struct Mapping {
  uintptr_t lo, hi;
};
Mapping gMaps[8192];
int gMapCount = 0;

// For sequence 7 the value is 14 while pending, 15 once the handler has claimed it, and 0 when
// there is no request.
std::atomic<uint64_t> gRequest{0};  // sequence << 1; bit 0 set once a handler took it
std::atomic<uint64_t> gAnswered{0};
std::atomic<pid_t> gRequestTid{0};
// A plain pointer, published by the release store to gRequest that follows it; the handler reads
// it only after claiming the request.
ThreadRecord* gTarget = nullptr;
// A function rather than a constant because glibc works out SIGRTMIN at run time.
int SampleSignal() { return SIGRTMIN + 5; }

// Readable and writable mappings, where every stack lies.
void ReadMappings() {
  gMapCount = 0;
  std::FILE* f = std::fopen("/proc/self/maps", "r");
  if (!f) return;
  char line[512];
  while (gMapCount < int(std::size(gMaps)) && std::fgets(line, sizeof line, f)) {
    unsigned long lo = 0, hi = 0;
    char perms[8] = {};
    if (std::sscanf(line, "%lx-%lx %7s", &lo, &hi, perms) != 3) continue;
    if (perms[0] == 'r' && perms[1] == 'w') gMaps[gMapCount++] = {uintptr_t(lo), uintptr_t(hi)};
  }
  std::fclose(f);
}

// Records the interrupted address, then the word at the stack pointer, then the return addresses
// along the frame pointer chain. If no listed mapping holds `sp`, `hi` stays 0, no stack memory is
// read and only `ip` is kept.
void RecordFrames(ThreadRecord& r, uintptr_t ip, uintptr_t sp, uintptr_t fp) {
  uintptr_t lo = 0, hi = 0;
  for (int i = 0; i < gMapCount; ++i)
    if (sp >= gMaps[i].lo && sp < gMaps[i].hi) {
      lo = gMaps[i].lo;
      hi = gMaps[i].hi;
      break;
    }
  int n = 0;
  if (ip) r.frames[n++] = ip;
  // In a function that has not set up its own frame, the word at `sp` can be its return address,
  // which the chain would miss. It may also be plain data, so a report can show one stray entry
  // here.
  uintptr_t spWord = 0;
  if (hi && sp >= lo && sp + 8 <= hi && sp % 8 == 0) {
    spWord = *reinterpret_cast<const uintptr_t*>(sp);
    if (spWord) r.frames[n++] = spWord;
  }
  // A frame is two words, the caller's frame pointer and the return address, hence the 16 bytes
  // that must fit inside the mapping.
  while (hi && n < 64 && fp && fp >= lo && fp + 16 <= hi && fp % 8 == 0) {
    const uintptr_t* frame = reinterpret_cast<const uintptr_t*>(fp);
    const uintptr_t ret = frame[1];
    if (!ret) break;
    // While only `ip` and the stack word are recorded, a return address equal to that word is
    // skipped as a repeat. Later repeats, as in recursion, are kept.
    if (!(n == 2 && ret == spWord)) r.frames[n++] = ret;
    const uintptr_t next = frame[0];
    // The stack grows downwards, so a caller's frame lies higher. Insisting on that ends the walk
    // on a damaged or circular chain.
    if (next <= fp) break;
    fp = next;
  }
  r.frameCount = n;
}

// Runs on the sampled thread. It acts only on a pending request addressed to that thread, and the
// compare-exchange lets it be claimed once; a signal that arrives after its request was withdrawn
// changes nothing.
void OnSample(int, siginfo_t*, void* context) {
  // The interrupted code may be about to read errno from its own failed call.
  const int savedErrno = errno;
  uint64_t request = gRequest.load(std::memory_order_acquire);
  if (request != 0 && (request & 1) == 0 && Tid() == gRequestTid.load(std::memory_order_acquire) &&
      gRequest.compare_exchange_strong(request, request | 1, std::memory_order_acq_rel)) {
    ThreadRecord& r = *gTarget;
    r.frameCount = 0;
#if defined(__x86_64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    RecordFrames(r, uintptr_t(uc->uc_mcontext.gregs[REG_RIP]), uintptr_t(uc->uc_mcontext.gregs[REG_RSP]),
                 uintptr_t(uc->uc_mcontext.gregs[REG_RBP]));
#elif defined(__aarch64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    RecordFrames(r, uintptr_t(uc->uc_mcontext.pc), uintptr_t(uc->uc_mcontext.sp), uintptr_t(uc->uc_mcontext.regs[29]));
#else
    (void)context;
#endif
    // The release store makes the finished record visible to WaitAnswered's acquire load.
    gAnswered.store(request >> 1, std::memory_order_release);
  }
  errno = savedErrno;
}

bool WaitAnswered(uint64_t seq, int milliseconds) {
  for (int i = 0; i < milliseconds; ++i) {
    if (gAnswered.load(std::memory_order_acquire) == seq) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return gAnswered.load(std::memory_order_acquire) == seq;
}

// One look at every thread but the calling one, at most 48 records.
void TakeLook(ThreadRecord* records, int& count) {
  // Keeps rising across looks, so an old answer cannot pass for the answer to a new request.
  static uint64_t sequence = 0;
  count = 0;
  ReadMappings();
  const pid_t self = Tid();
  const pid_t pid = getpid();
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return;
  while (dirent* e = readdir(tasks)) {
    if (count >= 48) break;
    const pid_t tid = pid_t(std::atoi(e->d_name));
    // "." and ".." convert to 0 and are skipped. The calling thread is left out because it is the
    // one waiting for the answers.
    if (tid <= 0 || tid == self) continue;
    ThreadRecord& r = records[count];
    r = ThreadRecord{};
    r.main = tid == gMainThread;
    const std::string commPath = "/proc/self/task/" + std::to_string(tid) + "/comm";
    if (std::FILE* f = std::fopen(commPath.c_str(), "r")) {
      if (std::fgets(r.name, sizeof r.name, f)) r.name[std::strcspn(r.name, "\n")] = 0;
      std::fclose(f);
    }
    const uint64_t seq = ++sequence;
    // The target and thread id must be in place before gRequest is stored, since that store is
    // what lets the handler go ahead.
    gTarget = &r;
    gRequestTid.store(tid, std::memory_order_release);
    gRequest.store(seq << 1, std::memory_order_release);
    if (syscall(SYS_tgkill, pid, tid, SampleSignal()) != 0) {
      gRequest.store(0, std::memory_order_release);
      continue;  // the thread has ended
    }
    bool answered = WaitAnswered(seq, 500);
    if (!answered) {
      uint64_t expected = seq << 1;
      // Withdrawn before the thread took it: skipped. Taken meanwhile: it finishes at once.
      if (!gRequest.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) answered = WaitAnswered(seq, 1000);
    }
    gRequest.store(0, std::memory_order_release);
    // An unanswered thread does not advance the count, so the next thread reuses its record.
    if (answered) ++count;
  }
  closedir(tasks);
}

// SA_SIGINFO gives the handler the context with the registers; SA_RESTART lets many interrupted
// system calls resume instead of failing with EINTR.
void InstallSampler() {
  struct sigaction sa{};
  sa.sa_sigaction = OnSample;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SampleSignal(), &sa, nullptr);
}

void WriteHangReport(double silence) {
  const std::string path = gFolder + "/Dorvish-hang-" + Stamp(true) + ".txt";
  // All three looks are taken before the file is opened. Half a second lies between them, so
  // stacks that stay the same can be told from ones that move.
  for (int look = 0; look < 3; ++look) {
    if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    TakeLook(stacks[look], lookCounts[look]);
  }
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  std::fputs(gHeader.c_str(), f);
  std::fprintf(f, "The app has not answered for %.0f s.\n\n", silence);
  for (int look = 0; look < 3; ++look) {
    std::fprintf(f, "===== look %d of 3 =====\n\n", look + 1);
    for (int i = 0; i < lookCounts[look]; ++i) {
      const ThreadRecord& r = stacks[look][i];
      std::fprintf(f, "Thread %d%s%s%s\n", i, r.main ? " (main)" : "", r.name[0] ? " " : "", r.name);
      for (int j = 0; j < r.frameCount; ++j) {
        const uintptr_t a = r.frames[j];
        Dl_info info{};
        // The offset from the module's base does not depend on where it was loaded: 0x7f0000001234
        // in a module at 0x7f0000000000 prints as + 0x1234.
        if (dladdr(reinterpret_cast<void*>(a), &info) && info.dli_fname) {
          const char* file = std::strrchr(info.dli_fname, '/');
          std::fprintf(f, "  %2d 0x%016llx %s + 0x%llx  %s\n", j, static_cast<unsigned long long>(a),
                       file ? file + 1 : info.dli_fname,
                       static_cast<unsigned long long>(a - reinterpret_cast<uintptr_t>(info.dli_fbase)),
                       info.dli_sname ? info.dli_sname : "?");
        } else {
          std::fprintf(f, "  %2d 0x%016llx ?\n", j, static_cast<unsigned long long>(a));
        }
      }
      std::fputs("\n", f);
    }
  }
  std::fclose(f);
}

// ---- the watchdog

struct WatchState {
  int64_t prevSteady, prevWall, lastStatus, started;
  // Each flag is set when an episode is logged and cleared when it ends, so a long hang does not
  // log a line every round.
  bool hangReported = false, busyReported = false;
};

void CheckOnce(WatchState& s) {
  const int64_t steady = gSteady(), wall = gWall();
  // On Linux the steady clock stands still during suspend while the wall clock moves on. After a
  // minute's sleep the wall difference is about 61 s and the steady one about 1 s, so the larger
  // counts.
  const int64_t paused = std::max(wall - s.prevWall, steady - s.prevSteady);
  if (paused > 5 * kSecond) {
    Log("app was stopped for %lld s (computer asleep?)", static_cast<long long>(paused / kSecond));
    // Otherwise the time the whole process was stopped could count as silence of the main thread.
    gBeat.store(steady);
  }
  const int64_t silence = steady - gBeat.load();
  // A hang starts above 15 s of silence and ends below 2 s; in between, the state stays as it was.
  if (!s.hangReported && silence > 15 * kSecond) {
    // From the sixth hang of a run on, only the log line is written.
    const bool report = gHangReports < 5;
    Log("main thread not answering for %lld s%s", static_cast<long long>(silence / kSecond),
        report ? ", writing a hang report" : "");
    if (report) {
      ++gHangReports;
      if (!gFolder.empty()) WriteHangReport(double(silence) / kSecond);
    }
    s.hangReported = true;
  } else if (s.hangReported && silence < 2 * kSecond) {
    Log("main thread answering again");
    s.hangReported = false;
  }
  if (steady - s.lastStatus >= 600 * kSecond) {
    Log("running for %d min, memory %.0f MB", int((steady - s.started) / (60 * kSecond)), ResidentMiB());
    s.lastStatus = steady;
  }
  const int64_t busySince = gBusySince.load();
  if (busySince != 0) {
    if (!s.busyReported && steady - busySince > 10 * kSecond) {
      const char* what = gBusyWhat.load();
      Log("%s has not returned for %lld s", what ? what : "device call",
          static_cast<long long>((steady - busySince) / kSecond));
      s.busyReported = true;
    }
  } else if (s.busyReported) {
    Log("device call returned");
    s.busyReported = false;
  }
  s.prevSteady = steady;
  s.prevWall = wall;
}

void Run() {
  const int64_t start = gSteady();
  // Every time starts at the present, so the first round sees neither a pause nor a status line
  // due.
  WatchState s{start, gWall(), start, start};
  std::unique_lock lock(gRunMutex);
  for (;;) {
    if (gManual) {
      gRunCv.wait(lock, [] { return gStop || gTicksWanted > gTicksDone; });
    } else {
      gRunCv.wait_for(lock, std::chrono::seconds(1), [] { return gStop; });
    }
    if (gStop) return;
    // A round may sleep and write files for seconds, and Stop and Tick need the mutex meanwhile.
    lock.unlock();
    CheckOnce(s);
    lock.lock();
    if (gManual) {
      ++gTicksDone;
      gRunCv.notify_all();
    }
    // Stop may have set the flag while the mutex was free; its notification found nobody waiting,
    // but the flag remains.
    if (gStop) return;
  }
}

}  // namespace

std::string LogPath() { return gLogPath; }

double ResidentMiB() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  const int n = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  if (n != 2) return 0;
  // The second field of statm counts pages: 25600 pages of 4096 bytes give 100 MiB.
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

void Start(const char* version, const char* buildDate) {
  // Stop joins the thread, so a new Start after it gets past this line.
  if (gThread.joinable()) return;
  gFolder = kelvane_crash::Folder();
  if (!gFolder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(gFolder, ec);
  }
  {
    // A start without a folder logs nowhere, whatever an earlier start in this process had.
    std::lock_guard lock(gLogMutex);
    gLogPath = gFolder.empty() ? std::string() : gFolder + "/Dorvish.log";
  }
  gMainThread = Tid();
  const SystemNames sys = System();
  gHeader = std::string("KV Dorvish ") + version + " (" + buildDate + "), standalone app, Linux " + sys.release + " " +
            sys.machine + "\nPlease send this file to " + kSupportAddress + ".\n\n";
  Log("---- Dorvish %s started, Linux %s %s, memory %.0f MB", version, sys.release.c_str(), sys.machine.c_str(),
      ResidentMiB());
  InstallSampler();
  // Set before the thread exists; left at its initial 0, the beat could look like a very long
  // silence in the first round.
  gBeat.store(gSteady());
  gHangReports = 0;
  {
    std::lock_guard lock(gRunMutex);
    gStop = false;
    gTicksWanted = gTicksDone = 0;
  }
  gThread = std::thread(Run);
}

void Stop() {
  if (!gThread.joinable()) return;
  {
    std::lock_guard lock(gRunMutex);
    // Set under the mutex so that the change cannot fall between the watchdog's check of the flag
    // and its going to sleep.
    gStop = true;
  }
  gRunCv.notify_all();
  // Waits for a round in progress, including a hang report, so the quit line follows whatever the
  // watchdog logs.
  gThread.join();
  Log("---- Dorvish quit");
}

void Log(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  WriteLine(text);
}

void Beat() { gBeat.store(gSteady()); }

// The name is stored before the time, so a watchdog that sees a nonzero time finds a name. There
// is one slot for the process: a second begin replaces the first, and any BusyEnd clears it.
void BusyBegin(const char* what) {
  gBusyWhat.store(what);
  gBusySince.store(gSteady());
}

void BusyEnd() { gBusySince.store(0); }

namespace testing {
void SetClocks(int64_t (*steadyNs)(), int64_t (*wallNs)()) {
  // A null pointer brings back the real clock.
  gSteady = steadyNs ? steadyNs : SteadyNow;
  gWall = wallNs ? wallNs : WallNow;
}
void SetManualTicks(bool manual) { gManual = manual; }
void Tick() {
  std::unique_lock lock(gRunMutex);
  // With no watchdog running, nobody would ever report the round done.
  if (!gThread.joinable()) return;
  // Each caller waits for its own round number, so several callers can wait at once; gStop
  // releases them if the watchdog ends first.
  const uint64_t wanted = ++gTicksWanted;
  gRunCv.notify_all();
  gRunCv.wait(lock, [wanted] { return gTicksDone >= wanted || gStop; });
}
int HangReports() { return gHangReports; }
}  // namespace testing

}  // namespace kelvane_health
