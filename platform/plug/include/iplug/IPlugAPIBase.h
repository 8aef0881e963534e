#pragma once
// The format-independent plug-in base: parameters, configuration, the calls a plug-in
// overrides, the queries it makes, and what it tells the host. A format wrapper
// (IPlugVST3) derives from it and supplies the host side.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "iplug/IPlugEditor.h"
#include "iplug/IPlugHost.h"
#include "iplug/IPlugParameter.h"
#include "iplug/IPlugStructs.h"

namespace iplug {

// One "in-out" pair of a channel I/O text.
struct IOConfig {
    int nIn = 0;
    int nOut = 0;
};
// Parses "1-1 2-2"; malformed pairs are skipped.
std::vector<IOConfig> ParseChannelIOStr(const std::string& text);

class IPlugAPIBase {
public:
    IPlugAPIBase(const InstanceInfo& info, const Config& config);
    virtual ~IPlugAPIBase();
    IPlugAPIBase(const IPlugAPIBase&) = delete;
    IPlugAPIBase& operator=(const IPlugAPIBase&) = delete;

    // ---- calls a plug-in overrides
    // Audio thread. Inputs of unconnected channels are silent; outputs of unconnected
    // channels go to scratch buffers. The default copies inputs to outputs.
    virtual void ProcessBlock(sample** inputs, sample** outputs, int nFrames);
    // Before processing starts and after a change of sample rate or block size.
    virtual void OnReset() {}
    virtual void OnActivate(bool active) { (void)active; }
    // Main thread, on the framework's idle timer.
    virtual void OnIdle() {}
    // Every parameter change from any source, on the thread that made it (the audio
    // thread for host automation, at its sample offset within the block).
    virtual void OnParamChange(int paramIdx, EParamSource source, int sampleOffset = -1);
    virtual void OnParamChange(int paramIdx) { (void)paramIdx; }
    // After all parameters changed at once (state loaded, defaults); by default announces
    // each one through OnParamChange.
    virtual void OnParamReset(EParamSource source);
    // Main thread, after any parameter change (host, state, UI).
    virtual void OnParamChangeUI(int paramIdx, EParamSource source = kUnknown) {
        (void)paramIdx;
        (void)source;
    }
    // State: by default the parameter values.
    virtual bool SerializeState(IByteChunk& chunk) const { return SerializeParams(chunk); }
    // Returns the position after the data read, or a negative value when refused.
    virtual int UnserializeState(const IByteChunk& chunk, int startPos) { return UnserializeParams(chunk, startPos); }
    // After a state was loaded and every parameter announced.
    virtual void OnRestoreState() {}
    virtual void OnUIOpen() {}
    virtual void OnUIClose() {}
    virtual bool OnHostRequestingSupportedViewConfiguration(int width, int height) {
        (void)width;
        (void)height;
        return true;
    }

    // ---- state helpers
    // The values of all parameters as doubles, in index order.
    bool SerializeParams(IByteChunk& chunk) const;
    // Reads all parameter values; -1 (nothing changed) when startPos is negative or the
    // chunk holds fewer values than there are parameters.
    int UnserializeParams(const IByteChunk& chunk, int startPos);
    // Editor width, height (int32) and scale (float).
    void SerializeEditorSize(IByteChunk& chunk) const;
    int UnserializeEditorSize(const IByteChunk& chunk, int startPos);
    // Every parameter back to its default, announced to the plug-in.
    void DefaultParamValues();

    // ---- parameters and configuration
    IParam* GetParam(int paramIdx) { return paramIdx >= 0 && paramIdx < NParams() ? mParams[size_t(paramIdx)].get() : nullptr; }
    const IParam* GetParam(int paramIdx) const {
        return paramIdx >= 0 && paramIdx < NParams() ? mParams[size_t(paramIdx)].get() : nullptr;
    }
    int NParams() const { return int(mParams.size()); }
    const Config& GetConfig() const { return mConfig; }
    const char* GetPluginName() const { return mConfig.pluginName.c_str(); }
    const char* GetMfrName() const { return mConfig.mfrName.c_str(); }
    int GetPluginVersion() const { return mConfig.vendorVersion; }
    int GetUniqueID() const { return mConfig.uniqueID; }
    int GetMfrID() const { return mConfig.mfrID; }
    const std::vector<IOConfig>& GetIOConfigs() const { return mIOConfigs; }
    int MaxNChannels(bool output) const;

