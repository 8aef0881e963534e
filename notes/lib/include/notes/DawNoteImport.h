// Reading notes out of saved DAW projects: the notes plug-in's state records in any bytes, and the
// track and project notes of Cubase/Nuendo, Logic and Reaper. Plain values; no shared state.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dawnotes {

// One notes plug-in record found in project bytes.
struct LegacyState {
    juce::String trackName;  // "trackName", else "hostTrackName", else a Reaper track's NAME
    juce::String note;
    juce::String projectNote;
    juce::int64 projectNoteTime = 0;  // ms since 1970; 0 when absent or not a number
    juce::String projectId;
    juce::String albumPath;
    juce::String albumSong;
    bool legacy = false;  // type "DORODIR" rather than "PARVANE"
    juce::Colour colour;  // opaque from a 6-digit "trackColour", else transparent black
};

// Text from outside bytes: JUCE's UTF-8 conversion keeps a broken sequence broken, and walking
// such a string runs past its end, so every sequence that is not well-formed UTF-8 becomes
// U+FFFD first. Use it wherever file bytes become text.
juce::String textFromBytes(const void* data, size_t size);
// The same for a string that may already hold such bytes (one read by JUCE's own readers).
juce::String wellFormedText(const juce::String& text);

// Every record in the bytes, raw ones first, then those inside base64 runs; blanks and repeats
// dropped. includeCurrent=false accepts only the legacy type. Never fails.
std::vector<LegacyState> findLegacyStates(const void* data, size_t size, bool includeCurrent);

// The bounded walk that guards JUCE's value-tree reader: true when the binary value tree at data
// nests no deeper than 32 and every property, child, array and blob count fits the bytes that are
// left. A tree cut off by the end of the bytes passes as far as it goes.
bool valueTreeLooksSafe(const void* data, size_t size);

// Logic's RTF notes as plain text (trimmed). Never fails.
juce::String rtfToPlainText(const juce::String& rtf);

struct TrackNote {
    juce::String name;  // may be empty
    juce::String note;
};

struct ProjectReport {
    struct Row {
        juce::String name;
        juce::String note;       // as stored, untrimmed
        bool fromPlugin = false;
        juce::Colour colour;     // the record's colour for plug-in rows, transparent for DAW rows
    };
    bool ok = false;             // false only when the file could not be read
    bool tooLarge = false;       // the file is over kMaxProjectBytes and was not read
    juce::String daw;            // "Cubase", "Logic", "Reaper" or empty
    juce::String error;          // German text when !ok
    juce::String projectNote;    // newest project note of the plug-in's records
    juce::String dawProjectNote; // Logic and Reaper only
    juce::String albumSong;
    std::vector<Row> rows;       // DAW rows first, then the plug-in's
};

// The error text of an unreadable project.
extern const char* const kUnreadableText;

// Larger than any saved project: a file over this is refused before a byte of it is read, since
// projects are read whole into memory.
constexpr juce::int64 kMaxProjectBytes = juce::int64(1) << 30;
// The error text of a file over kMaxProjectBytes.
extern const char* const kTooLargeText;

enum class ProjectBytes { read, unreadable, tooLarge };
// The whole file (a .logicx package's newest ProjectData), at most kMaxProjectBytes of it.
ProjectBytes loadProjectBytes(const juce::File& file, juce::MemoryBlock& into);

// Reads a project file or a .logicx package; the whole file is loaded once.
ProjectReport readProjectFile(const juce::File& file);
// The same on bytes already loaded; path is only used for its extension (Reaper detection).
ProjectReport readProjectBytes(const void* data, size_t size, const juce::String& path);

bool looksLikeCubaseProject(const void* data, size_t size);
bool looksLikeLogicProjectData(const void* data, size_t size);
bool looksLikeReaperProject(const void* data, size_t size, const juce::String& path);

std::vector<TrackNote> readCubaseNotes(const void* data, size_t size);
std::vector<TrackNote> readLogicNotes(const void* data, size_t size, juce::String* projectNote = nullptr);
std::vector<TrackNote> readReaperNotes(const juce::String& text, juce::String* projectNote = nullptr);

// The ProjectData of a .logicx package (the newest of its Alternatives), or the file itself.
juce::File findLogicProjectData(const juce::File& file);

}  // namespace dawnotes
