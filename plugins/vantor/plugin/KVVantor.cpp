// KV Vantor's plug-in object.
#include "KVVantor.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "container_control.h"
#include "igraphics/IGraphicsEditor.h"
#include "pc/load_guard.h"
#include "pc/scanner.h"

namespace pc {

double StepResponseValue(double v, int direction) {
    static constexpr double kLadder[] = {0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 3, 5, 10};
    int e = 9;
    for (int i = 0; i < 10; ++i)
        if (kLadder[i] >= v - 1e-6) {
            e = i;
            break;
        }
    int index;
    if (direction < 1) index = std::max(e - 1, 0);
    else index = kLadder[e] > v + 1e-6 ? e : std::min(e, 8) + 1;
    return kLadder[index];
}

int ChannelCountFor(int inputs, int outputs, int lastCount) {
    if (outputs <= 0) return lastCount > 0 ? lastCount : 2;
    return std::min(std::max(inputs, 1), outputs) >= 2 ? 2 : 1;
}

std::array<int, 4> ShuffleBlind(std::mt19937& rng, const std::array<int, 4>& previous, int heard) {
    std::array<int, 4> order{};
    for (int attempt = 0; attempt < 100; ++attempt) {
        order = {0, 1, 2, 3};
        for (int i = 0; i < 3; ++i) std::swap(order[size_t(i)], order[size_t(std::uniform_int_distribution<int>(i, 3)(rng))]);
        if (order != previous && order[0] != heard) break;
    }
    return order;
}

}  // namespace pc

namespace {

using namespace pc;

const char* const kLetters[] = {"A", "B", "C", "D"};

iplug::Config MakeConfig() {
    iplug::Config c;
    c.nParams = kNumParams;
    c.nPresets = 1;
    c.channelIOStr = "1-1 2-2";
    c.pluginName = c.productName = "KV Vantor";
    c.mfrName = "Kelvane Audio";
    c.vendorVersion = 0x00010201;
    c.uniqueID = iplug::FourCC("Vant");
    c.mfrID = iplug::FourCC("Kelv");
    c.plugType = iplug::kEffect;
    c.plugHasUI = true;
    c.plugWidth = kEditorWidth;
    c.plugHeight = kEditorHeight;
    c.plugMinWidth = int(kEditorWidth * kMinScale);
    c.plugMinHeight = int(kEditorHeight * kMinScale);
    c.plugMaxWidth = int(kEditorWidth * kMaxScale);
    c.plugMaxHeight = int(kEditorHeight * kMaxScale);
    c.plugHostResize = true;
    c.bundleID = "audio.kelvane.vantor";
    c.appGroupID = "audio.kelvane.shared";
    return c;
}

// One process-wide generator, seeded on first use from the system's random device and the clock.
std::mt19937& ProcessGenerator() {
    static std::mt19937 rng([] {
        std::random_device device("/dev/urandom");
        const auto ns = std::chrono::steady_clock::now().time_since_epoch();
        return device() ^ std::uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(ns).count());
    }());
    return rng;
}

// "VPC1"-wrapping chunk tags.
constexpr int kEditorTag = iplug::FourCC("KVZ1");

}  // namespace

