// The component state as JUCE's VST3 wrapper frames it, checked before the wrapper reads it.
// JUCE 7.0.5 appends to the plug-in's record an 8-byte zero word, a value tree of its own, that
// tree's length (8 bytes, little-endian) and the text "JUCEPrivateData", and on restore trusts
// that length and hands the rest to its value-tree reader; a damaged project crashed the host.
#pragma once

#include <cstddef>

namespace parvane {

// The most a restore reads; JUCE's wrapper gives up on larger streams as well.
constexpr size_t kMaxComponentStateBytes = size_t(100) << 20;

// True when the wrapper may be handed these bytes: JUCE's trailer, when present, lies wholly
// inside them, its value tree and the record both pass the value-tree guard, and the record is a
// notes record ("PARVANE" or the older "DORODIR"). Pure: any thread, no state.
bool componentStateAcceptable(const void* data, size_t size);

}  // namespace parvane
