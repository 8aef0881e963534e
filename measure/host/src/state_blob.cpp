#include "vst3_plugin_impl.h"

namespace kelvane::host {

using namespace kv::vst;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr std::string_view kStateMagic = "KVSK-VST3-STATE1";

void putSize(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out += char((value >> (8 * i)) & 0xFF);
}

// Reads one little-endian 64-bit length at pos and moves past it; false, with pos
// unchanged, when fewer than 8 bytes are left there.
bool getSize(std::string_view blob, std::size_t& pos, std::uint64_t& out) {
    if (pos > blob.size() || blob.size() - pos < 8) return false;
    out = 0;
    for (int i = 7; i >= 0; --i) out = (out << 8) | std::uint8_t(blob[pos + std::size_t(i)]);
    pos += 8;
    return true;
}

// The bytes a stream-writing call produced, or none when it did not answer ok.
std::string captured(tresult answer, const IPtr<MemoryStream>& stream) {
    return answer == kResultOk ? stream->str() : std::string();
}

}  // namespace

std::string encodeStateBlob(std::string_view component, std::string_view controller) {
    std::string blob(kStateMagic);
    blob.reserve(kStateMagic.size() + 16 + component.size() + controller.size());
    putSize(blob, component.size());
    blob += component;
    putSize(blob, controller.size());
    blob += controller;
    return blob;
}

bool decodeStateBlob(std::string_view blob, std::string_view& component, std::string_view& controller,
                     std::string& error) {
    if (!blob.starts_with(kStateMagic)) {
        error = "Not a KV Strakel state";
        return false;
    }
    std::size_t pos = kStateMagic.size();
    std::uint64_t componentSize = 0, controllerSize = 0;
    // Each length is checked against the bytes left before it is used, so a huge length
    // is refused rather than allocated or read past the end.
    if (!getSize(blob, pos, componentSize) || componentSize > blob.size() - pos) {
        error = "Truncated state";
        return false;
    }
    const std::size_t componentAt = pos;
    pos += std::size_t(componentSize);
    if (!getSize(blob, pos, controllerSize) || controllerSize > blob.size() - pos) {
        error = "Truncated state";
        return false;
    }
    component = blob.substr(componentAt, std::size_t(componentSize));
    controller = blob.substr(pos, std::size_t(controllerSize));
    return true;
}

std::string Vst3Plugin::saveState() const {
    auto componentState = owned(new MemoryStream);
    auto controllerState = owned(new MemoryStream);
    std::string component = captured(impl_->component->getState(componentState.get()), componentState);
    std::string controller;
    if (impl_->controller)
        controller = captured(impl_->controller->getState(controllerState.get()), controllerState);
    return encodeStateBlob(component, controller);
}

bool Vst3Plugin::loadState(const std::string& blob, std::string& error) {
    // Every check on the blob comes before the plug-in is touched.
    std::string_view component, controller;
    if (!decodeStateBlob(blob, component, controller, error)) return false;

    Impl& d = *impl_;
    d.deactivate();
    auto view = [](std::string_view bytes) { return owned(new MemoryStream(bytes.data(), int64(bytes.size()))); };
    if (d.component->setState(view(component).get()) != kResultOk) {
        error = "Plugin rejected component state";
        return false;
    }
    if (d.controller) {
        d.controller->setComponentState(view(component).get());
        if (!controller.empty()) d.controller->setState(view(controller).get());
    }
    return true;
}

}  // namespace kelvane::host
