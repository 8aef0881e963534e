/*
 * Runs outside programs through the shell and trades audio with them as headerless files of
 * interleaved samples. A test makes a Scratch, writes its inputs into that folder, calls run or
 * harness, and reads the results back while the object lives, because its destructor deletes the
 * folder. Each run reuses the same two capture files, so runs in one Scratch must follow one
 * another.
 */
#pragma once
// What the interop tests share: a scratch folder that runs programs with their output caught,
// and raw interleaved sample files as the harness reads and writes them.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace interop_test {

namespace fs = std::filesystem;

inline const fs::path kTestPlugins = fs::path(KV_BINARY_DIR) / "testplugins";
inline const fs::path kHarness = kTestPlugins / "bin" / "juce-vst3-harness";

// Within single quotes the shell treats only the quote itself as special, so each one closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Result {
    int code = -1;
    std::string out, err;
};

class Scratch {
public:
    Scratch() {
        std::string templ = (fs::temp_directory_path() / "interop-XXXXXX").string();
        // mkdtemp fills in the X characters in place, hence the writable string.
        dir_ = mkdtemp(templ.data());
    }
    ~Scratch() { fs::remove_all(dir_); }
    // A copy would delete the same folder a second time, under the other owner.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    fs::path operator/(const std::string& name) const { return dir_ / name; }

    // Runs program with args; standard output and error are caught in the folder.
    Result run(const fs::path& program, const std::vector<std::string>& args) const {
        std::string cmd = quoted(program.string());
        for (const auto& a : args) cmd += " " + quoted(a);
        cmd += " >" + quoted((dir_ / "stdout").string()) + " 2>" + quoted((dir_ / "stderr").string());
        Result r;
        const int status = std::system(cmd.c_str());
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(dir_ / "stdout");
        r.err = slurp(dir_ / "stderr");
        return r;
    }
    Result harness(const std::vector<std::string>& args) const { return run(kHarness, args); }

    // A file that cannot be opened reads as an empty string.
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    fs::path dir_;
};

// Channels come first in s; the frame count is that of s[0], so s needs a channel and none may be
// shorter.
template <typename T>
void writeRaw(const fs::path& p, const std::vector<std::vector<double>>& s) {
    std::ofstream out(p, std::ios::binary);
    for (size_t i = 0; i < s[0].size(); ++i)
        for (const auto& c : s) {
            const T v = T(c[i]);
            out.write(reinterpret_cast<const char*>(&v), sizeof v);
        }
}

template <typename T>
std::vector<std::vector<double>> readRaw(const fs::path& p, size_t channels) {
    const std::string bytes = Scratch::slurp(p);
    // Rounds down: 27 bytes of two-channel float make 3 frames, and the last 3 bytes are dropped.
    const size_t frames = bytes.size() / sizeof(T) / channels;
    std::vector<std::vector<double>> s(channels, std::vector<double>(frames));
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels; ++c) {
            T v;
            std::memcpy(&v, bytes.data() + (i * channels + c) * sizeof(T), sizeof v);
            s[c][i] = double(v);
        }
    return s;
}

}  // namespace interop_test
