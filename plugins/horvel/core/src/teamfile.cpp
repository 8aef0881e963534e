// The team file: text form, two-way sync and the atomic writer.
#include "horvel/teamfile.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "kv/sys.h"

namespace horvel::teamfile {

namespace {
// A shared log is read, merged both ways and written back only when the file is behind. Sync
// drives this: ReadWhole and the magic word tell whether the file can be merged, Check decides
// whether anything else may be replaced, and Build makes the new text for WriteAtomic. The file's
// entries enter the log before the write, so the new text holds both sides.
constexpr std::string_view kMagic = "HORVEL-TEAM";

bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }
}  // namespace

bool ReadWhole(const std::string& path, std::string& text) {
    text.clear();
    if (path.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[8192];
    bool ok = true;
    for (;;) {
        const size_t n = std::fread(buf, 1, sizeof buf, f);
        text.append(buf, n);
        // A short read means end of file or an error, and ferror tells which. After an error the
        // text may hold the part read so far.
        if (n < sizeof buf) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    return ok;
}

Target Check(const std::string& path) {
    struct stat st {};
    // Only a missing path counts as free to create; other errors, such as a folder without access,
    // leave its content unknown.
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? Target::Writable : Target::Unreadable;
    if (!S_ISREG(st.st_mode)) return Target::Foreign;
    if (st.st_size == 0) return Target::Writable;
    std::string text;
    if (!ReadWhole(path, text)) return Target::Unreadable;
    if (text.empty() || startsWith(text, kMagic)) return Target::Writable;
    return Target::Foreign;
}

std::string Build(const WorkLog& log, const std::string& projectName) {
    std::string name = projectName;
    // A tab or line break in the name would break the one-line "P" record.
    for (char& c : name)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    // ProjectOf looks for the line break in front of "P", and Deserialize skips both header lines,
    // so the whole file can be passed to it.
    return "HORVEL-TEAM\t1\nP\t" + name + "\n" + log.Serialize();
}

std::string ProjectOf(std::string_view text) {
    const size_t at = text.find("\nP\t");
    if (at == std::string_view::npos) return "";
    const size_t from = at + 3;
    const size_t lf = text.find('\n', from);
    return std::string(text.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from));
}

bool WriteAtomic(const std::string& path, std::string_view text) {
    if (path.empty()) return false;
    std::string error;
    return kv::sys::writeFileAtomically(path, text, error);
}

bool Sync(const std::string& path, WorkLog& log, const std::string& projectName, bool& changed) {
    changed = false;
    std::string text;
    const bool read = ReadWhole(path, text);
    if (read && startsWith(text, kMagic)) {
        WorkLog fromFile;
        fromFile.Deserialize(text);
        changed = log.Merge(fromFile);
        WorkLog check;
        check.Deserialize(text);
        // Merging the log into a second copy of the file's entries shows whether the file lacks
        // anything. If not, and the name matches, the file is left untouched.
        if (!check.Merge(log) && ProjectOf(text) == projectName) return true;
    } else if (Check(path) != Target::Writable) {
        return false;
    }
    // Reached when the file is behind, absent or empty. If the write fails, the log keeps what it
    // took from the file and changed stays as set.
    return WriteAtomic(path, Build(log, projectName));
}

}  // namespace horvel::teamfile
