// Child program of the host tests.
//   probe paths  -> executableDirectory, defaultHelperPath, bundleResource("x.ttf"), one a line
//   probe fds    -> the descriptors this process holds, one a line
//   probe scan-module <path> -> the scan answer for one module, as strakel-cli gives it
#include "kelvane/host/modules.h"
#include "kelvane/host/scan.h"
#include "kelvane/host/system.h"
#include "sk_sys/system.h"

#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "paths") {
        std::printf("%s\n%s\n%s\n", kelvane::host::executableDirectory().c_str(),
                    kelvane::host::defaultHelperPath().c_str(), sk_sys::bundleResource("x.ttf").c_str());
        return 0;
    }
    if (mode == "fds") {
        DIR* dir = opendir("/proc/self/fd");
        if (!dir) return 3;
        int own = dirfd(dir);
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            if (std::atoi(e->d_name) == own) continue;
            std::printf("%s\n", e->d_name);
        }
        closedir(dir);
        return 0;
    }
    if (mode == "scan-module" && argc == 3) {
        std::string error;
        auto classes = kelvane::host::listClasses(argv[2], error);
        std::fputs(kelvane::host::encodeScanResult(classes, classes.empty() ? error : std::string()).c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }
    return 2;
}
