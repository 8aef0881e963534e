// One of the two processes of the shared-album test: writes its own song and the song both
// processes share, ROUNDS times each, through the synchroniser's write.
//   parvane-album-writer TABLE OWN_ID SHARED_TIME0 ROUNDS
#include "AlbumSync.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: parvane-album-writer TABLE OWN_ID SHARED_TIME0 ROUNDS\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String table = juce::String::fromUTF8(argv[1]), own = argv[2];
    const juce::int64 shared0 = juce::String(argv[3]).getLargeIntValue();
    const int rounds = juce::String(argv[4]).getIntValue();
    album::Sync sync;
    int failures = 0;
    for (int i = 1; i <= rounds; ++i) {
        album::Song mine{own, "Song " + own, i, "", {{"Kanal", juce::Colour(), "Runde " + juce::String(i)}}};
        album::Song both{"shared", "Gemeinsam von " + own, shared0 + i, "", {}};
        failures += sync.writeAlbum(table, mine) ? 0 : 1;
        failures += sync.writeAlbum(table, both) ? 0 : 1;
    }
    std::printf("%d writes failed\n", failures);
    return failures == 0 ? 0 : 1;
}
