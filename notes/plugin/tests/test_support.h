// Counts the registry's change messages and the host display updates of an instance.
#pragma once

#include "NoteRegistry.h"
#include "ParvaneProcessor.h"

#include <gtest/gtest.h>

struct ChangeCounter : juce::ChangeListener {
    ChangeCounter() { NoteRegistry::get().changes.addChangeListener(this); }
    ~ChangeCounter() override { NoteRegistry::get().changes.removeChangeListener(this); }
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    // Delivers what is pending (several sends arrive as one) and returns the deliveries so far.
    int delivered() {
        NoteRegistry::get().changes.dispatchPendingMessages();
        return count;
    }
    int count = 0;
};

struct DisplayCounter : juce::AudioProcessorListener {
    explicit DisplayCounter(juce::AudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~DisplayCounter() override { processor.removeListener(this); }
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& d) override {
        if (d.nonParameterStateChanged)
            ++stateChanges;
    }
    juce::AudioProcessor& processor;
    int stateChanges = 0;
};

class WithMessageLoop : public ::testing::Test {
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

inline bool isUuidText(const juce::String& s) {
    return s.length() == 32 && s.containsOnly("0123456789abcdef");
}
