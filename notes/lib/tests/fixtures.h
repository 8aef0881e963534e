// Small project files made from the byte layouts the readers look for: notes plug-in records,
// Cubase/Nuendo, Logic ProjectData and .logicx packages, Reaper text. Used by the tests, the fuzz
// seeds and the benchmark; nothing here is read from a DAW.
#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace notes_fixtures {

using Bytes = std::string;

// One notes plug-in record as the plug-in writes it (JUCE ValueTree::writeToStream), properties in
// the plug-in's order; empty optional fields are left out as the plug-in does.
struct Record {
    juce::String type = "PARVANE";
    juce::String note, trackName, projectId = "proj-1", hostTrackName, trackColour, projectNote;
    juce::int64 projectNoteTime = 0;
    juce::String albumPath, albumSong;
    bool withVersion = true;
};
Bytes record(const Record& r);
// A legacy "DORODIR" record written byte by byte (no JUCE writer): note and trackName as strings.
Bytes dorodirByHand(const std::string& note, const std::string& trackName);

Bytes base64(const Bytes& bytes, size_t lineLength = 0, const char* lineIndent = "");

struct CubaseTrack {
    std::string className = "MAudioTrackEvent";
    std::string name;      // empty: no readable name string
    std::string note;      // empty: no note buffer
    bool bomAfterName = false;
};
Bytes cubaseProject(const std::vector<CubaseTrack>& tracks, const Bytes& extra = {});

struct LogicText { uint32_t id; std::string rtf; };
struct LogicChannel { uint16_t key; std::string name; };
Bytes logicProjectData(const std::vector<LogicText>& texts, const std::vector<LogicChannel>& channels,
                       const Bytes& extra = {});

// A Reaper project: one track per entry; stateBase64 goes into the track's FX chain.
struct ReaperTrack { std::string name; std::string note; Bytes pluginState; };
Bytes reaperProject(const std::string& projectNote, const std::vector<ReaperTrack>& tracks);

bool writeFile(const juce::File& f, const Bytes& bytes);

// A folder of its own under `parent`, made in one step (mkdtemp): test processes run side by side,
// and a name merely checked to be free can be taken by another before it is made.
juce::File freshDirectory(const juce::File& parent, const char* prefix);

// A folder of the build that several test processes write into, made with its parents where
// missing; true when it is there. JUCE's createDirectory checks first and then fails for the
// process whose mkdir comes second: of two tests making it at once on a fresh build, one stops.
bool sharedDirectory(const juce::File& dir);

// Counts the bytes the calling thread reads (read(2), pread(2), readv(2) and the like) from its
// construction to each bytes(): the task's rchar in /proc/thread-self/io, less the counter's own
// reads of that file. Other threads' reads do not count. available() is false when the kernel
// keeps no such count; bytes() is then -1.
class ThreadReadCounter {
public:
    ThreadReadCounter();
    bool available() const { return start_ >= 0; }
    juce::int64 bytes() const;

private:
    juce::int64 start_ = -1;
    mutable juce::int64 ownReads_ = 0;  // by earlier bytes()
};

// A fresh folder in the temporary directory, removed with everything in it at the end.
struct TempDir {
    juce::File dir;
    explicit TempDir(const char* prefix = "kv-notes");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    juce::File write(const char* path, const Bytes& bytes) const;
};

}  // namespace notes_fixtures
