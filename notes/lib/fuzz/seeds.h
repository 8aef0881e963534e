// Seeds of the notes fuzz targets, made with the test fixtures' byte layouts.
#pragma once

#include "fixtures.h"
#include "fuzz_support.h"

namespace notes_fuzz {

inline std::string rtf(const std::string& body) { return "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0 " + body + "}"; }

inline notes_fixtures::Bytes fullRecord() {
    notes_fixtures::Record r;
    r.note = "Gitarre doppeln";
    r.trackName = "Git";
    r.hostTrackName = "Host";
    r.trackColour = "1E90FF";
    r.projectNote = "Mix";
    r.projectNoteTime = 1700000000000;
    r.albumPath = "/m/Album.xlsx";
    r.albumSong = "Song";
    return notes_fixtures::record(r);
}

// The name project bytes come with, picked by the first byte so the extension test is fuzzed too.
inline const char* projectNameFor(const uint8_t* data, size_t size) {
    const char* const names[] = {"x.cpr", "x.rpp", "ProjectData", "x.txt"};
    return names[size > 0 ? data[0] % 4 : 0];
}

inline kv::fuzz::Seeds projectSeeds() {
    using namespace notes_fixtures;
    Record legacy;
    legacy.type = "DORODIR";
    legacy.note = "alt";
    return {
        {"record.bin", fullRecord()},
        {"legacy.bin", record(legacy)},
        {"dorodir.bin", dorodirByHand("Notiz", "Bass")},
        {"base64.txt", "x\n  abc\n" + base64(fullRecord(), 64, "  ")},
        {"cubase.cpr", cubaseProject({{"MAudioTrackEvent", "Bass", "Notiz\nzwei", true}, {"MMidiTrackEvent", "", "ohne", false}},
                                     fullRecord())},
        {"logic.bin", logicProjectData({{3, rtf("Bass\\par \\u8364?")}, {9, rtf("Projekt")}}, {{3, "Bass"}, {3, "Bass 2"}})},
        {"reaper.rpp", reaperProject("Projekt", {{"Bass", "Zeile", fullRecord()}, {"Keys", "", {}}})},
    };
}

}  // namespace notes_fuzz
