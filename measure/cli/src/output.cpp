// What the subcommands share: option reading, numbers, settings and report output.
#include "cli.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "kelvane/translate.h"
#include "kv/sys.h"

namespace kelvane::cli {

bool has(const Args& args, const std::string& option) { return args.options.count(option) > 0; }

std::string first(const Args& args, const std::string& option) {
    // find() may return any of several equal keys; the first one given starts the equal range.
    auto it = args.options.lower_bound(option);
    return it == args.options.end() || it->first != option ? std::string() : it->second;
}

std::vector<std::string> all(const Args& args, const std::string& option) {
    std::vector<std::string> values;
    auto [from, to] = args.options.equal_range(option);
    for (auto it = from; it != to; ++it) values.push_back(it->second);
    return values;
}

namespace {

const char* skipSpace(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')) ++p;
    return p;
}

}  // namespace

double parseNumber(const std::string& option, const std::string& text) {
    const char* end = text.data() + text.size();
    const char* p = skipSpace(text.data(), end);
    // from_chars takes no plus sign; a lone "+" before a digit or point is harmless to skip.
    if (p + 1 < end && *p == '+' && ((p[1] >= '0' && p[1] <= '9') || p[1] == '.')) ++p;
    double value = 0;
    auto [next, ec] = std::from_chars(p, end, value);
    if (ec == std::errc::invalid_argument)
        throw std::invalid_argument(option + " expects a number, not \"" + text + "\"");
    if (ec == std::errc::result_out_of_range)
        throw std::out_of_range(option + " value is out of range: \"" + text + "\"");
    return value;
}

std::uint32_t parseParameterId(const std::string& text) {
    const char* end = text.data() + text.size();
    const char* p = skipSpace(text.data(), end);
    std::uint32_t id = 0;
    auto [next, ec] = std::from_chars(p, end, id);
    // Trailing characters are ignored like those of every other number; a sign is not a digit.
    if (ec != std::errc())
        throw std::out_of_range("--set expects a parameter id from 0 to 4294967295, not \"" + text + "\"");
    return id;
}

Config config(const Args& args) {
    Config c;
    if (has(args, "--level")) c.levelDbfs = parseNumber("--level", first(args, "--level"));
    if (has(args, "--frequency")) c.frequency = parseNumber("--frequency", first(args, "--frequency"));
    if (has(args, "--reverb-seconds"))
        c.reverbSeconds = parseNumber("--reverb-seconds", first(args, "--reverb-seconds"));
    c.validate();
    return c;
}

Metadata configMeta(const Config& c) {
    return {
        {"Sample rate", std::to_string(static_cast<long long>(c.sampleRate)) + " Hz"},
        {"Block size", std::to_string(c.blockSize)},
        {"Input level", detail::fmt(c.levelDbfs, 1) + " dBFS peak"},
        {"FFT size", std::to_string(c.fftSize)},
        {"Excitation", "mono, identical on every input channel; output channel 1 analysed"},
    };
}

bool putStdout(std::string_view data) {
    errno = 0;
    const std::size_t written = std::fwrite(data.data(), 1, data.size(), stdout);
    if (std::fflush(stdout) == 0 && written == data.size() && !std::ferror(stdout)) return true;
    const int code = errno;
    std::fprintf(stderr, "Cannot write standard output%s%s\n", code ? ": " : "", code ? std::strerror(code) : "");
    return false;
}

namespace {

// Opens the file for writing, truncating it, and writes it whole or reports why not.
int writeInPlace(const std::string& path, const std::string& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "Cannot open %s\n", path.c_str());
        return 1;
    }
    errno = 0;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size() && std::fflush(f) == 0;
    const int code = errno;
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "Cannot write %s: %s\n", path.c_str(), std::strerror(code ? code : errno));
        return 1;
    }
    return 0;
}

// Writes the whole report file or reports why not. A regular file (or a new one) is replaced
// through a temporary file, so a failed write leaves the old file as it was; a device or pipe
// named as the output is written in place, never replaced.
int writeFile(const std::string& path, const std::string& data) {
    struct stat st {};
    const bool exists = !path.empty() && ::stat(path.c_str(), &st) == 0;
    if (path.empty() || (exists && S_ISDIR(st.st_mode))) {
        std::fprintf(stderr, "Cannot open %s\n", path.c_str());
        return 1;
    }
    if (exists && !S_ISREG(st.st_mode)) return writeInPlace(path, data);
    // Replace what a symbolic link points at, not the link itself.
    std::string target = path;
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        auto resolved = std::filesystem::weakly_canonical(path, ec);
        if (!ec) target = resolved.string();
    }
    // Replacing goes through the folder, which would get past a file the user made read-only.
    if (exists && ::access(target.c_str(), W_OK) != 0) {
        std::fprintf(stderr, "Cannot open %s\n", path.c_str());
        return 1;
    }
    std::string error;
    if (kv::sys::writeFileAtomically(target, data, error)) return 0;
    // No temporary file could be made in the folder: the file cannot be opened for writing.
    if (error.rfind("Cannot create", 0) == 0) {
        // A writable file in a folder that takes no new files is still written, in place.
        if (exists) return writeInPlace(path, data);
        std::fprintf(stderr, "Cannot open %s\n", path.c_str());
        return 1;
    }
    // Named as typed, like every other message about this file; a failed rename is a write
    // that did not happen either.
    const std::size_t reason = error.find(target + ": ");
    std::fprintf(stderr, "Cannot write %s: %s\n", path.c_str(),
                 reason == std::string::npos ? error.c_str() : error.c_str() + reason + target.size() + 2);
    return 1;
}

}  // namespace

int writeReport(const Args& args, const Report& report, Metadata meta) {
    Lang lang = Lang::English;
    if (has(args, "--lang") && !parseLang(first(args, "--lang"), lang))
        throw std::runtime_error("--lang expects en, de, fr, it or es");
    meta.insert(meta.begin(), {"Tool", std::string(kProduct) + " " + kVersion});

    // The whole file is made first, so that nothing is written unless all of it can be.
    std::ostringstream csv;
    writeCsv(csv, report, meta, lang);
    if (!csv) throw std::runtime_error("Cannot format the report");
    const std::string data = csv.str();

    if (has(args, "--out")) {
        if (int code = writeFile(first(args, "--out"), data)) return code;
    } else if (!putStdout(data)) {
        return 1;
    }
    for (const Note& note : report.notes) std::fprintf(stderr, "%s\n", formatNote(note, lang).c_str());
    return 0;
}

}  // namespace kelvane::cli
