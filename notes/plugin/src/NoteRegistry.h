// The one list of live notes instances of a host process: consistent copies of their notes and
// names, notes set by instance key, one project note per project, the current project, and the
// change message every window and the album writer listen to.
#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class ParvaneProcessor;

class NoteRegistry {
public:
    struct ProjectNote {
        juce::String text;
        int64_t time = 0;  // ms since 1970 of the last change; 0 = never set
    };
    struct Entry {
        ParvaneProcessor* instance = nullptr;  // valid only while that instance stays registered
        juce::String key, projectId, name;
        juce::Colour colour;
        juce::String note;
    };

    static NoteRegistry& get();

    std::vector<Entry> snapshot() const;
    bool setNoteFor(const juce::String& key, const juce::String& note);
    // The window's edits by key: the instance is looked up under the registry lock, so a row whose
    // instance went away changes nothing. The host update and change message follow after the
    // locks are released, on the calling (message) thread.
    bool setTrackNameFor(const juce::String& key, const juce::String& name);
    juce::String trackNameFor(const juce::String& key) const;      // the typed name; empty when none
    juce::String hostTrackNameFor(const juce::String& key) const;  // the host's name; empty when none
    // Moves a registered instance into another project (the list's context menu).
    bool moveToProject(const juce::String& key, const juce::String& projectId);
    juce::String getProjectNote(const juce::String& projectId) const;
    void setProjectNote(const juce::String& projectId, const juce::String& text);
    juce::String projectIdForNewInstance();
    void add(ParvaneProcessor* instance);
    void remove(ParvaneProcessor* instance);
    void setCurrentProjectId(const juce::String& projectId);
    int64_t projectNoteTime(const juce::String& projectId) const;
    void restoreProjectNote(const juce::String& projectId, const juce::String& text, int64_t time);

    // The wall clock of project note times; tests replace it.
    std::function<int64_t()> clock = [] { return juce::Time::currentTimeMillis(); };

    juce::ChangeBroadcaster changes;

private:
    mutable std::mutex registryLock;
    std::vector<ParvaneProcessor*> instances;
    juce::String currentProjectId;
    std::map<juce::String, ProjectNote> projectNotes;
};
