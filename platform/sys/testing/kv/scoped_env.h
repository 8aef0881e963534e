#pragma once
// Test support: an environment variable changed for one scope and put back as it was.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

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

}  // namespace kv::test
