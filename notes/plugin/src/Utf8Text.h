#pragma once
// The editor's German texts are written as UTF-8 literals; JUCE reads plain char* as Latin-1.
#include <juce_core/juce_core.h>

namespace parvane {

inline juce::String u8(const char* text) { return juce::String::fromUTF8(text); }

}  // namespace parvane
