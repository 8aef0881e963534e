// The layer's test components, one shared object in "KV Test Units.component": a gain (no view
// of its own) and a delay of N samples reported as latency, with a gain and a view of its own
// that grows and shrinks when clicked. Both are stereo or mono.
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "au/AUCanvasView.h"
#include "au/AUEffectBase.h"

namespace {

// Implements a gain and a sample delay on the shared effect base, along with a small view for the
// delay. A host reaches them through the exported symbols at the end: two factories that create
// the units, and a view record whose name must equal the one the delay reports as its view class.
// Parameter ids follow the order of the AddParameter calls, so 0 is the delay's length and 1 its
// gain. Gains are given in decibels and turned into factors, -20 dB being 0.1.
float DbToGain(float db) { return std::pow(10.f, db / 20.f); }

class TestGain final : public au::AUEffectBase {
public:
    explicit TestGain(const AudioComponentDescription& d) : AUEffectBase(d, "KV Test: Gain AU") {
        AddParameter("Gain", "dB", -60.f, 12.f, 0.f);
    }

private:
    OSStatus ProcessFrames(const float* const* in, float* const* out, int channels, UInt32 frames) override {
        // Read once per call, so a new gain takes effect at the next block.
        const float g = DbToGain(Param(0));
        for (int c = 0; c < channels; ++c)
            for (UInt32 i = 0; i < frames; ++i) out[c][i] = in[c][i] * g;
        return noErr;
    }
};

class TestDelay final : public au::AUEffectBase {
public:
    static constexpr int kMaxDelay = 200000;
    explicit TestDelay(const AudioComponentDescription& d) : AUEffectBase(d, "KV Test: Delay AU") {
        AddParameter("Delay", "samples", 0.f, float(kMaxDelay), 0.f);
        AddParameter("Gain", "dB", -60.f, 12.f, 0.f);
    }

private:
    const char* ViewClassName() const override { return "KvTestDelayView"; }
    std::string ViewBundlePath() const override {
        // Looking up the address of a function in this library yields the file it was loaded from;
        // the path is empty if the lookup fails.
        Dl_info info{};
        return ::dladdr(reinterpret_cast<void*>(&DbToGain), &info) && info.dli_fname ? info.dli_fname : "";
    }
    // Gives each channel a silent line, so the first samples after a start come out as zeros until
    // the delay has passed. It must run before ProcessFrames, which indexes these lines.
    OSStatus OnInitialize() override {
        lines_.assign(std::size_t(Channels()), std::vector<float>(kMaxDelay + 1, 0.f));
        write_ = 0;
        return noErr;
    }
    // Rounded the same way as in ProcessFrames, so the reported latency matches the samples really
    // delayed: 96 at 48000 Hz is 0.002 s.
    double LatencySeconds() const override { return std::lround(Param(0)) / SampleRate(); }
    void OnParameterChanged(AudioUnitParameterID id) override {
        if (id == 0) PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
    }
    OSStatus ProcessFrames(const float* const* in, float* const* out, int channels, UInt32 frames) override {
        const auto delay = std::size_t(std::lround(Param(0)));
        const float g = DbToGain(Param(1));
        // One slot more than the longest delay; with only 200000 slots a delay of 200000 would
        // land on the sample just written.
        const std::size_t size = kMaxDelay + 1;
        for (UInt32 i = 0; i < frames; ++i) {
            // Adding the size first keeps the unsigned difference from wrapping: write_ 10 and
            // delay 96 give slot 199915.
            const std::size_t read = (write_ + size - delay) % size;
            for (int c = 0; c < channels; ++c) {
                std::vector<float>& line = lines_[std::size_t(c)];
                // Stored before the output is read, so a delay of 0 passes the current sample
                // through.
                line[write_] = in[c][i];
                out[c][i] = line[read] * g;
            }
            // Moves on only after the channels are done, as they share one position.
            write_ = (write_ + 1) % size;
        }
        return noErr;
    }
    std::vector<std::vector<float>> lines_;
    std::size_t write_ = 0;
};

// The delay's own view: its delay in a panel; a click toggles between 300 x 150 and 300 x 220.
class DelayView final : public au::CanvasView {
public:
    explicit DelayView(AudioUnit unit) : CanvasView(300, 150), unit_(unit) {}

private:
    void Draw(NVGcontext* vg, int width, int height) override {
        kv::canvas::clear(vg, nvgRGB(24, 52, 70));
        nvgBeginPath(vg);
        nvgRoundedRect(vg, 10, 10, float(width - 20), float(height - 20), 8);
        nvgFillColor(vg, nvgRGB(236, 164, 64));
        nvgFill(vg);
        AudioUnitParameterValue delay = 0;
        AudioUnitGetParameter(unit_, 0, kAudioUnitScope_Global, 0, &delay);
        char text[64];
        std::snprintf(text, sizeof text, "Delay %.0f samples", double(delay));
        nvgFontFace(vg, Face());
        nvgFontSize(vg, 16);
        nvgFillColor(vg, nvgRGB(24, 24, 28));
        nvgTextAlign(vg, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
        nvgText(vg, width / 2.f, height / 2.f, text, nullptr);
    }
    void MouseDown(int, int) override {
        int w = 0, h = 0;
        Frame(w, h);
        // A height other than 150 goes back to 150, wherever the click was.
        SetFrameSize(300, h == 150 ? 220 : 150);
    }
    AudioUnit unit_;
};

AUView* MakeDelayView(AudioUnit unit, int, int) { return new DelayView(unit); }

}  // namespace

// The view class property 31 names.
extern "C" __attribute__((visibility("default"))) const AUCocoaUIBase KvTestDelayView{kAUCocoaUIBaseVersion,
                                                                                      MakeDelayView};

// The factories the bundle's Info.plist names.
extern "C" __attribute__((visibility("default"))) AudioUnitInterface* KvTestGainFactory(
    const AudioComponentDescription* d) {
    // The caller takes ownership; AudioComponentInstanceNew puts the pointer into a unique_ptr.
    return new TestGain(*d);
}
extern "C" __attribute__((visibility("default"))) AudioUnitInterface* KvTestDelayFactory(
    const AudioComponentDescription* d) {
    return new TestDelay(*d);
}
