#pragma once
// KV Vantor's plug-in object: four chains of hosted plug-ins compared in one slot of the DAW,
// 25 host parameters, the blind test, short status messages, the state chunk, the installed
// list and the hosted editors' windows. Main thread for everything but ProcessBlock.
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "iplug/IPlugVST3.h"
#include "pc/chain_engine.h"
#include "pc/load_guard.h"
#include "pc/plugin_window.h"
#include "pc/ui/view.h"

namespace pc {

// Parameter indices; the host sees these ids.
enum Param : int {
    kParamChain = 0,
    kParamTrim = 1,     // 1-4, chains A-D
    kParamMode = 5,
    kParamMatch = 6,    // 6-9
    kParamMix = 10,     // 10-13
    kParamRack = 14,    // 14-17
    kParamMeasure = 18,
    kParamResponse = 19,
    kParamRange = 20,
    kParamBypass = 21,  // 21-24
    kNumParams = 25,
};

// Status texts of the editor footer.
namespace msg {
inline constexpr const char* kLoaded = "PLUGIN LOADED";
inline constexpr const char* kLoadFailed = "PLUGIN COULD NOT BE LOADED";
inline constexpr const char* kStillMissing = "PLUGIN IS STILL MISSING";
inline constexpr const char* kNoPlugins = "NO PLUGINS FOUND";
inline constexpr const char* kListUpdated = "PLUGIN LIST UPDATED";
inline constexpr const char* kFoldersNotKept = "PLUGIN LIST UPDATED - FOLDERS NOT KEPT";
inline constexpr const char* kChainCopied = "CHAIN COPIED";
inline constexpr const char* kNoEditor = "THIS PLUGIN HAS NO EDITOR";
inline constexpr const char* kBlindStarted = "BLIND TEST - CHAINS SHUFFLED";
inline constexpr const char* kBlindRevealed = "BLIND TEST REVEALED";
inline constexpr const char* kIntegratedReset = "INTEGRATED MEASUREMENT RESET";
}  // namespace msg

inline constexpr int kEditorWidth = 1000, kEditorHeight = 760;
inline constexpr float kMinScale = 0.75f, kMaxScale = 2.0f;
inline constexpr const char* kVersionText = "v1.2.1";

// The "Response" ladder step from v: direction below 1 down, else up.
double StepResponseValue(double v, int direction);
// 1 or 2 channels from the connected inputs and outputs; lastCount when no output is connected.
int ChannelCountFor(int inputs, int outputs, int lastCount);
// A new blind order: never the previous order, never starting on the heard chain, unless 100
// uniform shuffles all fail (then the 100th).
std::array<int, 4> ShuffleBlind(std::mt19937& rng, const std::array<int, 4>& previous, int heard);

}  // namespace pc

class KVVantor final : public iplug::IPlugVST3 {
public:
    explicit KVVantor(const iplug::InstanceInfo& info);
    ~KVVantor() override;

    // ---- host side
    void OnUIClose() override {}
    bool SerializeState(iplug::IByteChunk& chunk) const override;
    int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
    void OnIdle() override;
    void OnReset() override;
    void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;

    // ---- seams for tests: the monotonic clock in seconds and the blind test's generator
    void SetClock(std::function<double()> clock) { clock_ = std::move(clock); }
    void SetBlindGenerator(std::mt19937* rng) { blindRng_ = rng; }
    // The engine's loader (GuardedLoadPlugin unless a test sets another before loading).
    void SetLoader(pc::Loader loader) { loader_ = std::move(loader); }

    // ---- operations of the editor (main thread)
    int ChannelCount(int inputs, int outputs) const;
    void ReportLatency(int samples);
    void AfterChange();
    const std::vector<pc::PluginRef>& InstalledPlugins();
    bool InstalledFilled() const { return installedFilled_; }
    // Scans and keeps the VST3_PATH and CLAP_PATH folders without waiting: while another host
    // holds the folder list, the idle ticks try again (FolderKeeper).
    void Rescan();
    const pc::FolderKeeper& Keeper() const { return keeper_; }
    std::vector<pc::PluginRef> ClassesIn(const pc::PluginRef& ref, std::string& error);
    void ShowMessage(const char* text);
    void LoadIntoSlot(int chain, int slot, const pc::PluginRef& ref);
    void ReloadSlot(int chain, int slot);
    void RemoveSlot(int chain, int slot);
    void ToggleBypass(int chain, int slot);
    void MoveSlot(int fromChain, int fromSlot, int toChain, int toSlot);
    void CopyChain(int from, int to);
    void ClearChain(int chain);
    void OpenPluginWindow(int chain, int slot);
    void ClosePluginWindow(int chain, int slot);
    bool HasPluginWindow(int chain, int slot) const { return windows_.count(chain * pc::kSlots + slot) != 0; }
    // The slot's editor window, or null.
    const pc::PluginWindow* PluginWindowAt(int chain, int slot) const {
        auto it = windows_.find(chain * pc::kSlots + slot);
        return it == windows_.end() ? nullptr : it->second.get();
    }
    // gesture: 0 begin, 1 change, 2 end, 3 single.
    void SetParamFromUI(int index, double value, int gesture);
    void ChainButton(int chain);
    void SetTrim(int chain, double db, int gesture);
    void SetMix(int chain, double fraction, int gesture);
    void ToggleMatch(int chain);
    void ToggleChainBypass(int chain);
    void ToggleBlind();
    void BlindListen(int button);
    void SetMode(int mode);
    void SetWindow(int window);
    void StepResponse(int direction);
    void StepRange(double db);
    void ResetIntegrated();

    // ---- what the editor reads
    void FillDisplay(pc::ui::DisplayData& d) const;
    const char* Message() const { return message_; }
    bool BlindActive() const { return blindActive_; }
    bool BlindRevealed() const { return blindRevealed_; }
    const std::array<int, 4>& BlindOrder() const { return blindOrder_; }
    float PendingScale() const { return pendingScale_; }
    int ReportedLatency() const { return reportedLatency_; }
    pc::ChainEngine& Engine() { return *engine_; }
    // The display needs a refresh on the next idle call.
    void ForceRefresh() { lastRefresh_ = -1; }
    // Seconds of the monotonic clock (or of the clock a test set).
    double Now() const;

private:
    double P(int index) const { return GetParam(index)->Value(); }
    bool On(int index) const { return P(index) >= 0.5; }
    void SlotChanged();
    void KeepFolders(double now);
    void DestroyWindows();

    std::unique_ptr<pc::ChainEngine> engine_;
    pc::Loader loader_;
    std::vector<pc::PluginRef> installed_;
    bool installedFilled_ = false;
    pc::FolderKeeper keeper_;
    std::map<int, std::unique_ptr<pc::PluginWindow>> windows_;
    std::atomic<int> lastChannels_{0};
    int reportedLatency_ = 0;
    float pendingScale_ = 0;
    const char* message_ = nullptr;
    double messageExpiry_ = 0;
    double lastRefresh_ = -1;  // below 0: refresh on the next idle call
    bool blindActive_ = false, blindRevealed_ = false;
    std::array<int, 4> blindOrder_{0, 1, 2, 3};
    bool browserPick_ = false;  // the reference being loaded was picked from the installed list
    std::function<double()> clock_;
    std::mt19937* blindRng_ = nullptr;
};

namespace vantor {
Steinberg::IPluginFactory* createFactory();
const kv::vst::Uid& classId();
}  // namespace vantor
