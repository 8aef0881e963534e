/*
 * Works out where settings, user folders, temporary files and bundled resources live, using the
 * environment, the account record, the user-dirs file and /proc. Settings paths build up in
 * layers: homeFolder applies the caller's HomeRule, configBase derives the config folder from that
 * home or from XDG_CONFIG_HOME, and productFolder appends the vendor and product names. An empty
 * string means "no answer" and travels up through those layers. The functions only compute paths;
 * none of them creates a folder.
 */
#include "kv/sys.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kv::sys {

namespace {
// Unset and empty look the same here; code that must tell them apart calls getenv itself.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string accountHome() {
    struct passwd pw {};
    struct passwd* result = nullptr;
    char buf[4096];
    // A missing record is reported as success with a null result, so both are tested. pw_dir
    // points into buf, and the conversion to std::string copies it before buf goes away.
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return {};
}
}  // namespace

std::string homeFolder(HomeRule rule) {
    const char* home = std::getenv("HOME");
    if (rule == HomeRule::EnvOnly) return home ? std::string(home) : std::string();
    if (rule == HomeRule::AccountThenEnv) {
        std::string account = accountHome();
        if (!account.empty()) return account;
        return home ? std::string(home) : std::string();
    }
    // This rule treats an empty HOME as absent and moves on to the account record.
    if (home && *home) return home;
    return accountHome();
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    size_t start = 0;
    while (start < name.size() && name[start] == '/') ++start;
    // An empty folder yields a relative path: "" and "x" give "x", not "/x".
    if (out.empty()) return std::string(name.substr(start));
    if (out != "/") out += '/';
    out += name.substr(start);
    return out;
}

std::string configBase(HomeRule rule) {
    std::string home = homeFolder(rule);
    // Under EnvOnly a set-but-empty HOME still counts as set (the caller's rule decides);
    // AccountThenEnv always has a base, "/.config" when no home is found.
    bool haveHome = rule == HomeRule::EnvOnly           ? std::getenv("HOME") != nullptr
                    : rule == HomeRule::AccountThenEnv ? true
                                                       : !home.empty();
    if (!haveHome) return {};
    std::string xdg = env("XDG_CONFIG_HOME");
    // A relative value is ignored. A trailing slash may remain, which joinPath trims later.
    if (!xdg.empty() && xdg.front() == '/') return xdg;
    // joinPath would turn an empty home into the relative ".config", so the root form is returned
    // explicitly.
    if (rule == HomeRule::AccountThenEnv && home.empty()) return "/.config";
    return joinPath(home, ".config");
}

std::string productFolder(std::string_view product, HomeRule rule) {
    std::string base = configBase(rule);
    if (base.empty()) return {};
    return joinPath(joinPath(base, "Kelvane Audio"), product);
}

std::string userDirectory(std::string_view key, std::string_view fallback) {
    std::string home = homeFolder(HomeRule::EnvThenAccount);
    if (home.empty()) return {};
    std::string dirsFile = joinPath(configBase(HomeRule::EnvThenAccount), "user-dirs.dirs");
    std::ifstream in(dirsFile);
    std::string line, wanted = "XDG_" + std::string(key) + "_DIR=";
    while (std::getline(in, line)) {
        // The name must start the line, so commented-out entries do not match.
        if (line.rfind(wanted, 0) != 0) continue;
        std::string value = line.substr(wanted.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // Drops the five characters of "$HOME": with home "/h/u", "$HOME/Musik" becomes
        // "/h/u/Musik".
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        // A relative or empty value does not end the search; a later line for the same key may
        // still answer.
        if (!value.empty() && value.front() == '/') return value;
    }
    return joinPath(home, fallback);
}

std::string tempPath(std::string_view name) {
    std::string dir = env("TMPDIR");
    if (dir.empty()) dir = "/tmp";
    return joinPath(dir, name);
}

std::string executableDirectory() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    fs::path canon = fs::weakly_canonical(exe, ec);
    if (ec) canon = exe;
    return canon.parent_path().string();
}

std::string resourcesDirectory() {
    std::string dir = executableDirectory();
    if (dir.empty()) return {};
    // The folder is a sibling of the executable's own: "/opt/app/bin/tool" gives
    // "/opt/app/Resources".
    return (fs::path(dir).parent_path() / "Resources").string();
}

std::string moduleResourcesDirectory(const void* address) {
    Dl_info info{};
    // Unlike most C calls, dladdr returns zero on failure.
    if (!address || !dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
    std::error_code ec;
    fs::path file = fs::weakly_canonical(fs::path(info.dli_fname), ec);
    if (ec) file = info.dli_fname;
    return (file.parent_path().parent_path() / "Resources").string();
}

}  // namespace kv::sys
