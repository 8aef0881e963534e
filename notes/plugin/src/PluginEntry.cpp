// What JUCE's VST3 wrapper asks for to make a new instance.
#include "ParvaneProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ParvaneProcessor(); }
