/*
 * Works backwards from the end of the buffer: the trailer gives the private tree's length, and
 * what lies in front is the record. Both must pass the guard before JUCE parses the record to
 * learn its type.
 */
#include "WrapperState.h"

#include "notes/DawNoteImport.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <cstring>

namespace parvane {

bool componentStateAcceptable(const void* data, size_t size) {
    if (data == nullptr || size == 0 || size > kMaxComponentStateBytes) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    static constexpr char kMagic[] = "JUCEPrivateData";
    constexpr size_t kMagicBytes = sizeof(kMagic) - 1;
    size_t recordBytes = size;
    // The wrapper checks for the magic from 23 bytes on but needs 31 to frame anything.
    if (size >= kMagicBytes + 8 && std::memcmp(p + size - kMagicBytes, kMagic, kMagicBytes) == 0) {
        constexpr size_t kFraming = kMagicBytes + 8 + 8;  // magic, length, leading zero word
        if (size < kFraming) return false;
        uint64_t privateBytes = 0;
        for (int i = 7; i >= 0; --i) privateBytes = privateBytes << 8 | p[size - kMagicBytes - 8 + size_t(i)];
        // size - kFraming cannot wrap after the check above, and this bound keeps the subtractions
        // below from wrapping. With size 100 and privateBytes 20, privateAt is 57 and recordBytes
        // 49.
        if (privateBytes > size - kFraming) return false;
        const size_t privateAt = size - kMagicBytes - 8 - size_t(privateBytes);
        if (privateBytes > 0 && !dawnotes::valueTreeLooksSafe(p + privateAt, size_t(privateBytes))) return false;
        recordBytes = privateAt - 8;
    }
    // A trailer and private tree that fill the whole buffer leave recordBytes at 0, which is
    // refused.
    if (recordBytes == 0 || !dawnotes::valueTreeLooksSafe(p, recordBytes)) return false;
    const auto record = juce::ValueTree::readFromData(p, recordBytes);
    return record.hasType("PARVANE") || record.hasType("DORODIR");
}

}  // namespace parvane
