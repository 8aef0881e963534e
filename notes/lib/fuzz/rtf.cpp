// RTF to plain text on arbitrary text: never crashes, the result is trimmed and survives a
// UTF-8 round trip unchanged (no broken characters).
#include "seeds.h"
#include "notes/DawNoteImport.h"

namespace {
kv::fuzz::Seeds seeds() {
    return {{"plain.rtf", notes_fuzz::rtf("Erste\\par Zweite \\'e4\\'80 \\u8364? \\u-10179?\\u-8704?")},
            {"groups.rtf", "{\\rtf1{\\*\\x{y}}{\\info{\\title T}}\\uc0\\u55357 x\\tab\\line\\\\\\{\\}}"}};
}
}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto text = dawnotes::rtfToPlainText(dawnotes::textFromBytes(data, size));
    kv::fuzz::require(text == text.trim(), "result is trimmed");
    const auto utf8 = text.toStdString();
    kv::fuzz::require(juce::String::fromUTF8(utf8.data(), int(utf8.size())) == text, "result is well-formed UTF-8");
    return 0;
}
