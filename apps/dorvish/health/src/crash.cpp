// The crash handler: everything it writes is prepared by Install, so the handler itself
// only opens, writes and closes a file and walks the stack with calls that are safe inside
// a signal handler.
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "dorvish/health.h"
#include "dorvish/session.h"
#include "health_internal.h"

namespace kelvane_crash {
namespace {

char gFolder[1024];
char gHeader[512];
alignas(16) char altStack[65536];

void Put(int fd, const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    const ssize_t w = write(fd, text, n);
    if (w <= 0) return;
    text += w;
    n -= size_t(w);
  }
}

// Digits of `value` in `base`, lower case, no leading zeros, into `out` (at least 24 bytes).
void Digits(unsigned long long value, unsigned base, char* out) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0);
  for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  out[n] = 0;
}

const char* SignalText(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGABRT: return "SIGABRT (abort)";
    default: return "signal";
  }
}

void OnSignal(int sig, siginfo_t* info, void*) {
  char path[1100];
  char number[24];
  Digits(static_cast<unsigned long long>(time(nullptr)), 10, number);
  path[0] = 0;
  std::strcat(path, gFolder);
  std::strcat(path, "/Dorvish-crash-");
  std::strcat(path, number);
  std::strcat(path, ".txt");
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    Put(fd, gHeader);
    Put(fd, SignalText(sig));
    Put(fd, "\naddress: 0x");
    Digits(info ? reinterpret_cast<unsigned long long>(info->si_addr) : 0, 16, number);
    Put(fd, number);
    Put(fd, "\n\ncall stack:\n");
    void* frames[96];
    const int n = backtrace(frames, 96);
    backtrace_symbols_fd(frames, n, fd);
    close(fd);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

std::string Folder() {
  const std::string colours = spectrum_ui::DefaultColourFile();
  if (colours.empty()) return {};
  return std::filesystem::path(colours).parent_path().string() + "/Crash Reports";
}

void Install(const char* version, const char* buildDate) {
  const std::string folder = Folder();
  if (folder.empty() || folder.size() >= sizeof gFolder) return;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::memcpy(gFolder, folder.c_str(), folder.size() + 1);
  utsname u{};
  const char* machine = uname(&u) == 0 ? u.machine : "x86_64";
  std::snprintf(gHeader, sizeof gHeader, "KV Dorvish %s (%s), standalone app, %s %s\nPlease send this file to %s.\n\n",
                version, buildDate, "Linux", machine, kelvane_health::kSupportAddress);
  // The first backtrace loads the unwinder; inside the handler it must not have to.
  void* warm[4];
  backtrace(warm, 4);
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa{};
  sa.sa_sigaction = OnSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &sa, nullptr);
}

}  // namespace kelvane_crash
