// The guard in front of JUCE's value-tree reader: what it lets through, JUCE reads without
// crashing or reserving more than the bytes could hold.
#include "seeds.h"
#include "notes/DawNoteImport.h"

#include <juce_data_structures/juce_data_structures.h>

KV_FUZZ_SEEDS(notes_fuzz::projectSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (dawnotes::valueTreeLooksSafe(data, size)) {
        const auto tree = juce::ValueTree::readFromData(data, size);
        (void)tree.getNumProperties();
    }
    return 0;
}
