#include "kv/sys.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace kv::sys {

namespace {
// The program as posix_spawnp would find it: a name with a slash as it stands, else the first
// executable file of that name along PATH. Empty when there is none.
std::string findProgram(const std::string& name) {
    auto runnable = [](const std::string& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
    };
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return runnable(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    const std::string dirs = path && *path ? path : "/bin:/usr/bin";
    for (size_t start = 0;;) {
        const size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (dir.empty()) dir = ".";
        if (runnable(dir + "/" + name)) return dir + "/" + name;
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}
}  // namespace

// The program runs in a session of its own under setsid -f, which forks it off and ends at once:
// only setsid is our child, and it is waited for here. A thread that waited for the program
// instead would belong to whatever library called this, a plug-in's module among them, and could
// outlive that module's unload while a browser the program started stays open.
bool spawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    const std::string program = findProgram(argv[0]);
    if (program.empty()) return false;
    std::vector<std::string> words = {"setsid", "-f", program};
    words.insert(words.end(), argv.begin() + 1, argv.end());
    std::vector<char*> args;
    for (auto& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "setsid", nullptr, nullptr, args.data(), environ) != 0) return false;
    int status = 0;
    pid_t waited = 0;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // A host that reaps every child itself may have taken setsid first.
    if (waited < 0) return errno == ECHILD;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool openWithDesktop(const std::string& target) { return spawnDetached({"xdg-open", target}); }

}  // namespace kv::sys
