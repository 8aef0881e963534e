// The record scanner on arbitrary bytes: never crashes, and every record it keeps has a note or
// a project note with text.
#include "seeds.h"
#include "notes/DawNoteImport.h"

KV_FUZZ_SEEDS(notes_fuzz::projectSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const bool current : {true, false}) {
        for (const auto& s : dawnotes::findLegacyStates(data, size, current)) {
            kv::fuzz::require(s.note.trim().isNotEmpty() || s.projectNote.trim().isNotEmpty(), "kept record has text");
            kv::fuzz::require(current || s.legacy, "only legacy records without the current type");
            kv::fuzz::require(s.colour.isTransparent() || s.colour.isOpaque(), "colour is none or opaque");
        }
    }
    return 0;
}
