// The hosted plug-in's state blob ("KVSK-VST3-STATE1", two length-prefixed states) split from
// arbitrary bytes. Lengths are never trusted beyond the bytes at hand; what is accepted joins
// back to the same blob, less any trailing bytes.
#include "fuzz_support.h"
#include "kelvane/host/vst3_plugin.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using kelvane::host::decodeStateBlob;
using kelvane::host::encodeStateBlob;

using kv::fuzz::require;

namespace {

bool inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// The first seed is the smallest accepted blob, two zero lengths. values holds the raw bytes of
// three doubles, 24 in all, so a state containing zero bytes is covered too.
kv::fuzz::Seeds seeds() {
    std::string values;
    for (double v : {1.0, 0.0, 0.25}) values.append(reinterpret_cast<const char*>(&v), sizeof v);
    return {{"empty.bin", encodeStateBlob("", "")},
            {"component.bin", encodeStateBlob(values, "")},
            {"both.bin", encodeStateBlob(values, "KVPS controller")}};
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view blob(reinterpret_cast<const char*>(data), size);
    std::string_view component, controller;
    std::string error;
    if (!decodeStateBlob(blob, component, controller, error)) {
        require(error == "Not a KV Strakel state" || error == "Truncated state", "unexpected reason");
        // Both views started empty, so this holds the decoder to leaving them untouched when it
        // refuses a blob.
        require(component.empty() && controller.empty(), "refused blob yielded a state");
        return 0;
    }
    // Compares pointers, not contents: a non-empty state must be a view into the input itself. An
    // empty one passes wherever it points.
    require(inside(component, blob) && inside(controller, blob), "state outside the blob");
    const std::string first = encodeStateBlob(component, controller);
    // A prefix is enough because bytes after the controller state are ignored on reading. The size
    // test comes first so that memcmp cannot read past the input.
    require(first.size() <= blob.size() && std::memcmp(first.data(), blob.data(), first.size()) == 0,
            "accepted blob does not start with its own encoding");
    std::string_view c2, k2;
    require(decodeStateBlob(first, c2, k2, error), "encoded blob is refused");
    // c2 and k2 view into first, not into the input, so this compares bytes held in two separate
    // buffers.
    require(c2 == component && k2 == controller, "states changed through encode and decode");
    require(encodeStateBlob(c2, k2) == first, "second encoding differs from the first");
    return 0;
}
