#pragma once
// Test support: an environment variable changed for one scope and put back as it was.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <unistd.h>

namespace kv::test {

class ScopedEnv {
public:
    // Only remembers the variable; the test may set or unset it freely.
    explicit ScopedEnv(std::string name) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
    }
    // Sets it, or with nullopt unsets it.
    ScopedEnv(std::string name, std::optional<std::string> value) : ScopedEnv(std::move(name)) {
        if (value) setenv(name_.c_str(), value->c_str(), 1);
        else unsetenv(name_.c_str());
    }
    ~ScopedEnv() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }
    // The value it had before the scope, if any.
    const std::optional<std::string>& previous() const { return old_; }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A fresh folder in the temporary directory (name plus process id) made HOME, with its "config"
// made XDG_CONFIG_HOME, for one scope; both variables come back and the folder goes at the end.
class TempHome {
public:
    explicit TempHome(const std::string& name)
        : root(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))),
          home_("HOME", root.string()),
          xdg_("XDG_CONFIG_HOME", (root / "config").string()) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
    }
    ~TempHome() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path root;

private:
    ScopedEnv home_, xdg_;
};

}  // namespace kv::test
