#pragma once
// Test texts are written as UTF-8 literals; JUCE reads plain char* as Latin-1.
#include <juce_core/juce_core.h>

namespace notes_test {

inline juce::String u8(const char* s) { return juce::String::fromUTF8(s); }

}  // namespace notes_test
