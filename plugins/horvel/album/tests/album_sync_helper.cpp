// Test helper: one instance in a process of its own that links an album table, writes its
// song once and ends. Arguments: table path, project name, create (0 add, 1 new, 2 new over
// the file at the path, which the user chose to replace), language (1 English, 2 German ...),
// minutes of work in its log. Prints the album message.
// Exit 0 when the album data file then holds its song, 1 otherwise, 2 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "horvel/album.h"
#include "horvel/clock.h"
#include "horvel/i18n.h"
#include "horvel/sync.h"
#include "horvel/worklog.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s TABLE PROJECT CREATE LANGUAGE MINUTES\n", argv[0]);
        return 2;
    }
    const std::string table = argv[1], project = argv[2];
    horvel::i18n::Choose(std::atoi(argv[4]), "");
    horvel::album::Sync sync;
    const int create = std::atoi(argv[3]);
    const int linked = sync.Link(table, create != 0, 0, create == 2);
    if (linked != 0) {
        std::printf("link result %d\n", linked);
        return 1;
    }
    const double now = horvel::clock::Wall();
    horvel::WorkLog log;
    log.idPrefix = project;
    log.AddManual(project, now - 60.0 * std::atof(argv[5]), now, "mixing, \"take 2\"", now);
    horvel::album::SongInput in;
    in.projectName = project;
    in.logText = log.Serialize();
    in.dateFormat = 1;
    sync.Tick(0, in);
    sync.WaitForWorker();
    std::printf("%s\n", sync.Message().c_str());
    horvel::album::Data d;
    if (!horvel::album::ReadAlbum(table, d)) return 1;
    for (const auto& s : d.songs)
        if (s.title == project && s.log == in.logText) return 0;
    return 1;
}
