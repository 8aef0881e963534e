#pragma once
// The project's helpers over the VST3 interfaces: class IDs as values, interface queries,
// reference counting and interface tables for implementations, and text conversions.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kv/vst/sdk.h"

namespace kv::vst {

using Steinberg::FUnknown;
using Steinberg::IPtr;
using Steinberg::owned;
using Steinberg::tresult;
using Steinberg::TUID;
using Steinberg::int32;
using Steinberg::int64;
using Steinberg::uint32;
using Steinberg::uint64;
using Steinberg::uint8;

// A 16-byte class ID built from four 32-bit words, most significant byte first (the byte
// order of the interface IDs on Linux).
struct Uid {
    uint8 bytes[16]{};
    constexpr Uid() = default;
    constexpr Uid(uint32 w1, uint32 w2, uint32 w3, uint32 w4) {
        const uint32 w[4] = {w1, w2, w3, w4};
        for (int i = 0; i < 4; ++i)
            for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = uint8((w[i] >> (24 - 8 * b)) & 0xFF);
    }
    static Uid fromBytes(const void* p) {
        Uid u;
        std::memcpy(u.bytes, p, 16);
        return u;
    }
    // The ID as the interfaces take it (TUID, FIDString).
    const char* tuid() const { return reinterpret_cast<const char*>(bytes); }
    bool operator==(const Uid& o) const { return std::memcmp(bytes, o.bytes, 16) == 0; }
    bool isNull() const { return *this == Uid(); }
    bool matches(const void* p) const { return p && std::memcmp(bytes, p, 16) == 0; }
    void copyTo(void* p) const { std::memcpy(p, bytes, 16); }
    // 32 upper-case hexadecimal digits of the bytes in stored order.
    std::string toString() const;
    // Parses 32 hexadecimal digits (either case); false when the text is not such an ID.
    static bool fromString(std::string_view text, Uid& out);
};

// The interface ID of an interface type.
template <class I>
const TUID& iidOf() {
    return I::iid.toTUID();
}

inline bool sameId(const void* a, const void* b) { return a && b && std::memcmp(a, b, 16) == 0; }

// Asks any interface for another one; empty when it is not offered.
template <class I, class From>
IPtr<I> queryPtr(From* from) {
    if (!from) return {};
    void* obj = nullptr;
    if (from->queryInterface(iidOf<I>(), &obj) == Steinberg::kResultOk && obj)
        return owned(static_cast<I*>(obj));
    return {};
}

// Reference counting for implementations: derive from the interfaces, then from this.
class RefCount {
public:
    uint32 addRefImpl() { return ++count_; }
    template <class Self>
    uint32 releaseImpl(Self* self) {
        const uint32 left = --count_;
        if (left == 0) delete self;
        return left;
    }
    uint32 refCount() const { return count_.load(); }

private:
    std::atomic<uint32> count_{1};
};

// Answers a query for any of the listed interfaces (and FUnknown through the first).
template <class Self, class First, class... Rest>
tresult queryInterfaces(Self* self, const TUID iid, void** obj) {
    if (!obj) return Steinberg::kInvalidArgument;
    *obj = nullptr;
    if (sameId(iidOf<FUnknown>(), iid)) {
        *obj = static_cast<FUnknown*>(static_cast<First*>(self));
    } else {
        auto tryOne = [&](auto* asInterface) {
            using I = std::remove_pointer_t<decltype(asInterface)>;
            if (!*obj && sameId(iidOf<I>(), iid)) *obj = asInterface;
        };
        tryOne(static_cast<First*>(self));
        (tryOne(static_cast<Rest*>(self)), ...);
    }
    if (!*obj) return Steinberg::kNoInterface;
    self->addRef();
    return Steinberg::kResultOk;
}

#define KV_VST_REFCOUNT_METHODS(Class)                                           \
    ::Steinberg::uint32 PLUGIN_API addRef() override { return addRefImpl(); } \
    ::Steinberg::uint32 PLUGIN_API release() override { return releaseImpl(this); }

// A plain arrangement of n channels: mono, stereo, or the first n speaker bits.
Steinberg::Vst::SpeakerArrangement arrangementForChannels(int32 n);

// No window: the editor draws offscreen (tests, screenshots). Our own hosts' extension of
// the platform types; other hosts never ask for it.
inline constexpr const char* kPlatformTypeHeadless = "KVHeadless";

// UTF-8 and UTF-16 conversions for the interfaces' texts.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(const char16_t* text);
std::string toUtf8(std::u16string_view text);
// Copies a text into a fixed buffer of `size` units, always terminated.
void copyString(char16_t* dst, int32 size, std::string_view utf8);
void copyString(char* dst, int32 size, std::string_view text);

}  // namespace kv::vst
