#pragma once
// What every module exports, and the plug-in side's factory and stream helpers.
//
// A module is a shared object inside a bundle: <Name>.vst3/Contents/x86_64-linux/<Name>.so,
// with its metadata in <Name>.vst3/Contents/Resources/moduleinfo.json. It exports:
//   KVModuleABI       data symbol, the ABI marker (checked in the file before loading)
//   ModuleEntry       called once after loading
//   ModuleExit        called once before unloading
//   GetPluginFactory  the factory, one per process, one reference added per call
#include <functional>
#include <mutex>
#include <vector>

#include "kv/vst/controller.h"

#define KV_VST_EXPORT extern "C" __attribute__((visibility("default")))

namespace kv::vst {

inline constexpr const char* kModuleAbiSymbol = "KVModuleABI";
inline constexpr char kModuleAbiMagic[16] = "KV-MODULE-ABI";  // 13 characters, zero padded
inline constexpr uint32 kModuleAbiVersion = 1;

struct ModuleAbi {
    char magic[16];
    uint32 abiVersion;
    uint32 pointerSize;
};

// Defined by each plug-in: builds the module's factory (called once per process).
IPluginFactory* CreatePluginFactory();

// A factory that holds registered classes and creates them through their functions.
class PluginFactory final : public IPluginFactory3, public RefCount {
public:
    // Creates an object and returns it with one reference, as the interface `iid`, or
    // null. `context` is what was given at registration.
    using CreateFunction = std::function<FUnknown*(void* context)>;

    explicit PluginFactory(const PFactoryInfo& info);
    // Registers one class; the description is copied.
    void registerClass(const PClassInfo2& info, CreateFunction create, void* context = nullptr);

    tresult queryInterface(const TUID iid, void** obj) override;
    KV_VST_REFCOUNT_METHODS(PluginFactory)
    tresult getFactoryInfo(PFactoryInfo* info) override;
    int32 countClasses() override;
    tresult getClassInfo(int32 index, PClassInfo* info) override;
    tresult createInstance(const TUID cid, const TUID iid, void** obj) override;
    tresult getClassInfo2(int32 index, PClassInfo2* info) override;
    tresult setHostContext(FUnknown* context) override;

private:
    ~PluginFactory();
    friend class RefCount;
    struct Entry {
        PClassInfo2 info;
        CreateFunction create;
        void* context;
    };
    PFactoryInfo info_;
    std::vector<Entry> classes_;
    FUnknown* hostContext_ = nullptr;
};

// Fills a class description from texts.
PClassInfo2 makeClassInfo(const Uid& cid, std::string_view category, std::string_view name,
                          uint32 classFlags, std::string_view subCategories, std::string_view vendor,
                          std::string_view version, std::string_view sdkVersion = kVstVersionString,
                          int32 cardinality = PClassInfo::kManyInstances);
PFactoryInfo makeFactoryInfo(std::string_view vendor, std::string_view url, std::string_view email,
                             int32 flags = PFactoryInfo::kUnicode);

// A growable byte stream in memory, or a read-only view over given bytes.
class MemoryStream final : public IBStream, public RefCount {
public:
    MemoryStream() = default;
    MemoryStream(const void* data, int64 size);  // read-only view; the bytes must outlive it
    tresult queryInterface(const TUID iid, void** obj) override;
    KV_VST_REFCOUNT_METHODS(MemoryStream)
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult write(const void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult seek(int64 pos, int32 mode, int64* result) override;
    tresult tell(int64* pos) override;

    const uint8* data() const { return view_ ? view_ : bytes_.data(); }
    int64 size() const { return view_ ? viewSize_ : int64(bytes_.size()); }
    std::string str() const { return std::string(reinterpret_cast<const char*>(data()), size_t(size())); }
    void clear() {
        bytes_.clear();
        pos_ = 0;
    }

private:
    friend class RefCount;
    ~MemoryStream() = default;
    std::vector<uint8> bytes_;
    const uint8* view_ = nullptr;
    int64 viewSize_ = 0;
    int64 pos_ = 0;
};

// Attribute list and message objects (hosts hand them out through createInstance).
class HostAttributeList final : public IAttributeList, public RefCount {
public:
    HostAttributeList();
    tresult queryInterface(const TUID iid, void** obj) override;
    KV_VST_REFCOUNT_METHODS(HostAttributeList)
    tresult setInt(AttrID id, int64 value) override;
    tresult getInt(AttrID id, int64& value) override;
    tresult setFloat(AttrID id, double value) override;
    tresult getFloat(AttrID id, double& value) override;
    tresult setString(AttrID id, const TChar* string) override;
    tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) override;
    tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) override;
    tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override;

private:
    friend class RefCount;
    ~HostAttributeList();
    struct Impl;
    Impl* impl_;
};

class HostMessage final : public IMessage, public RefCount {
public:
    HostMessage();
    tresult queryInterface(const TUID iid, void** obj) override;
    KV_VST_REFCOUNT_METHODS(HostMessage)
    FIDString getMessageID() override { return id_.c_str(); }
    void setMessageID(FIDString id) override { id_ = id ? id : ""; }
    IAttributeList* getAttributes() override { return attributes_.get(); }

private:
    friend class RefCount;
    ~HostMessage() = default;
    std::string id_;
    IPtr<IAttributeList> attributes_;
};

}  // namespace kv::vst
