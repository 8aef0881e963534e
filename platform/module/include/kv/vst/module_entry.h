#pragma once
// What every module exports, and the plug-in side's factory, stream and message helpers.
//
// A module is a VST3 bundle: <Name>.vst3/Contents/x86_64-linux/<Name>.so, with its metadata
// in <Name>.vst3/Contents/Resources/moduleinfo.json. It exports the Linux entry points:
//   ModuleEntry       called once after loading, with the library handle
//   ModuleExit        called once before unloading
//   GetPluginFactory  the factory, one per process, one reference for each caller
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "kv/vst/support.h"

#define KV_VST_EXPORT extern "C" __attribute__((visibility("default")))

namespace kv::vst {

using Steinberg::IPluginFactory;
using Steinberg::IPluginFactory2;
using Steinberg::IPluginFactory3;
using Steinberg::PClassInfo;
using Steinberg::PClassInfo2;
using Steinberg::PClassInfoW;
using Steinberg::PFactoryInfo;
using Steinberg::FIDString;
using Steinberg::IBStream;

// The SDK version text the suite's classes report.
inline constexpr const char* kSdkVersionString = "VST 3.8.1";

// Defined by each plug-in: builds the module's factory (called once per process).
IPluginFactory* CreatePluginFactory();

// Work that must end before the host unloads the module (a thread of its own): ModuleExit
// runs each registered function once, newest first, and forgets it. Any thread; false when
// the table (8 entries) is full.
bool atModuleExit(void (*fn)());
void runModuleExitFunctions();

// A factory that holds registered classes and creates them through their functions.
class PluginFactory final : public IPluginFactory3, public RefCount {
public:
    // Creates an object and returns it with one reference, as the interface `iid`, or
    // null. `context` is what was given at registration.
    using CreateFunction = std::function<FUnknown*(void* context)>;

    explicit PluginFactory(const PFactoryInfo& info);
    // Registers one class; the description is copied.
    void registerClass(const PClassInfo2& info, CreateFunction create, void* context = nullptr);

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    KV_VST_REFCOUNT_METHODS(PluginFactory)
    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override;
    int32 PLUGIN_API countClasses() override;
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override;
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override;
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override;
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    tresult PLUGIN_API setHostContext(FUnknown* context) override;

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
                          std::string_view version, std::string_view sdkVersion = kSdkVersionString,
                          int32 cardinality = PClassInfo::kManyInstances);
PFactoryInfo makeFactoryInfo(std::string_view vendor, std::string_view url, std::string_view email,
                             int32 flags = PFactoryInfo::kUnicode);

// A growable byte stream in memory, or a read-only view over given bytes.
class MemoryStream final : public IBStream, public RefCount {
public:
    MemoryStream() = default;
    MemoryStream(const void* data, int64 size);  // read-only view; the bytes must outlive it
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    KV_VST_REFCOUNT_METHODS(MemoryStream)
    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override;
    tresult PLUGIN_API tell(int64* pos) override;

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
class HostAttributeList final : public Steinberg::Vst::IAttributeList, public RefCount {
public:
    using TChar = Steinberg::Vst::TChar;
    HostAttributeList();
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    KV_VST_REFCOUNT_METHODS(HostAttributeList)
    tresult PLUGIN_API setInt(AttrID id, int64 value) override;
    tresult PLUGIN_API getInt(AttrID id, int64& value) override;
    tresult PLUGIN_API setFloat(AttrID id, double value) override;
    tresult PLUGIN_API getFloat(AttrID id, double& value) override;
    tresult PLUGIN_API setString(AttrID id, const TChar* string) override;
    tresult PLUGIN_API getString(AttrID id, TChar* string, uint32 sizeInBytes) override;
    tresult PLUGIN_API setBinary(AttrID id, const void* data, uint32 sizeInBytes) override;
    tresult PLUGIN_API getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override;

private:
    friend class RefCount;
    ~HostAttributeList();
    struct Impl;
    Impl* impl_;
};

class HostMessage final : public Steinberg::Vst::IMessage, public RefCount {
public:
    HostMessage();
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    KV_VST_REFCOUNT_METHODS(HostMessage)
    FIDString PLUGIN_API getMessageID() override { return id_.c_str(); }
    void PLUGIN_API setMessageID(FIDString id) override { id_ = id ? id : ""; }
    Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes_.get(); }

private:
    friend class RefCount;
    ~HostMessage() = default;
    std::string id_;
    IPtr<Steinberg::Vst::IAttributeList> attributes_;
};

}  // namespace kv::vst
