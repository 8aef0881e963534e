// What the file preview and the reader's --html do with a project's bytes: read them with every
// reader and render the page. Never a crash, and the page is always whole; a unit that takes long
// (a reader gone quadratic) is reported by libFuzzer's -timeout.
#include "seeds.h"
#include "notes/DawNoteImport.h"
#include "notes/QuickLookHtml.h"

#include <vector>

KV_FUZZ_SEEDS(notes_fuzz::projectSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* name = notes_fuzz::projectNameFor(data, size);
    const std::vector<uint8_t> bytes(data, data + size);
    const auto report = dawnotes::readProjectBytes(bytes.data(), bytes.size(), name);
    const auto page = quicklook::htmlForReport(report, "Song");
    kv::fuzz::require(page.startsWith("<!doctype html>") && page.endsWith("</body></html>"), "the page is whole");
    kv::fuzz::require(!page.contains("<script"), "no text of the project becomes markup");
    return 0;
}
