// Test helper: one team member in a process of its own. Syncs its work log with the team
// file as fast as it can, adding an entry every tenth round, and checks every text it
// reads in between. Arguments: team-file path, id prefix, rounds, path for its final log.
// Exit 0 when every read parsed, 1 otherwise, 2 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "horvel/teamfile.h"
#include "horvel/worklog.h"

namespace {

// A whole team-file text: the header, a P line, the log header and complete E lines only.
bool wellFormed(const std::string& text, std::string& why) {
    if (text.rfind("HORVEL-TEAM\t1\nP\t", 0) != 0) {
        why = "header";
        return false;
    }
    if (text.empty() || text.back() != '\n') {
        why = "last line not ended";
        return false;
    }
    size_t pos = 0;
    int line = 0;
    while (pos < text.size()) {
        const size_t lf = text.find('\n', pos);
        const std::string l = text.substr(pos, lf - pos);
        pos = lf + 1;
        ++line;
        if (line <= 2) continue;
        if (line == 3) {
            if (l != "HORVEL-LOG\t1") {
                why = "log header";
                return false;
            }
            continue;
        }
        if (l.rfind("E\t", 0) != 0 || horvel::WorkLog::Split(l.substr(2)).size() != 7) {
            why = "line " + std::to_string(line) + ": " + l;
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::string path = argv[1], prefix = argv[2], out = argv[4];
    const int rounds = std::atoi(argv[3]);
    horvel::WorkLog log;
    log.idPrefix = prefix;
    double now = 1.8e9;
    for (int i = 0; i < 5; ++i) log.AddManual(prefix, now + i * 100, now + i * 100 + 50, "", now);
    int failures = 0;
    for (int r = 0; r < rounds; ++r) {
        if (r % 10 == 0) log.AddManual(prefix, now + 1000 + r, now + 1010 + r, "round " + std::to_string(r), now + r);
        bool changed = false;
        if (!horvel::teamfile::Sync(path, log, "Song", changed)) {
            std::fprintf(stderr, "%s: sync %d failed\n", prefix.c_str(), r);
            ++failures;
        }
        std::string text, why;
        if (!horvel::teamfile::ReadWhole(path, text) || !wellFormed(text, why)) {
            std::fprintf(stderr, "%s: read %d did not parse (%s)\n", prefix.c_str(), r, why.c_str());
            ++failures;
        }
    }
    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) return 2;
    const std::string text = log.Serialize();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return failures ? 1 : 0;
}
