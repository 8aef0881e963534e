// pausanne_probe status [PATH]: reads the app's status file the way the plug-in does (the
// same path, the same safe reading, the same parser with the current wall clock) and prints
// "readable=0|1", the path and every field as key=value, one a line. For tests and checks.
#include "status.h"
#include "controller.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: pausanne_probe status [PATH]\n");
    return 2;
}

// Strings are printed with line breaks and backslashes escaped, so one field stays one line.
std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "status") != 0 || argc > 3) return usage();
    const std::string path = argc == 3 ? argv[2] : pausanne_link::StatusFilePath();
    std::string text;
    const bool readable = pausanne_link::ReadSmallFile(path, text);
    const pausanne_link::AppStatus s =
        readable ? pausanne_link::ParseStatus(text, pausanne_link::WallMs()) : pausanne_link::AppStatus{};
    std::printf("readable=%d\n", readable ? 1 : 0);
    std::printf("path=%s\n", escaped(path).c_str());
    std::printf("running=%d\n", s.running ? 1 : 0);
    std::printf("phase=%s\n", escaped(s.phase).c_str());
    std::printf("idle=%d\n", s.idle ? 1 : 0);
    std::printf("remainingMs=%.17g\n", s.remainingMs);
    std::printf("totalMs=%.17g\n", s.totalMs);
    std::printf("breakRemainingMs=%.17g\n", s.breakRemainingMs);
    std::printf("bypassRemainingMs=%.17g\n", s.bypassRemainingMs);
    std::printf("workMin=%d\n", int(s.workMin));
    std::printf("breakMin=%d\n", int(s.breakMin));
    std::printf("breaksToday=%d\n", int(s.breaksToday));
    std::printf("bypassMin=%d\n", int(s.bypassMin));
    std::printf("lang=%s\n", escaped(s.lang).c_str());
    return 0;
}