KVVantor::KVVantor(const iplug::InstanceInfo& info) : IPlugVST3(info, MakeConfig()) {
    engine_ = std::make_unique<ChainEngine>(
        [this](const PluginRef& ref, double rate, int block, int channels) -> LoadResult {
            if (loader_) return loader_(ref, rate, block, channels);
            // A plug-in picked in the browser comes from the plug-in folders' own listing.
            if (browserPick_) return LoadPlugin(ref, rate, block, channels);
            return GuardedLoadPlugin(ref, rate, block, channels);
        });
    using iplug::IParam;
    GetParam(kParamChain)->InitEnum("Chain", 0, {"A", "B", "C", "D"});
    GetParam(kParamMode)->InitEnum("Mode", 0, {"Chain Compare", "Rack"}, IParam::kFlagCannotAutomate);
    for (int c = 0; c < kChains; ++c) {
        const std::string letter = kLetters[c];
        GetParam(kParamTrim + c)->InitDouble(("Trim " + letter).c_str(), 0, -24, 24, 0.1, "dB");
        GetParam(kParamMatch + c)->InitBool(("Match " + letter).c_str(), true, "", 0, "", "Off", "On");
        GetParam(kParamMix + c)->InitDouble(("Dry/Wet " + letter).c_str(), 100, 0, 100, 1, "%");
        GetParam(kParamRack + c)->InitBool(("Rack " + letter).c_str(), c == 0, "", 0, "", "Off", "On");
        GetParam(kParamBypass + c)->InitBool(("Bypass " + letter).c_str(), false, "", 0, "", "Off", "On");
    }
    GetParam(kParamMeasure)
        ->InitEnum("Measure", 0, {"Momentary 400 ms", "Short-term 3 s", "Integrated"}, IParam::kFlagCannotAutomate);
    GetParam(kParamResponse)
        ->InitDouble("Response", 0.05, 0.02, 10, 0.01, "s", IParam::kFlagCannotAutomate, "", IParam::ShapeExp());
    GetParam(kParamRange)->InitDouble("Range", 24, 1, 40, 1, "dB", IParam::kFlagCannotAutomate);
    engine_->onSlotChange = [this](int chain, int slot) { windows_.erase(chain * kSlots + slot); };
    InstallEditor(*this);
}

KVVantor::~KVVantor() {
    DestroyWindows();
    engine_->ClearAll();
}

double KVVantor::Now() const {
    if (clock_) return clock_();
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count()) /
           1e9;
}

void KVVantor::DestroyWindows() { windows_.clear(); }

// ---- state -----------------------------------------------------------------------------------------

bool KVVantor::SerializeState(iplug::IByteChunk& chunk) const {
    const std::vector<std::uint8_t> blob = ChainEngine::Serialize(engine_->Save());
    const std::int32_t version = 1, length = std::int32_t(blob.size());
    chunk.Put(&version);
    chunk.Put(&length);
    chunk.PutBytes(blob.data(), length);
    const bool ok = SerializeParams(chunk);
    if (ok) {
        const std::int32_t tag = kEditorTag;
        chunk.Put(&tag);
        SerializeEditorSize(chunk);
    }
    return ok;
}

int KVVantor::UnserializeState(const iplug::IByteChunk& chunk, int startPos) {
    // Positions are checked in 64 bits, so a forged length cannot wrap past the chunk.
    const std::int64_t size = chunk.Size(), p = startPos;
    std::int32_t version = 0, length = 0;
    if (p < 0 || p + 4 > size) return -1;
    chunk.Get(&version, startPos);
    if (version != 1 || p + 8 > size) return -1;
    chunk.Get(&length, startPos + 4);
    if (length < 0 || p + 8 + length > size) return -1;

    std::vector<SavedSlot> slots;
    if (ChainEngine::Deserialize(chunk.GetData() + p + 8, std::size_t(length), slots)) {
        DestroyWindows();
        engine_->Restore(slots);
        ReportLatency(engine_->UpdateLatency());
    }
    ForceRefresh();

    const int params = UnserializeParams(chunk, int(p + 8 + length));
    if (params < 0) return int(size);
    int r = params;
    std::int32_t tag = 0;
    if (std::int64_t(r) + 16 <= size && chunk.Get(&tag, r) >= 0 && tag == kEditorTag) {
        std::int32_t w = 0, h = 0;
        float scale = 0;
        chunk.Get(&w, r + 4);
        chunk.Get(&h, r + 8);
        chunk.Get(&scale, r + 12);
        if (!GetEditor()) {
            // Only a size the scale limits allow: a forged one must not size a giant canvas.
            const bool fits = w >= int(kEditorWidth * kMinScale) && w <= int(kEditorWidth * kMaxScale) &&
                              h >= int(kEditorHeight * kMinScale) && h <= int(kEditorHeight * kMaxScale) &&
                              std::isfinite(scale) && scale >= kMinScale && scale <= kMaxScale;
            if (fits) SetEditorSize(w, h, scale);
        } else if (std::isfinite(scale) && scale >= kMinScale && scale <= kMaxScale) {
            pendingScale_ = scale;
        }
        r += 16;
    }
    return r;
}

