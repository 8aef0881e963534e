#pragma once
// Control side of a plug-in: the edit controller with its parameters, the host's component
// handler, connection points with messages, the plug-in view with its frame, the host
// application context with its run loop, and the channel context (track name and colour).
#include "kv/vst/audio.h"

namespace kv::vst {

struct ParameterInfo {
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };
    ParamID id = 0;
    String128 title{};
    String128 shortTitle{};
    String128 units{};
    int32 stepCount = 0;  // 0 continuous, n: n + 1 discrete states
    ParamValue defaultNormalizedValue = 0;
    int32 unitId = 0;
    int32 flags = kNoFlags;
};

// What the plug-in asks the host to re-read (restartComponent).
enum RestartFlags : int32 {
    kParamValuesChanged = 1 << 0,
    kReloadComponent = 1 << 1,
    kIoChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kIoTitlesChanged = 1 << 6,
    kRoutingInfoChanged = 1 << 7,
};

// The host's side of parameter edits, given to the controller.
class IComponentHandler : public FUnknown {
public:
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;
    KV_VST_INTERFACE_ID(0xe367e787, 0x54a66075, 0x16698cfa, 0x56d3578f)
};

class IComponentHandler2 : public FUnknown {
public:
    virtual tresult setDirty(TBool state) = 0;
    virtual tresult requestOpenEditor(FIDString name) = 0;
    virtual tresult startGroupEdit() = 0;
    virtual tresult finishGroupEdit() = 0;
    KV_VST_INTERFACE_ID(0x9b96f5dd, 0x53ab40c5, 0xf04162db, 0x5da22bac)
};

struct ViewRect {
    int32 left = 0, top = 0, right = 0, bottom = 0;
    int32 getWidth() const { return right - left; }
    int32 getHeight() const { return bottom - top; }
};

// Parent types an editor can be attached to.
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
// No window: the editor draws offscreen (tests, screenshots).
inline constexpr const char* kPlatformTypeHeadless = "KVHeadless";
inline constexpr const char* kEditorViewName = "editor";

class IPlugView;

// The host's window around a plug-in view.
class IPlugFrame : public FUnknown {
public:
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
    KV_VST_INTERFACE_ID(0xbc384e97, 0xeb4e10f5, 0x51f591a6, 0xf9ffc329)
};

class IPlugView : public FUnknown {
public:
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16_t key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16_t key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
    KV_VST_INTERFACE_ID(0xb12ec7ba, 0xd29443d8, 0x99de9c47, 0xa6940890)
};

class IEditController : public IPluginBase {
public:
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* createView(FIDString name) = 0;
    KV_VST_INTERFACE_ID(0x9486e12d, 0xe505d85e, 0xcd33670c, 0x62b043e0)
};

// Typed values keyed by text, carried by messages and the channel context.
class IAttributeList : public FUnknown {
public:
    using AttrID = const char*;
    virtual tresult setInt(AttrID id, int64 value) = 0;
    virtual tresult getInt(AttrID id, int64& value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double& value) = 0;
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // sizeInBytes is the buffer size; the text is cut and terminated to fit.
    virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
    virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;
    KV_VST_INTERFACE_ID(0x82b186bb, 0xf5a9149c, 0x64d6db82, 0x3579afae)
};

class IMessage : public FUnknown {
public:
    virtual FIDString getMessageID() = 0;
    virtual void setMessageID(FIDString id) = 0;
    virtual IAttributeList* getAttributes() = 0;
    KV_VST_INTERFACE_ID(0xf9add1ca, 0xc2968d70, 0x5558fffe, 0x81133a55)
};

// Lets a separate component and controller talk; the host connects the two.
class IConnectionPoint : public FUnknown {
public:
    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;
    KV_VST_INTERFACE_ID(0xb616494c, 0x63aa97f0, 0x54693338, 0x9c31ed97)
};

// The context given to initialize: the host's name and its object maker (messages,
// attribute lists).
class IHostApplication : public FUnknown {
public:
    virtual tresult getName(String128 name) = 0;
    virtual tresult createInstance(const TUID cid, const TUID iid, void** obj) = 0;
    KV_VST_INTERFACE_ID(0x4a596c2a, 0x21c114a8, 0x83160e77, 0x5546d6f3)
};

// Class IDs the host application makes through createInstance.
inline const Uid& messageClassId() {
    static const Uid id(0x5f99ff2f, 0x54295e29, 0x9a3839ea, 0xfb2c81cb);
    return id;
}
inline const Uid& attributeListClassId() {
    static const Uid id(0x6aabc0e6, 0x038b4f30, 0x078a6f96, 0x0bc77f99);
    return id;
}

class ITimerHandler : public FUnknown {
public:
    virtual void onTimer() = 0;
    KV_VST_INTERFACE_ID(0x01c6f91c, 0x6a231c14, 0x49904d32, 0x652e0ace)
};

// The host's main-thread loop, offered by the host application context: plug-ins register
// timers here for their idle work.
class IRunLoop : public FUnknown {
public:
    virtual tresult registerTimer(ITimerHandler* handler, uint64 milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
    KV_VST_INTERFACE_ID(0x864a7972, 0xd7144006, 0x76a0b3fa, 0xab7b56ca)
};

// The channel (track) a plug-in sits on: name and colour, sent by the host.
namespace ChannelContext {
inline constexpr const char* kChannelNameKey = "channel name";
inline constexpr const char* kChannelNameLengthKey = "channel name length";
// Colour as 0xAARRGGBB in an int64.
inline constexpr const char* kChannelColorKey = "channel color";
inline constexpr const char* kChannelIndexKey = "channel index";

class IInfoListener : public FUnknown {
public:
    virtual tresult setChannelContextInfos(IAttributeList* list) = 0;
    KV_VST_INTERFACE_ID(0x78d17a61, 0x81901b93, 0xfccc8c5c, 0x23ae2893)
};
}  // namespace ChannelContext

}  // namespace kv::vst
