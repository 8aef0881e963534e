/*
 * Delays and scales audio in place, so a test can work out each output sample from two numbers.
 * Prepare sizes the rings from the latency and rewinds the position they share, and Process then
 * writes, reads back and scales. A latency changed by setLatency needs another Prepare before
 * audio runs. The state carries the gain but not the latency.
 */
#pragma once
// A hosted plug-in made in the test: gain, an exact delay reported as latency, a state of its
// gain, and a record of the transports it was handed. Nothing is allocated in Process.
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "pc/hosted_plugin.h"

namespace vantor_test {

class FakePlugin : public pc::HostedPlugin {
public:
    explicit FakePlugin(double gainDb = 0, int latency = 0) : gainDb_(gainDb), latency_(latency) {}

    bool Prepare(double rate, int maxBlock, int channels) override {
        rate_ = rate;
        maxBlock_ = maxBlock;
        channels_ = channels;
        ++prepares;
        for (auto& r : ring_) r.assign(size_t(latency_) + 1, 0.f);
        pos_ = 0;
        // Runs last, so the hook sees a fully prepared fake.
        if (onPrepare) onPrepare();
        return true;
    }
    int Latency() const override { return latency_; }
    bool GetState(std::vector<std::uint8_t>& out) override {
        out.resize(sizeof(double));
        std::memcpy(out.data(), &gainDb_, sizeof(double));
        return true;
    }
    bool SetState(const std::vector<std::uint8_t>& in) override {
        if (in.size() != sizeof(double)) return false;
        std::memcpy(&gainDb_, in.data(), sizeof(double));
        return true;
    }
    bool HasEditor() override { return false; }
    bool OpenEditor(void*, int&, int&) override { return false; }
    void CloseEditor() override {}
    void Process(float** buffers, int channels, int frames, const pc::Transport& t) override {
        // Only the first eight transports are kept; later calls are just counted.
        if (calls < int(transports.size())) transports[size_t(calls)] = t;
        ++calls;
        lastFrames = frames;
        const float g = float(std::pow(10.0, gainDb_ / 20.0));
        const int len = latency_ + 1;
        int p = pos_;
        for (int ch = 0; ch < channels; ++ch) {
            // Each channel starts at the same position, which moves on once per call.
            p = pos_;
            float* r = ring_[size_t(ch)].data();
            for (int i = 0; i < frames; ++i) {
                r[p] = buffers[ch][i];
                // With a latency of 2 and a length of 3, p = 0 gives q = -2 + 3 = 1, the sample
                // written two steps earlier.
                int q = p - latency_;
                if (q < 0) q += len;
                buffers[ch][i] = r[q] * g;
                if (++p == len) p = 0;
            }
        }
        pos_ = p;
    }

    double gainDb() const { return gainDb_; }
    void setLatency(int samples) { latency_ = samples; }

    int prepares = 0;
    int calls = 0;
    int lastFrames = 0;
    std::array<pc::Transport, 8> transports{};
    std::function<void()> onPrepare;
    double rate_ = 0;
    int maxBlock_ = 0, channels_ = 0;

private:
    double gainDb_;
    int latency_;
    std::array<std::vector<float>, 2> ring_;
    int pos_ = 0;
};

}  // namespace vantor_test
