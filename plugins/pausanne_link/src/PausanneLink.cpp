/*
 * Connects the host's callbacks to one LinkController: idle calls tick it, the project state
 * carries its options, and the editor gets its address. The audio callback copies samples and
 * reports a transport start through an atomic flag instead of calling the controller, which keeps
 * the link's work off the audio thread. createFactory registers the class so that the host can
 * create instances.
 */
#include "PausanneLink.h"

#include "link_view.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {
iplug::Config makeConfig() {
    iplug::Config c;
    c.nParams = 0;
    c.nPresets = 1;
    c.channelIOStr = "1-1 1-2 2-2";
    c.pluginName = c.productName = "KV Pausanne Link";
    c.mfrName = "Kelvane Audio";
    // Reads as 1.2.0 and has to move together with the version text in createFactory.
    c.vendorVersion = 0x00010200;
    c.uniqueID = iplug::FourCC("Paus");
    c.mfrID = iplug::FourCC("Kelv");
    c.latency = 0;
    c.plugDoesChunks = true;
    c.plugType = iplug::kEffect;
    c.plugHasUI = true;
    c.plugWidth = c.plugMinWidth = c.plugMaxWidth = pausanne_link::ui::kEditorWidth;
    c.plugHeight = c.plugMinHeight = c.plugMaxHeight = pausanne_link::ui::kEditorHeight;
    c.plugHostResize = false;
    c.bundleID = "audio.kelvane.pausanne-link";
    c.appGroupID = "audio.kelvane.shared";
    return c;
}
}  // namespace

KVPausanneLink::KVPausanneLink(const iplug::InstanceInfo& info) : IPlugVST3(info, makeConfig()) {
    // Done in the body, when the controller member is already built.
    pausanne_link::ui::InstallEditor(*this, &controller);
}

void KVPausanneLink::ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) {
    const int nIn = NInChansConnected(), nOut = NOutChansConnected();
    if (nOut > 0) {
        if (nIn <= 0) {
            if (nFrames > 0)
                for (int c = 0; c < nOut; ++c) std::fill(outputs[c], outputs[c] + nFrames, 0.0);
        } else if (nFrames != 0) {
            for (int c = 0; c < nOut; ++c) {
                // With fewer inputs than outputs the last input feeds the rest: for one input and
                // two outputs, c = 1 gives min(1, 0) = 0.
                const iplug::sample* src = inputs[std::min(c, nIn - 1)];
                // A host may process in place; std::copy must not be given its own source as the
                // destination.
                if (src != outputs[c]) std::copy(src, src + nFrames, outputs[c]);
            }
        }
    }
    const bool playing = GetTransportIsRunning();
    // Only the change from stopped to playing sets the flag. Nothing in this function clears it.
    if (playing && !controller.wasPlaying) controller.transportStarted.store(true, std::memory_order_relaxed);
    controller.wasPlaying = playing;
}

void KVPausanneLink::OnIdle() {
    const double now = pausanne_link::SteadySeconds();
    // The stamp becomes now, not the previous stamp plus 0.1, so a late idle call leads to one
    // tick and no burst to catch up.
    if (now - lastTickTime >= 0.1) {
        lastTickTime = now;
        controller.Tick();
    }
    if (iplug::IEditor* editor = GetEditor(); editor && now - lastRedrawTime >= 0.2) {
        lastRedrawTime = now;
        editor->SetAllControlsDirty();
    }
}

bool KVPausanneLink::SerializeState(iplug::IByteChunk& chunk) const {
    const std::string text = controller.SaveState();
    const int32_t n = int32_t(text.size());
    chunk.Put(&n);
    chunk.PutBytes(text.data(), n);
    return true;
}

int KVPausanneLink::UnserializeState(const iplug::IByteChunk& chunk, int startPos) {
    if (startPos < 0 || int64_t(chunk.Size()) - startPos < 4) return -1;
    int32_t n = 0;
    chunk.Get(&n, startPos);
    // In 64 bits, a negative length counting as none: the end never lies before the text
    // and never wraps.
    const int64_t length = std::max<int64_t>(n, 0);
    const int64_t end = int64_t(startPos) + 4 + length;
    std::string text;
    if (end <= chunk.Size()) {
        text.assign(reinterpret_cast<const char*>(chunk.GetData()) + startPos + 4, size_t(length));
        text.resize(std::strlen(text.c_str()));  // cut at the first zero byte
    }
    for (const auto& [key, option] : {std::pair{"a=", &controller.autoStart}, std::pair{"p=", &controller.restartOnPlay}}) {
        const size_t at = text.find(key);
        // An option whose key is missing keeps its value. A key that is present sets it: '1' means
        // on, any other character or the end of the text means off.
        if (at != std::string::npos) option->exchange(at + 2 < text.size() && text[at + 2] == '1');
    }
    // May lie beyond the chunk's end when the stored length is too large.
    return int(std::min<int64_t>(end, INT_MAX));
}

Steinberg::IPluginFactory* pausanne_link::createFactory() {
    using namespace kv::vst;
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    auto* f = new PluginFactory(makeFactoryInfo("Kelvane Audio", "https://kelvane.audio", "support@kelvane.audio"));
    f->registerClass(makeClassInfo(classId(), kVstAudioEffectClass, "KV Pausanne Link", kSimpleModeSupported,
                                   "Fx|Tools", "", "1.2.0", "VST 3.8.1"),
                     iplug::MakePlug<KVPausanneLink>);
    return f;
}
