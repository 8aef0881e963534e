/*
 * Holds the live plug-in instances and the project notes they share, and lets callers read and
 * change them by key or project id instead of by pointer. A change is made under the locks and
 * announced after they are released, through the instance's stateChanged or the registry's own
 * change message. A project note lasts until the last instance of its project is removed, and its
 * time decides whether a restored text may replace it.
 */
#include "NoteRegistry.h"

#include "ParvaneProcessor.h"

#include <algorithm>

// Lock order: registryLock, then at most one instance's stateLock. Listeners, the host and the
// change message are only reached after both are released.

NoteRegistry& NoteRegistry::get() {
    static NoteRegistry registry;
    return registry;
}

std::vector<NoteRegistry::Entry> NoteRegistry::snapshot() const {
    std::lock_guard<std::mutex> registryGuard(registryLock);
    std::vector<Entry> entries;
    entries.reserve(instances.size());
    for (auto* p : instances) {
        Entry e;
        // The entry doesn't own the instance, which may be removed as soon as the registry lock is
        // released. The key is the handle for later calls.
        e.instance = p;
        e.key = p->instanceKey;
        std::lock_guard<std::mutex> stateGuard(p->stateLock);  // one section: entries never mix two changes
        e.projectId = p->projectId;
        // A name set here wins over the host's; an empty one falls back to it.
        e.name = p->trackName.isNotEmpty() ? p->trackName : p->hostTrackName;
        e.colour = p->trackColour;
        e.note = p->note;
        entries.push_back(std::move(e));
    }
    return entries;
}

// True means the key was found, not that the text changed. Setting the same text again returns
// true and notifies nobody.
bool NoteRegistry::setNoteFor(const juce::String& key, const juce::String& note) {
    ParvaneProcessor* changed = nullptr;
    {
        std::lock_guard<std::mutex> registryGuard(registryLock);
        auto it = std::find_if(instances.begin(), instances.end(), [&](auto* p) { return p->instanceKey == key; });
        if (it == instances.end())
            return false;
        std::lock_guard<std::mutex> stateGuard((*it)->stateLock);
        if ((*it)->note != note) {
            (*it)->note = note;
            changed = *it;
        }
    }
    // Both locks are released by now. std::mutex isn't recursive, so a listener calling snapshot()
    // from here would otherwise deadlock.
    if (changed != nullptr)
        changed->stateChanged();
    return true;
}

// Follows the same steps as setNoteFor. An empty name is accepted and makes snapshot() show the
// host's name again.
bool NoteRegistry::setTrackNameFor(const juce::String& key, const juce::String& name) {
    ParvaneProcessor* changed = nullptr;
    {
        std::lock_guard<std::mutex> registryGuard(registryLock);
        auto it = std::find_if(instances.begin(), instances.end(), [&](auto* p) { return p->instanceKey == key; });
        if (it == instances.end())
            return false;
        std::lock_guard<std::mutex> stateGuard((*it)->stateLock);
        if ((*it)->trackName != name) {
            (*it)->trackName = name;
            changed = *it;
        }
    }
    if (changed != nullptr)
        changed->stateChanged();
    return true;
}

// Returns the name as set, without snapshot()'s fallback to the host's, so empty means either none
// set or an unknown key.
juce::String NoteRegistry::trackNameFor(const juce::String& key) const {
    std::lock_guard<std::mutex> registryGuard(registryLock);
    for (auto* p : instances)
        if (p->instanceKey == key) {
            std::lock_guard<std::mutex> stateGuard(p->stateLock);
            return p->trackName;
        }
    return {};
}

juce::String NoteRegistry::hostTrackNameFor(const juce::String& key) const {
    std::lock_guard<std::mutex> registryGuard(registryLock);
    for (auto* p : instances)
        if (p->instanceKey == key) {
            std::lock_guard<std::mutex> stateGuard(p->stateLock);
            return p->hostTrackName;
        }
    return {};
}

bool NoteRegistry::moveToProject(const juce::String& key, const juce::String& projectId) {
    {
        std::lock_guard<std::mutex> registryGuard(registryLock);
        auto it = std::find_if(instances.begin(), instances.end(), [&](auto* p) { return p->instanceKey == key; });
        // An empty id is refused, so no instance is left without a project by this call.
        if (it == instances.end() || projectId.isEmpty())
            return false;
        std::lock_guard<std::mutex> stateGuard((*it)->stateLock);
        (*it)->projectId = projectId;
    }
    changes.sendChangeMessage();
    return true;
}

