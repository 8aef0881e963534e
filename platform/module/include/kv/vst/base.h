#pragma once
// Core of the project's plug-in module format: reference-counted interfaces identified by
// 16-byte IDs, result codes, strings, streams and the plug-in factory.
//
// The format is shaped after VST3 so that plug-ins and hosts written against VST3-style
// calls read naturally, but it is our own ABI: a module must export the marker declared in
// module_entry.h, and hosts never call a module without it.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace kv::vst {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TBool = uint8;
using tresult = int32;
using TChar = char16_t;
using String128 = TChar[128];
using FIDString = const char*;
using TUID = uint8[16];

// Result codes of every interface call.
enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = 0,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// A 16-byte interface or class ID built from four 32-bit words, most significant byte first.
struct Uid {
    uint8 bytes[16]{};
    constexpr Uid() = default;
    constexpr Uid(uint32 w1, uint32 w2, uint32 w3, uint32 w4) {
        const uint32 w[4] = {w1, w2, w3, w4};
        for (int i = 0; i < 4; ++i)
            for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = uint8((w[i] >> (24 - 8 * b)) & 0xFF);
    }
    static Uid fromBytes(const uint8* p) {
        Uid u;
        std::memcpy(u.bytes, p, 16);
        return u;
    }
    bool operator==(const Uid& o) const { return std::memcmp(bytes, o.bytes, 16) == 0; }
    bool matches(const uint8* p) const { return p && std::memcmp(bytes, p, 16) == 0; }
    void copyTo(uint8* p) const { std::memcpy(p, bytes, 16); }
    // 32 upper-case hexadecimal digits of the bytes in stored order.
    std::string toString() const;
    // Parses 32 hexadecimal digits (either case); false when the text is not such an ID.
    static bool fromString(std::string_view text, Uid& out);
};

#define KV_VST_INTERFACE_ID(w1, w2, w3, w4) \
    static const ::kv::vst::Uid& iid() {    \
        static const ::kv::vst::Uid id(w1, w2, w3, w4); \
        return id;                          \
    }

// The root of every interface.
class FUnknown {
public:
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;
    KV_VST_INTERFACE_ID(0xb11561d2, 0x7b8dfd2c, 0x4fb3bb70, 0x8e0b3074)
protected:
    ~FUnknown() = default;
};

// Owning smart pointer to an interface.
template <class I>
class IPtr {
public:
    IPtr() = default;
    IPtr(I* p, bool addReference = true) : p_(p) {  // NOLINT: implicit on purpose
        if (p_ && addReference) p_->addRef();
    }
    IPtr(const IPtr& o) : p_(o.p_) {
        if (p_) p_->addRef();
    }
    IPtr(IPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~IPtr() { reset(); }
    IPtr& operator=(const IPtr& o) {
        if (this != &o) {
            if (o.p_) o.p_->addRef();
            reset();
            p_ = o.p_;
        }
        return *this;
    }
    IPtr& operator=(IPtr&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    void reset() {
        if (p_) std::exchange(p_, nullptr)->release();
    }
    I* get() const { return p_; }
    I* operator->() const { return p_; }
    I& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Hands the reference to the caller.
    I* take() { return std::exchange(p_, nullptr); }

private:
    I* p_ = nullptr;
};

// Takes over a reference the caller already owns (a freshly created object).
template <class I>
IPtr<I> owned(I* p) {
    return IPtr<I>(p, false);
}

// Asks any interface for another one; empty when it is not offered.
template <class I, class From>
IPtr<I> queryPtr(From* from) {
    if (!from) return {};
    void* obj = nullptr;
    if (from->queryInterface(I::iid().bytes, &obj) == kResultOk && obj)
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
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (FUnknown::iid().matches(iid)) {
        *obj = static_cast<FUnknown*>(static_cast<First*>(self));
    } else {
        auto tryOne = [&](auto* asInterface) {
            using I = std::remove_pointer_t<decltype(asInterface)>;
            if (!*obj && I::iid().matches(iid)) *obj = asInterface;
        };
        tryOne(static_cast<First*>(self));
        (tryOne(static_cast<Rest*>(self)), ...);
    }
    if (!*obj) return kNoInterface;
    self->addRef();
    return kResultOk;
}

#define KV_VST_REFCOUNT_METHODS(Class)                            \
    ::kv::vst::uint32 addRef() override { return addRefImpl(); } \
    ::kv::vst::uint32 release() override { return releaseImpl(this); }

// UTF-8 and UTF-16 conversions for the interfaces' texts.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(const TChar* text);
std::string toUtf8(std::u16string_view text);
// Copies a text into a fixed buffer of `size` units, always terminated.
void copyString(TChar* dst, int32 size, std::string_view utf8);
void copyString(char* dst, int32 size, std::string_view text);

// A byte stream (state chunks travel through it).
class IBStream : public FUnknown {
public:
    enum SeekMode { kIBSeekSet = 0, kIBSeekCur, kIBSeekEnd };
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(const void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;
    KV_VST_INTERFACE_ID(0x9990eff2, 0x84c264a2, 0x230c17ce, 0x1ff07378)
};

// Initialise and terminate of every plug-in object; the context is the host application.
class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
    KV_VST_INTERFACE_ID(0x9ca922c0, 0x5fcec160, 0x4fcacd50, 0xe8f7656d)
};

// What a factory says about itself.
struct PFactoryInfo {
    enum FactoryFlags {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4,
    };
    char vendor[64]{};
    char url[256]{};
    char email[128]{};
    int32 flags = 0;
};

// Basic description of one class.
struct PClassInfo {
    enum { kManyInstances = 0x7FFFFFFF };
    TUID cid{};
    int32 cardinality = kManyInstances;
    char category[32]{};
    char name[64]{};
};

// Full description of one class.
struct PClassInfo2 {
    TUID cid{};
    int32 cardinality = PClassInfo::kManyInstances;
    char category[32]{};
    char name[64]{};
    uint32 classFlags = 0;
    char subCategories[128]{};
    char vendor[64]{};
    char version[64]{};
    char sdkVersion[64]{};
};

// Class category texts and component flags.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";
inline constexpr const char* kVstVersionString = "VST 3.8.1";
enum ComponentFlags { kDistributable = 1 << 0, kSimpleModeSupported = 1 << 1 };

// The entry object of every module.
class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    virtual tresult createInstance(const TUID cid, const TUID iid, void** obj) = 0;
    KV_VST_INTERFACE_ID(0x53a74688, 0x6322fd23, 0x4be75a00, 0xcae39a98)
};

class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
    KV_VST_INTERFACE_ID(0x02df23fb, 0x4d49a3a6, 0x60a23ef0, 0x022c30e7)
};

// Gives the factory the host context before classes are created (optional).
class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult setHostContext(FUnknown* context) = 0;
    KV_VST_INTERFACE_ID(0xbb8dcd33, 0xdc4b1a81, 0xd62fc7c8, 0x8af04ccc)
};

}  // namespace kv::vst
