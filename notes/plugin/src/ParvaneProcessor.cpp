/*
 * Keeps one instance's note, names and project id, saves them into the host's project and reads
 * them back. An instance enters the shared registry on construction and leaves it on destruction.
 * Saving and loading also carry the project note, held by the registry, and the album link and
 * copy, held by the shared album synchroniser. stateLock guards the instance's own fields and is
 * released before the registry, the synchroniser or the host is called. Edits end in a change
 * message from the registry.
 */
#include "ParvaneProcessor.h"

#include "ParvaneEditor.h"

#include "notes/DawNoteImport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A saved property as text. JUCE turns a double into text through an int cast, which a NaN
// (possible in a crafted state) makes undefined: such a value reads as no text.
juce::String textOf(const juce::var& value) {
    if (value.isDouble() && std::isnan(static_cast<double>(value)))
        return {};
    return value.toString();
}

// Leading white space, an optional sign, then the leading digits; 0 when there are none.
int64_t leadingInteger(const juce::String& text) {
    auto p = text.getCharPointer();
    while (!p.isEmpty() && juce::CharacterFunctions::isWhitespace(*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    int64_t value = 0;
    for (; juce::CharacterFunctions::isDigit(*p); ++p) {
        const int digit = static_cast<int>(*p - '0');
        // The limit of value * 10 + digit, rearranged so that the test itself cannot overflow.
        // With 922337203685477580 read so far, a 7 still fits and gives the int64 maximum, while
        // an 8 ends the loop and leaves the value as it was.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10)
            break;  // saturate rather than wrap on absurd input
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Reads exactly four characters and gives eight upper-case hex digits: "BrHo" becomes 4272486F.
// The unsigned cast keeps bytes above 0x7F from turning negative.
juce::String hexCode(const char* code) {
    juce::String s;
    for (int i = 0; i < 4; ++i)
        s << juce::String::toHexString(static_cast<unsigned char>(code[i])).paddedLeft('0', 2).toUpperCase();
    return s;
}

}  // namespace

// 16 fixed digits and twice 8 from the codes make the 32 hex digits of a 16-byte class id.
juce::StringArray ParvaneProcessor::Vst3Extensions::getCompatibleClasses() const {
    return {"ABCDEF019182FAEB" + hexCode("BrHo") + hexCode("Prvn")};
}

ParvaneProcessor::ParvaneProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      instanceKey(juce::Uuid().toString()) {
    // Assigned before add, so the registry does not meet this instance without its project id set.
    projectId = NoteRegistry::get().projectIdForNewInstance();
    NoteRegistry::get().add(this);
}

ParvaneProcessor::~ParvaneProcessor() { NoteRegistry::get().remove(this); }

juce::AudioProcessorEditor* ParvaneProcessor::createEditor() {
    // The project whose window opens becomes the current one before the editor is built.
    NoteRegistry::get().setCurrentProjectId(getProjectId());
    return new ParvaneEditor(*this);
}

const juce::String ParvaneProcessor::getProgramName(int) {
    juce::String text;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        text = note;
    }
    // Trimming comes before the cut at the line end, so a note starting with blank lines still
    // yields its first written line, at most 40 characters of it.
    text = text.trim();
    if (text.isEmpty())
        return "(leer)";
    return text.upToFirstOccurrenceOf("\n", false, false).substring(0, 40);
}

void ParvaneProcessor::getStateInformation(juce::MemoryBlock& destData) {
    juce::ValueTree tree("PARVANE");
    juce::String id;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        tree.setProperty("version", 1, nullptr);
        tree.setProperty("note", note, nullptr);
        tree.setProperty("trackName", trackName, nullptr);
        tree.setProperty("projectId", projectId, nullptr);
        if (hostTrackName.isNotEmpty())
            tree.setProperty("hostTrackName", hostTrackName, nullptr);
        // Alpha 0 is the initial value and stands for no colour; the text form leaves alpha out.
        if (trackColour.getAlpha() != 0)
            tree.setProperty("trackColour", trackColour.toDisplayString(false), nullptr);
        id = projectId;
    }
    auto& registry = NoteRegistry::get();
    const int64_t time = registry.projectNoteTime(id);
    // The time alone decides: a project note that is empty but has a time is saved too.
    if (time > 0) {
        tree.setProperty("projectNote", registry.getProjectNote(id), nullptr);
        tree.setProperty("projectNoteTime", juce::String(time), nullptr);
    }
    // The synchroniser's lock is taken with neither the registry's nor the state lock held.
    const auto link = albumSync->getLink(id);
    if (link.path.isNotEmpty()) {
        tree.setProperty("albumPath", link.path, nullptr);
        tree.setProperty("albumSong", link.song, nullptr);
        tree.setProperty("albumTime", juce::String(link.time), nullptr);
        // Of all instances of the project, the one with the smallest key stores the album copy.
        const auto entries = registry.snapshot();
        // Equal keys pass, so this instance's own entry does not rule it out. With keys starting
        // 1a, 3b and f0 in one project, only 1a writes the copy.
        const bool writer = std::all_of(entries.begin(), entries.end(), [&](const auto& e) {
            return e.projectId != id || e.key.compare(instanceKey) >= 0;
        });
        if (writer) {
            const auto copy = albumSync->cachedAlbum(link.path);
            if (!copy.songs.empty())
                if (const auto json = copy.toJson(); json.isNotEmpty())
                    tree.setProperty("albumCopy", json, nullptr);
        }
    } else if (link.time > 0) {
        // A time without a path is saved on its own; loading passes it to restoreLink with an
        // empty path.
        tree.setProperty("albumTime", juce::String(link.time), nullptr);
    }
    // false replaces what destData held instead of appending to it.
    juce::MemoryOutputStream out(destData, false);
    tree.writeToStream(out);
}

void ParvaneProcessor::setStateInformation(const void* data, int sizeInBytes) {
    if (data == nullptr || sizeInBytes <= 0)
        return;
    // A saved project is outside input: the bounded walk comes before JUCE's reader.
    if (!dawnotes::valueTreeLooksSafe(data, static_cast<size_t>(sizeInBytes)))
        return;
    juce::MemoryInputStream in(data, static_cast<size_t>(sizeInBytes), false);
    const juce::ValueTree tree = juce::ValueTree::readFromStream(in);
    // Up to here nothing has been changed, so a refused state leaves the instance as it was.
    if (!tree.isValid() || !(tree.hasType("PARVANE") || tree.hasType("DORODIR")))
        return;
    juce::String id;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        note = textOf(tree.getProperty("note"));
        trackName = textOf(tree.getProperty("trackName"));
        // A record without a project id keeps the one given at construction, whereas a missing
        // note or track name becomes empty text.
        const juce::String saved = textOf(tree.getProperty("projectId"));
        if (saved.isNotEmpty())
            projectId = saved;
        id = projectId;
    }
    auto& registry = NoteRegistry::get();
    // A missing or unreadable time reads as 0 and skips the restore.
    const int64_t noteTime = leadingInteger(textOf(tree.getProperty("projectNoteTime")));
    if (noteTime > 0 && id.isNotEmpty())
        registry.restoreProjectNote(id, textOf(tree.getProperty("projectNote")), noteTime);
    const juce::String albumPath = textOf(tree.getProperty("albumPath"));
    const juce::String albumCopy = textOf(tree.getProperty("albumCopy"));
    if (albumPath.isNotEmpty() && albumCopy.isNotEmpty())
        albumSync->mergeAlbumCopy(albumPath, album::Data::fromJson(albumCopy));  // guarded parser
    const int64_t albumTime = leadingInteger(textOf(tree.getProperty("albumTime")));
    if (albumTime > 0 && id.isNotEmpty())
        albumSync->restoreLink(id, albumPath, textOf(tree.getProperty("albumSong")), albumTime);
    registry.setCurrentProjectId(id);
    // Sent directly rather than through stateChanged, which would report a change to the host that
    // has just supplied this state.
    registry.changes.sendChangeMessage();
}