juce::String NoteRegistry::getProjectNote(const juce::String& projectId) const {
    std::lock_guard<std::mutex> guard(registryLock);
    auto it = projectNotes.find(projectId);
    return it == projectNotes.end() ? juce::String() : it->second.text;
}

void NoteRegistry::setProjectNote(const juce::String& projectId, const juce::String& text) {
    {
        std::lock_guard<std::mutex> guard(registryLock);
        // Creates the entry when the project has none yet.
        auto& entry = projectNotes[projectId];
        // Unchanged text keeps its time, so writing the same note again doesn't make it look
        // newer.
        if (entry.text == text)
            return;
        // With a stored time of 1000, a clock at 1000 or at 900 gives 1001, and a clock at 2000
        // gives 2000.
        entry.text = text;
        // Strictly increasing, also within one millisecond or when the clock goes back.
        entry.time = std::max(clock(), entry.time + 1);
    }
    changes.sendChangeMessage();
}

// Tries three sources in turn: the current project if some instance belongs to it, the project of
// the instance added last, and a fresh id when there are no instances.
juce::String NoteRegistry::projectIdForNewInstance() {
    std::lock_guard<std::mutex> registryGuard(registryLock);
    if (currentProjectId.isNotEmpty()) {
        for (auto* p : instances) {
            std::lock_guard<std::mutex> stateGuard(p->stateLock);
            if (p->projectId == currentProjectId)
                return currentProjectId;
        }
    }
    if (!instances.empty()) {
        std::lock_guard<std::mutex> stateGuard(instances.back()->stateLock);
        return instances.back()->projectId;
    }
    return juce::Uuid().toString();
}

void NoteRegistry::add(ParvaneProcessor* instance) {
    {
        std::lock_guard<std::mutex> guard(registryLock);
        // Adding an instance twice keeps one entry, so a single remove is enough.
        if (std::find(instances.begin(), instances.end(), instance) == instances.end())
            instances.push_back(instance);
    }
    changes.sendChangeMessage();
}

void NoteRegistry::remove(ParvaneProcessor* instance) {
    {
        std::lock_guard<std::mutex> registryGuard(registryLock);
        juce::String id;
        {
            // The lock is held only to copy the id. The loop below takes the other instances'
            // locks, and no two may be held at once.
            std::lock_guard<std::mutex> stateGuard(instance->stateLock);
            id = instance->projectId;
        }
        // Erased before the search, or the departing instance would keep its own project alive.
        instances.erase(std::remove(instances.begin(), instances.end(), instance), instances.end());
        bool projectLives = false;
        for (auto* p : instances) {
            std::lock_guard<std::mutex> stateGuard(p->stateLock);
            if (p->projectId == id) {
                projectLives = true;
                break;
            }
        }
        if (!projectLives)
            projectNotes.erase(id);
    }
    changes.sendChangeMessage();
}

// Takes effect only in projectIdForNewInstance, and only while some instance carries this id.
void NoteRegistry::setCurrentProjectId(const juce::String& projectId) {
    std::lock_guard<std::mutex> guard(registryLock);
    currentProjectId = projectId;
}

int64_t NoteRegistry::projectNoteTime(const juce::String& projectId) const {
    std::lock_guard<std::mutex> guard(registryLock);
    auto it = projectNotes.find(projectId);
    return it == projectNotes.end() ? 0 : it->second.time;
}

void NoteRegistry::restoreProjectNote(const juce::String& projectId, const juce::String& text, int64_t time) {
    {
        std::lock_guard<std::mutex> guard(registryLock);
        auto& entry = projectNotes[projectId];
        // Only a strictly newer text replaces the stored one: against 500, a restore with 400 or
        // 500 is dropped without a message and 501 is taken. Several instances can thus restore
        // copies of one note in any order and the newest stays.
        if (entry.time >= time)
            return;
        entry.text = text;
        entry.time = time;
    }
    changes.sendChangeMessage();
}