// ---- host calls --------------------------------------------------------------------------------------

int KVVantor::ChannelCount(int inputs, int outputs) const {
    return ChannelCountFor(inputs, outputs, lastChannels_.load(std::memory_order_relaxed));
}

void KVVantor::ReportLatency(int samples) {
    if (samples == GetLatency()) return;
    reportedLatency_ = samples;
    SetLatency(samples);
}

void KVVantor::OnReset() {
    const int c = ChannelCount(NInChansConnected(), NOutChansConnected());
    const int block = std::max(GetBlockSize(), 32);
    const double rate = GetSampleRate();
    if (rate != engine_->SampleRate() || block != engine_->MaxBlock() || c != engine_->Channels())
        engine_->Prepare(rate, block, c);
    ReportLatency(engine_->UpdateLatency());
}

void KVVantor::ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) {
    const int nIn = NInChansConnected(), nOut = NOutChansConnected();
    const int c = std::min(std::max(nIn, 1), nOut) >= 2 ? 2 : 1;
    if (nOut > 0) {
        lastChannels_.store(c, std::memory_order_relaxed);
        if (nFrames != 0)
            for (int k = 0; k < nOut; ++k) {
                if (nIn <= 0) std::fill(outputs[k], outputs[k] + nFrames, 0.0);
                else if (outputs[k] != inputs[std::min(k, nIn - 1)])
                    std::copy(inputs[std::min(k, nIn - 1)], inputs[std::min(k, nIn - 1)] + nFrames, outputs[k]);
            }
    }
    const iplug::ITimeInfo& time = GetTimeInfo();
    Transport t;
    t.tempo = time.mTempo > 0 ? time.mTempo : 120;
    t.ppqPos = time.mPPQPos;
    t.samplePos = std::int64_t(time.mSamplePos);
    t.numerator = time.mNumerator;
    t.denominator = time.mDenominator;
    t.playing = time.mTransportIsRunning;

    MixSettings s;
    s.mode = std::int32_t(P(kParamMode));
    s.chain = std::clamp(std::int32_t(P(kParamChain)), 0, 3);
    for (int k = 0; k < kChains; ++k) {
        s.trimDb[size_t(k)] = P(kParamTrim + k);
        s.match[size_t(k)] = On(kParamMatch + k);
        s.mix[size_t(k)] = P(kParamMix + k) / 100.0;
        s.rack[size_t(k)] = On(kParamRack + k);
        s.bypass[size_t(k)] = On(kParamBypass + k);
    }
    s.measure = std::int32_t(P(kParamMeasure));
    s.response = P(kParamResponse);
    s.range = P(kParamRange);
    if (nOut <= 0) return;
    engine_->Process(outputs, outputs, c, nFrames, s, t);
    if (nOut > c && nFrames != 0)
        for (int k = c; k < nOut; ++k) std::copy(outputs[c - 1], outputs[c - 1] + nFrames, outputs[k]);
}

