// "Interop Gain JUCE": a stereo gain with a polarity switch, built as a VST3 with JUCE's own
// wrapper. It reports a fixed latency and delays the audio by exactly that much, so a host's
// latency handling can be checked to the sample; its state is the gain and the switch.
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <vector>

namespace interop {

constexpr int kLatency = 64;               // samples, at every rate
constexpr float kMinDb = -60, kMaxDb = 12;  // the gain parameter's range, linear in dB
constexpr juce::uint32 kStateMagic = 0x31474749;  // "IGG1", little-endian

class GainProcessor final : public juce::AudioProcessor {
public:
    GainProcessor()
        : AudioProcessor(BusesProperties()
                             .withInput("Input", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Output", juce::AudioChannelSet::stereo(), true)) {
        addParameter(gain_ = new juce::AudioParameterFloat(juce::ParameterID{"gain", 1}, "Gain",
                                                           juce::NormalisableRange<float>(kMinDb, kMaxDb), 0.0f,
                                                           juce::AudioParameterFloatAttributes().withLabel("dB").withStringFromValueFunction(
                                                               [](float db, int) { return juce::String(db, 1); })));
        addParameter(invert_ = new juce::AudioParameterBool(juce::ParameterID{"invert", 1}, "Invert", false));
        setLatencySamples(kLatency);
    }

    const juce::String getName() const override { return JucePlugin_Name; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    bool isBusesLayoutSupported(const BusesLayout& layout) const override {
        return layout.getMainInputChannelSet() == juce::AudioChannelSet::stereo() &&
               layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    void prepareToPlay(double, int) override {
        for (auto& line : delay_) line.assign(kLatency, 0.0);
        pos_ = 0;
    }
    void releaseResources() override {}

    bool supportsDoublePrecisionProcessing() const override { return true; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { run(buffer, gain()); }
    void processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) override { run(buffer, gain()); }
    // Bypassed, the signal still goes through the delay: the latency the host compensates stays true.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { run(buffer, 1.0); }
    void processBlockBypassed(juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) override { run(buffer, 1.0); }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation(juce::MemoryBlock& dest) override {
        juce::MemoryOutputStream out(dest, false);
        out.writeInt(int(kStateMagic));
        out.writeFloat(gain_->get());
        out.writeBool(invert_->get());
    }
    void setStateInformation(const void* data, int size) override {
        juce::MemoryInputStream in(data, size_t(size), false);
        if (size < 9 || juce::uint32(in.readInt()) != kStateMagic) return;  // not ours: keep what we have
        const float db = in.readFloat();
        const bool invert = in.readBool();
        gain_->setValueNotifyingHost(gain_->convertTo0to1(juce::jlimit(kMinDb, kMaxDb, db)));
        invert_->setValueNotifyingHost(invert ? 1.0f : 0.0f);
    }

    juce::AudioParameterFloat* gainParam() const { return gain_; }
    juce::AudioParameterBool* invertParam() const { return invert_; }

private:
    // Each channel goes through its own kLatency-sample ring, then the gain. Parameters are
    // read once per block: the host splits blocks where automation points fall.
    double gain() const {
        return juce::Decibels::decibelsToGain(double(gain_->get()), -1000.0) * (invert_->get() ? -1 : 1);
    }

    template <typename T>
    void run(juce::AudioBuffer<T>& buffer, double g) {
        const int channels = juce::jmin(buffer.getNumChannels(), int(delay_.size()));
        int pos = pos_;
        for (int c = 0; c < channels; ++c) {
            T* x = buffer.getWritePointer(c);
            auto& line = delay_[size_t(c)];
            pos = pos_;
            for (int i = 0; i < buffer.getNumSamples(); ++i) {
                const double in = double(x[i]);
                x[i] = T(line[size_t(pos)] * g);
                line[size_t(pos)] = in;
                pos = (pos + 1) % kLatency;
            }
        }
        pos_ = pos;
    }

    juce::AudioParameterFloat* gain_ = nullptr;
    juce::AudioParameterBool* invert_ = nullptr;
    std::array<std::vector<double>, 2> delay_{std::vector<double>(kLatency), std::vector<double>(kLatency)};
    int pos_ = 0;
};

// A fixed 360x120 panel: the gain slider across the top and the polarity switch below it.
// Tests click the switch at its centre (70, 80).
class GainEditor final : public juce::AudioProcessorEditor {
public:
    explicit GainEditor(GainProcessor& p)
        : AudioProcessorEditor(p),
          gainAttachment_(*p.gainParam(), gain_),
          invertAttachment_(*p.invertParam(), invert_) {
        gain_.setSliderStyle(juce::Slider::LinearHorizontal);
        gain_.setTextBoxStyle(juce::Slider::TextBoxRight, false, 80, 24);
        invert_.setButtonText("Invert");
        addAndMakeVisible(gain_);
        addAndMakeVisible(invert_);
        setSize(360, 120);
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkslategrey); }
    void resized() override {
        gain_.setBounds(10, 10, 340, 40);
        invert_.setBounds(10, 60, 120, 40);
    }

private:
    juce::Slider gain_;
    juce::ToggleButton invert_;
    juce::SliderParameterAttachment gainAttachment_;
    juce::ButtonParameterAttachment invertAttachment_;
};

juce::AudioProcessorEditor* GainProcessor::createEditor() { return new GainEditor(*this); }

}  // namespace interop

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new interop::GainProcessor(); }
