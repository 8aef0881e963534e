// Album data: the songs of one album with their channel notes, its hidden JSON sidecar, CSV and the
// spreadsheet workbook. Plain values; copies are deep. No function keeps state or throws.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace album {

struct Channel {
    juce::String name;
    juce::Colour colour;  // transparent: no colour
    juce::String note;
};

struct Song {
    juce::String id;  // the project's identifier; songs without one are not kept
    juce::String title;
    juce::int64 time = 0;  // ms since 1970 of the last change; 0 or less: unknown
    juce::String projectNote;
    std::vector<Channel> channels;  // display order
};

struct Data {
    std::vector<Song> songs;  // insertion order; ids unique while added through merge

    const Song* find(const juce::String& id) const;
    bool merge(const Song& song);    // true when the data changed; the newer time wins
    bool merge(const Data& other);
    std::vector<Song> sorted() const;  // natural order of titles, ignoring case, stable
    juce::String toJson() const;
    // An empty album for anything that is not an album sidecar, including nesting deeper than
    // the format has.
    static Data fromJson(const juce::String& json);
};

// "%d.%m. %H:%M" in local time, or empty for 0 or less.
juce::String formatTime(juce::int64 msSince1970);
// The CSV text: ";" separated, every field quoted, CR LF after every line; notes keep their own
// line feeds (see toCrlf).
juce::String makeCsv(const Data& data);
// Every line feed that is not part of a CR LF pair becomes CR LF.
juce::String toCrlf(const juce::String& text);
// ".<name>.parvane" beside the spreadsheet.
juce::File dataFileFor(const juce::File& spreadsheet);
// Writes a hidden temporary file beside target, then renames it over target. On false the target
// is as it was.
bool writeAtomically(const juce::File& target, const void* data, size_t size);
// The workbook (one sheet "Album") as ZIP bytes; now is the date line and the entries' time.
juce::MemoryBlock makeXlsx(const juce::String& title, const Data& data, juce::Time now);

}  // namespace album