    // ---- queries
    double GetSampleRate() const { return mSampleRate; }
    int GetBlockSize() const { return mBlockSize; }
    int NInChansConnected() const { return mInConnected; }
    int NOutChansConnected() const { return mOutConnected; }
    bool IsInChannelConnected(int ch) const { return ch >= 0 && ch < mInConnected; }
    bool IsOutChannelConnected(int ch) const { return ch >= 0 && ch < mOutConnected; }
    const ITimeInfo& GetTimeInfo() const { return mTimeInfo; }
    double GetTempo() const { return mTimeInfo.mTempo; }
    double GetSamplePos() const { return mTimeInfo.mSamplePos; }
    double GetPPQPos() const { return mTimeInfo.mPPQPos; }
    bool GetTransportIsRunning() const { return mTimeInfo.mTransportIsRunning; }
    void GetTimeSig(int& numerator, int& denominator) const {
        numerator = mTimeInfo.mNumerator;
        denominator = mTimeInfo.mDenominator;
    }
    bool GetBypassed() const { return mBypassed.load(std::memory_order_relaxed); }
    int GetLatency() const { return mLatency.load(); }
    int GetTailSize() const { return mTailSize.load(); }
    bool IsRenderingOffline() const { return mRenderingOffline; }
    virtual EAPI GetAPI() const = 0;
    // The host's name for this instance's track, and its colour; empty / false when the
    // host gave none. Main thread.
    std::string GetHostTrackName() const;
    bool GetHostTrackColor(int& r, int& g, int& b) const;
    // The host's name as it reported it when the plug-in was initialised ("" when it gave
    // none), and the host it names. Main thread.
    const std::string& GetHostName() const { return mHostName; }
    EHost GetHost() const { return mHost; }

    // ---- telling the host
    // A parameter edit from the plug-in's own interface, as one gesture.
    virtual void BeginInformHostOfParamChangeFromUI(int paramIdx) = 0;
    // Sets the parameter, announces it to the plug-in and sends it to the host.
    virtual void SendParameterValueFromUI(int paramIdx, double normalizedValue) = 0;
    virtual void EndInformHostOfParamChangeFromUI(int paramIdx) = 0;
    // Begin, send and end in one call.
    void SetParameterValue(int paramIdx, double normalizedValue);
    // Sends every parameter's current value to the host as edits inside one group edit.
    virtual void DirtyParametersFromUI() = 0;
    // Any thread; the host hears of a change (from the audio thread on the next idle tick).
    virtual void SetLatency(int samples) = 0;
    void SetTailSize(int samples) { mTailSize.store(samples); }
    // Asks the host to re-read names and ranges of the parameters.
    virtual void InformHostOfParameterDetailsChange() = 0;
    // Asks the host to resize the editor window; false when it refused or no editor is open.
    virtual bool EditorResizeFromUI(int width, int height) = 0;

    // ---- editor seam
    void SetEditorFactory(EditorFactory factory) { mEditorFactory = std::move(factory); }
    bool HasEditorFactory() const { return bool(mEditorFactory); }
    bool HasUI() const { return mConfig.plugHasUI && bool(mEditorFactory); }
    // The open editor, or null. Main thread.
    IEditor* GetEditor() const { return mEditor.get(); }
    int GetEditorWidth() const { return mEditorWidth; }
    int GetEditorHeight() const { return mEditorHeight; }
    float GetEditorScale() const { return mEditorScale; }
    void SetEditorSize(int width, int height, float scale = 1.f);
    void SetSizeConstraints(int minW, int maxW, int minH, int maxH);
    void GetSizeConstraints(int& minW, int& maxW, int& minH, int& maxH) const;

protected:
    // Creates the editor through the factory (once); null without a factory.
    IEditor* EnsureEditor();
    void DestroyEditor();

    Config mConfig;
    std::vector<IOConfig> mIOConfigs;
    std::vector<std::unique_ptr<IParam>> mParams;
    double mSampleRate = 44100.0;
    int mBlockSize = 1024;
    int mInConnected = 0;
    int mOutConnected = 0;
    bool mRenderingOffline = false;
    ITimeInfo mTimeInfo;
    std::atomic<bool> mBypassed{false};
    std::atomic<int> mLatency{0};
    std::atomic<int> mTailSize{0};

    mutable std::mutex mTrackMutex;  // main thread only: the channel context
    std::string mTrackName;
    int mTrackColor = -1;  // 0xRRGGBB, -1 none

    std::string mHostName;
    EHost mHost = kHostUninit;

    EditorFactory mEditorFactory;
    std::unique_ptr<IEditor> mEditor;
    int mEditorWidth = 0, mEditorHeight = 0;
    float mEditorScale = 1.f;
    int mMinWidth = 0, mMaxWidth = 0, mMinHeight = 0, mMaxHeight = 0;
};

}  // namespace iplug
