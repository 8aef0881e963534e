// A plug-in's state as bytes, through the same stream a host hands it.
#pragma once

#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "kv/vst/module_entry.h"

namespace kv::fuzz {

template <class Plugin>
std::string getState(Plugin& plug) {
    auto stream = Steinberg::owned(new kv::vst::MemoryStream);
    require(plug.getState(stream.get()) == Steinberg::kResultOk, "getState failed");
    return stream->str();
}

template <class Plugin>
Steinberg::tresult setState(Plugin& plug, std::string_view bytes) {
    auto stream = Steinberg::owned(new kv::vst::MemoryStream(bytes.data(), Steinberg::int64(bytes.size())));
    return plug.setState(stream.get());
}

}  // namespace kv::fuzz