void KVVantor::OnIdle() {
    if (pendingScale_ > 0 && GetEditor()) {
        EditorResizeFromUI(int(std::lround(kEditorWidth * pendingScale_)),
                           int(std::lround(kEditorHeight * pendingScale_)));
        pendingScale_ = 0;
    }
    const int last = lastChannels_.load(std::memory_order_relaxed);
    if (last > 0 && engine_->MaxBlock() > 0 && last != engine_->Channels()) {
        engine_->Prepare(engine_->SampleRate(), engine_->MaxBlock(), last);
        ReportLatency(engine_->UpdateLatency());
    }
    if (engine_->Idle()) {
        ReportLatency(engine_->UpdateLatency());
        DirtyParametersFromUI();
        ForceRefresh();
    }
    PluginWindow::Idle();
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (it->second->CloseRequested()) it = windows_.erase(it);
        else ++it;
    }
    const double now = Now();
    KeepFolders(now);
    if (message_ && now >= messageExpiry_) {
        message_ = nullptr;
        ForceRefresh();
    }
    iplug::igraphics::IGraphics* g = iplug::igraphics::GetEditorGraphics(*this);
    auto* control = g ? dynamic_cast<ContainerControl*>(g->GetControlWithTag(0)) : nullptr;
    if (control) {
        if (control->pendingBrowser) {
            control->pendingBrowser = false;
            control->OpenBrowser(control->pendingChain, control->pendingSlot);
        }
        control->Tick();
    }
    if (lastRefresh_ < 0 || now - lastRefresh_ >= 0.1) {
        lastRefresh_ = now;
        if (control) {
            FillDisplay(control->Display());
            control->SetDirty(false);
        }
    }
}

// ---- operations ------------------------------------------------------------------------------------------

void KVVantor::SlotChanged() {
    ReportLatency(engine_->UpdateLatency());
    DirtyParametersFromUI();
    ForceRefresh();
}

void KVVantor::AfterChange() { SlotChanged(); }

const std::vector<PluginRef>& KVVantor::InstalledPlugins() {
    if (!installedFilled_) Rescan();
    return installed_;
}

void KVVantor::Rescan() {
    installed_ = ListInstalledPlugins();
    installedFilled_ = true;
    // Projects saved with plug-ins from these folders must load in later sessions too, even
    // when those start without the variables; a scan that could not keep them says so.
    const FolderKeeper::State kept = keeper_.Start(PathFolders(), Now());
    if (installed_.empty()) ShowMessage(msg::kNoPlugins);
    else ShowMessage(kept == FolderKeeper::State::kKept ? msg::kListUpdated : msg::kFoldersNotKept);
}

// A keeping the scan left pending: once the lock comes free the folders go in and the message
// turns to plain success; when the keeper gives up, the failure is told again.
void KVVantor::KeepFolders(double now) {
    if (keeper_.state() != FolderKeeper::State::kPending) return;
    const FolderKeeper::State kept = keeper_.Tick(now);
    if (kept == FolderKeeper::State::kKept && message_ == msg::kFoldersNotKept) ShowMessage(msg::kListUpdated);
    else if (kept == FolderKeeper::State::kFailed && !installed_.empty()) ShowMessage(msg::kFoldersNotKept);
}

std::vector<PluginRef> KVVantor::ClassesIn(const PluginRef& ref, std::string& error) {
    return ListClasses(ref, error);
}

void KVVantor::ShowMessage(const char* text) {
    message_ = text;
    messageExpiry_ = Now() + 3;
    ForceRefresh();
}

void KVVantor::LoadIntoSlot(int chain, int slot, const PluginRef& ref) {
    browserPick_ = std::any_of(installed_.begin(), installed_.end(),
                               [&](const PluginRef& r) { return r.format == ref.format && r.path == ref.path; });
    const std::string error = engine_->Load(chain, slot, ref, std::nullopt, false);
    browserPick_ = false;
    ShowMessage(error.empty() ? msg::kLoaded : msg::kLoadFailed);
    SlotChanged();
    if (error.empty()) OpenPluginWindow(chain, slot);
}

void KVVantor::ReloadSlot(int chain, int slot) {
    for (const SavedSlot& r : engine_->Save()) {
        if (r.chain != chain || r.slot != slot) continue;
        const std::string error = engine_->Load(chain, slot, r.ref, r.state, r.bypass);
        ShowMessage(error.empty() ? msg::kLoaded : msg::kStillMissing);
        break;
    }
    SlotChanged();
}

