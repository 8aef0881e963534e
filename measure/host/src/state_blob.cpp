#include "vst3_plugin_impl.h"

#include <cstring>

namespace kelvane::host {

using namespace kv::vst;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr char kMagic[] = "KVSK-VST3-STATE1";
constexpr std::size_t kMagicSize = 16;

void putSize(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out += char((value >> (8 * i)) & 0xFF);
}

// The bytes a stream-writing call produced, or none when it did not answer ok.
std::string captured(tresult answer, const IPtr<MemoryStream>& stream) {
    return answer == kResultOk ? stream->str() : std::string();
}

}  // namespace

bool getSize(const std::string& blob, std::size_t& pos, std::uint64_t& out) {
    if (pos > blob.size() || blob.size() - pos < 8) return false;
    out = 0;
    for (int i = 7; i >= 0; --i) out = (out << 8) | std::uint8_t(blob[pos + std::size_t(i)]);
    pos += 8;
    return true;
}

std::string Vst3Plugin::saveState() const {
    auto componentState = owned(new MemoryStream);
    auto controllerState = owned(new MemoryStream);
    std::string component = captured(impl_->component->getState(componentState.get()), componentState);
    std::string controller;
    if (impl_->controller)
        controller = captured(impl_->controller->getState(controllerState.get()), controllerState);

    std::string blob(kMagic, kMagicSize);
    putSize(blob, component.size());
    blob += component;
    putSize(blob, controller.size());
    blob += controller;
    return blob;
}

bool Vst3Plugin::loadState(const std::string& blob, std::string& error) {
    if (blob.size() < kMagicSize || std::memcmp(blob.data(), kMagic, kMagicSize) != 0) {
        error = "Not a KV Strakel state";
        return false;
    }
    // Every check on the blob comes before the plug-in is touched.
    std::size_t pos = kMagicSize;
    std::uint64_t componentSize = 0, controllerSize = 0;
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
    const std::size_t controllerAt = pos;

    Impl& d = *impl_;
    d.deactivate();
    auto view = [&](std::size_t at, std::uint64_t size) {
        return owned(new MemoryStream(blob.data() + at, int64(size)));
    };
    if (d.component->setState(view(componentAt, componentSize).get()) != kResultOk) {
        error = "Plugin rejected component state";
        return false;
    }
    if (d.controller) {
        d.controller->setComponentState(view(componentAt, componentSize).get());
        if (controllerSize != 0) d.controller->setState(view(controllerAt, controllerSize).get());
    }
    return true;
}

}  // namespace kelvane::host
