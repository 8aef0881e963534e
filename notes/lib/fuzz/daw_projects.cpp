// The three DAW readers with detection on arbitrary bytes: never crash or read outside the
// buffer (ASan watches a copy of exactly the input's size), and the report is consistent.
#include "seeds.h"
#include "notes/DawNoteImport.h"

#include <vector>

KV_FUZZ_SEEDS(notes_fuzz::projectSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* name = notes_fuzz::projectNameFor(data, size);
    const std::vector<uint8_t> bytes(data, data + size);
    const auto r = dawnotes::readProjectBytes(bytes.data(), bytes.size(), name);
    kv::fuzz::require(r.ok && r.error.isEmpty(), "bytes in memory always read");
    for (const auto& row : r.rows)
        kv::fuzz::require(row.fromPlugin || row.colour.isTransparent(), "DAW rows carry no colour");
    dawnotes::readCubaseNotes(bytes.data(), bytes.size());
    juce::String note;
    dawnotes::readLogicNotes(bytes.data(), bytes.size(), &note);
    return 0;
}