void KVVantor::RemoveSlot(int chain, int slot) {
    engine_->Clear(chain, slot);
    SlotChanged();
}

void KVVantor::ToggleBypass(int chain, int slot) {
    engine_->SetBypass(chain, slot, !engine_->Info(chain, slot).bypass);
    SlotChanged();
}

void KVVantor::MoveSlot(int fromChain, int fromSlot, int toChain, int toSlot) {
    if (fromChain == toChain && fromSlot == toSlot) return;
    engine_->Move(fromChain, fromSlot, toChain, toSlot);
    SlotChanged();
}

void KVVantor::CopyChain(int from, int to) {
    if (from == to) return;
    engine_->CopyChain(from, to);
    ShowMessage(msg::kChainCopied);
    SlotChanged();
}

void KVVantor::ClearChain(int chain) {
    for (int s = 0; s < kSlots; ++s) engine_->Clear(chain, s);
    SlotChanged();
}

void KVVantor::OpenPluginWindow(int chain, int slot) {
    const int key = chain * kSlots + slot;
    if (auto it = windows_.find(key); it != windows_.end()) {
        it->second->ToFront();
        return;
    }
    std::shared_ptr<HostedPlugin> plugin = engine_->Plugin(chain, slot);
    if (!plugin) return;
    // Centred on the screen that shows KV Vantor's own editor.
    void* owner = reinterpret_cast<void*>(uintptr_t(iplug::igraphics::GetEditorParentWindow(*this)));
    auto window = PluginWindow::Open(plugin, PluginWindowTitle(plugin->ref.name, chain, slot), owner);
    if (window) windows_[key] = std::move(window);
    else ShowMessage(msg::kNoEditor);
}

void KVVantor::ClosePluginWindow(int chain, int slot) { windows_.erase(chain * kSlots + slot); }

void KVVantor::SetParamFromUI(int index, double value, int gesture) {
    iplug::IParam* p = GetParam(index);
    if (!p) return;
    if (gesture == 3 || gesture == 0) BeginInformHostOfParamChangeFromUI(index);
    if (gesture == 0) {
        ForceRefresh();
        return;
    }
    if (p->GetStepped() && p->GetStep() > 0) value = std::round(value / p->GetStep()) * p->GetStep();
    p->Set(value);
    SendParameterValueFromUI(index, std::clamp(p->GetNormalized(), 0.0, 1.0));
    if (gesture == 2 || gesture == 3) EndInformHostOfParamChangeFromUI(index);
    ForceRefresh();
}

void KVVantor::ChainButton(int chain) {
    if (int(P(kParamMode)) == 1) SetParamFromUI(kParamRack + chain, On(kParamRack + chain) ? 0 : 1, 3);
    else SetParamFromUI(kParamChain, chain, 3);
}

void KVVantor::SetTrim(int chain, double db, int gesture) { SetParamFromUI(kParamTrim + chain, db, gesture); }

void KVVantor::SetMix(int chain, double fraction, int gesture) {
    SetParamFromUI(kParamMix + chain, fraction * 100, gesture);
}

void KVVantor::ToggleMatch(int chain) { SetParamFromUI(kParamMatch + chain, On(kParamMatch + chain) ? 0 : 1, 3); }

void KVVantor::ToggleChainBypass(int chain) {
    SetParamFromUI(kParamBypass + chain, On(kParamBypass + chain) ? 0 : 1, 3);
}

void KVVantor::ToggleBlind() {
    if (blindActive_) {
        blindActive_ = false;
        blindRevealed_ = true;
        ShowMessage(msg::kBlindRevealed);
        return;
    }
    const std::array<int, 4> previous = blindOrder_;
    const int heard = int(P(kParamChain));
    blindOrder_ = ShuffleBlind(blindRng_ ? *blindRng_ : ProcessGenerator(), previous, heard);
    blindActive_ = true;
    blindRevealed_ = false;
    DestroyWindows();
    if (int(P(kParamMode)) == 1) SetParamFromUI(kParamMode, 0, 3);
    SetParamFromUI(kParamChain, blindOrder_[0], 3);
    ShowMessage(msg::kBlindStarted);
}