void ParvaneProcessor::updateTrackProperties(const TrackProperties& properties) {
    {
        std::lock_guard<std::mutex> guard(stateLock);
        hostTrackName = properties.name;
        trackColour = properties.colour;
    }
    NoteRegistry::get().changes.sendChangeMessage();
}

// Input and output must match because processBlock leaves the buffer alone: stereo to stereo
// passes, mono to stereo is refused.
bool ParvaneProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const {
    const auto out = layouts.getMainOutputChannelSet();
    if (out.isDisabled() || out.size() == 0)
        return false;
    return layouts.getMainInputChannelSet() == out;
}

juce::String ParvaneProcessor::getProjectId() const {
    std::lock_guard<std::mutex> guard(stateLock);
    return projectId;
}

juce::String ParvaneProcessor::getTrackName() const {
    std::lock_guard<std::mutex> guard(stateLock);
    return trackName;
}

juce::String ParvaneProcessor::getHostTrackName() const {
    std::lock_guard<std::mutex> guard(stateLock);
    return hostTrackName;
}

void ParvaneProcessor::setTrackName(const juce::String& name) {
    {
        std::lock_guard<std::mutex> guard(stateLock);
        // An unchanged name returns early, so neither the host nor the windows are notified.
        if (trackName == name)
            return;
        trackName = name;
    }
    // Called after the lock is released: std::mutex is not recursive, and a host that answers by
    // asking for the state would lock it again.
    stateChanged();
}

void ParvaneProcessor::setNote(const juce::String& text) {
    {
        std::lock_guard<std::mutex> guard(stateLock);
        if (note == text)
            return;
        note = text;
    }
    stateChanged();
}

void ParvaneProcessor::stateChanged() {
    updateHostDisplay(ChangeDetails().withNonParameterStateChanged(true));
    NoteRegistry::get().changes.sendChangeMessage();
}