void KVVantor::BlindListen(int button) {
    if (!blindActive_) return;
    SetParamFromUI(kParamChain, blindOrder_[size_t(std::clamp(button, 0, 3))], 3);
}

void KVVantor::SetMode(int mode) {
    if (blindActive_) return;
    SetParamFromUI(kParamMode, mode >= 1 ? 1 : 0, 3);
}

void KVVantor::SetWindow(int window) {
    SetParamFromUI(kParamMeasure, std::clamp(window, 0, 2), 3);
    engine_->resetIntegrated.store(true);
}

void KVVantor::StepResponse(int direction) {
    SetParamFromUI(kParamResponse, StepResponseValue(P(kParamResponse), direction), 3);
}

void KVVantor::StepRange(double db) { SetParamFromUI(kParamRange, std::clamp(P(kParamRange) + db, 1.0, 40.0), 3); }

void KVVantor::ResetIntegrated() {
    engine_->resetIntegrated.store(true);
    ShowMessage(msg::kIntegratedReset);
}

// ---- display ------------------------------------------------------------------------------------------

void KVVantor::FillDisplay(ui::DisplayData& d) const {
    d.mode = int(P(kParamMode));
    d.chain = std::clamp(int(P(kParamChain)), 0, 3);
    d.measure = int(P(kParamMeasure));
    d.response = float(P(kParamResponse));
    d.range = float(P(kParamRange));
    for (int c = 0; c < kChains; ++c) {
        for (int s = 0; s < kSlots; ++s) {
            const SlotInfo info = engine_->Info(c, s);
            ui::SlotView& v = d.slots[c][s];
            v.name = info.name;
            if (info.path.empty() && info.id.empty()) v.state = ui::SlotState::Empty;
            else if (!info.loaded) v.state = ui::SlotState::Missing;
            else v.state = info.bypass ? ui::SlotState::Bypassed : ui::SlotState::Loaded;
        }
        d.chainLufs[c] = engine_->ChainLufs(c);
        d.matchDb[c] = engine_->MatchDb(c);
        d.trimDb[c] = float(P(kParamTrim + c));
        d.match[c] = On(kParamMatch + c);
        d.mix[c] = float(P(kParamMix + c) / 100.0);
        d.rack[c] = On(kParamRack + c);
        d.bypass[c] = On(kParamBypass + c);
        d.blindOrder[c] = blindOrder_[size_t(c)];
    }
    d.blind = blindActive_;
    d.revealed = blindRevealed_;
    d.inputLufs = engine_->InputLufs();
    d.pluginCount = installedFilled_ ? int(installed_.size()) : 0;
    d.message = message_ && Now() < messageExpiry_ ? message_ : nullptr;
    d.version = kVersionText;
    d.formatName = GetAPI() == iplug::kAPIAUv2 ? "AU" : GetAPI() == iplug::kAPICLAP ? "CLAP" : "VST3";
}

// ---- factory --------------------------------------------------------------------------------------------

const kv::vst::Uid& vantor::classId() {
    static const kv::vst::Uid id(0x4B565661, 0x6E746F72, std::uint32_t(iplug::FourCC("Kelv")),
                                 std::uint32_t(iplug::FourCC("Vant")));
    return id;
}

Steinberg::IPluginFactory* vantor::createFactory() {
    using namespace kv::vst;
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    auto* f = new PluginFactory(makeFactoryInfo("Kelvane Audio", "https://kelvane.audio", "support@kelvane.audio"));
    f->registerClass(makeClassInfo(classId(), kVstAudioEffectClass, "KV Vantor", kSimpleModeSupported, "Fx|Tools", "",
                                   "1.2.1", "VST 3.8.1"),
                     iplug::MakePlug<KVVantor>);
    return f;
}
