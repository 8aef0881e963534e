// juce-vst3-harness: a console VST3 host on JUCE's own hosting code, so that the suite's plug-ins
// and hosts can be checked against a host and plug-ins nobody here wrote. Answers are JSON on
// standard output; failures are one line on standard error and exit 1 (2 for bad use).
#include <juce_audio_processors/juce_audio_processors.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <thread>

#include "automation.h"
#include "signal_file.h"
#include "vst3_raw.h"
#include "x11_probe.h"

using nlohmann::ordered_json;

namespace interop {
namespace {

constexpr const char* kUsage = R"(usage: juce-vst3-harness COMMAND BUNDLE [options]

Commands:
  scan BUNDLE                 every class with its parameters, bypass and latency, as JSON
  render BUNDLE --in FILE --out FILE
                              runs a signal through the plug-in and writes what comes out
  state BUNDLE                the parameter values after --state-in and --param, as JSON;
                              --out FILE writes the component state
  editor BUNDLE               opens the editor in its own X11 window, reports its size and
                              the edits the host saw after any --click
  run BUNDLE                  processes silence in real time on an audio thread of its own for
                              --seconds while the message thread runs, no editor open; reports
                              when the instance was made and every latency change: when the
                              plug-in made it and when it reached the host

Options:
  --class NAME|CID            the class to use (default: the first)
  --rate HZ                   sample rate (default: the WAV file's, else 48000)
  --block N                   largest block (default 512); automation splits blocks
  --channels N                channels of a raw input file (default 2)
  --double                    64-bit processing when the plug-in offers it
  --param PARAM=VALUE         a normalised value set before the first block (repeatable);
                              PARAM is the VST3 parameter id in decimal or the name
  --bypass                    switches on the plug-in's bypass parameter
  --automation FILE           lines of "SAMPLE PARAM VALUE" (normalised values)
  --compensate                feeds the latency in silence after the signal and drops as
                              many samples from the front of the output
  --state-in FILE             a component state to restore before anything else
  --state-out FILE            (render) the component state after the render
  --out FILE                  (state) where the component state goes
  --click X,Y                 (editor) a synthetic click at X,Y of the editor (repeatable)
  --settle MS                 (editor) time for the window to settle, and after each click (default 500)
  --seconds S                 (run) how long to process (default 3)
  --playing                   (run) the host's transport plays from sample 0

Audio files: .f32/.f64 are interleaved little-endian float32/float64 without a header;
.wav is read in any common format and written as 32-bit float.
)";

// Thrown by fail() and caught only in main(), which prints the message and returns the code.
// Leaving by exception rather than by exit lets the plug-in instance and JUCE's initialiser be
// destroyed on the way out.
struct Failure {
    std::string message;
    int code = 1;
};

// Being noreturn, it can stand where a value is due: findParam() ends with it and so has no null
// result for its callers to check.
[[noreturn]] void fail(const std::string& message, int code = 1) { throw Failure{message, code}; }

// Empty strings and a zero rate mean "not given". The commands fill in the rate themselves,
// because render can also take it from the input file and the others cannot.
struct Options {
    std::string command, bundle, className, in, out, automation, stateIn, stateOut;
    double rate = 0, seconds = 3;
    int block = 512, channels = 2, settleMs = 500;
    bool useDouble = false, bypass = false, compensate = false, playing = false;
    std::vector<std::string> params, clicks;
};

// Reads through parseNumber, so "512", "512.0" and "5.12e2" are the same block size. 12.5 becomes
// 12 in the cast, no longer matches and ends as bad use with code 2.
int wholeNumber(const std::string& option, const std::string& text, int lo, int hi) {
    double v = 0;
    if (!parseNumber(text, v) || v != double(int(v)) || v < lo || v > hi)
        fail(option + " takes a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not '" +
                 text + "'",
             2);
    return int(v);
}

// Checks what can be checked without the plug-in, so that bad use fails with code 2 before any
// module is loaded. Help is recognised only in the place of the command; it goes to standard
// output with exit 0, whereas a missing command sends the same text to standard error.
Options parseOptions(int argc, char** argv) {
    if (argc < 2) fail(kUsage, 2);
    Options o;
    o.command = argv[1];
    if (o.command == "--help" || o.command == "-h") {
        std::cout << kUsage;
        std::exit(0);
    }
    if (o.command != "scan" && o.command != "render" && o.command != "state" && o.command != "editor" &&
        o.command != "run")
        fail("unknown command '" + o.command + "'\n" + kUsage, 2);
    if (argc < 3) fail(o.command + " needs a bundle\n" + kUsage, 2);
    o.bundle = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures i by reference and moves it onto the operand, so the loop's own ++i then lands
        // on the next option. The operand is taken as it stands, even when it begins with dashes.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(a + " needs a value", 2);
            return argv[++i];
        };
        if (a == "--class") o.className = value();
        else if (a == "--in") o.in = value();
        else if (a == "--out") o.out = value();
        else if (a == "--automation") o.automation = value();
        else if (a == "--state-in") o.stateIn = value();
        else if (a == "--state-out") o.stateOut = value();
        else if (a == "--param") o.params.push_back(value());
        else if (a == "--click") o.clicks.push_back(value());
        else if (a == "--rate") o.rate = wholeNumber(a, value(), 1000, 1536000);
        else if (a == "--block") o.block = wholeNumber(a, value(), 1, 65536);
        else if (a == "--channels") o.channels = wholeNumber(a, value(), 1, 64);
        else if (a == "--settle") o.settleMs = wholeNumber(a, value(), 0, 60000);
        else if (a == "--seconds") {
            const std::string text = value();
            // Fractions are allowed here, unlike in wholeNumber(). The negated comparison also
            // refuses NaN, which would pass a plain "<= 0" test.
            if (!parseNumber(text, o.seconds) || !(o.seconds > 0) || o.seconds > 3600)
                fail("--seconds takes a number of seconds above 0 and up to 3600, not '" + text + "'", 2);
        } else if (a == "--playing") o.playing = true;
        else if (a == "--double") o.useDouble = true;
        else if (a == "--bypass") o.bypass = true;
        else if (a == "--compensate") o.compensate = true;
        else fail("unknown option '" + a + "'", 2);
    }
    if (o.command == "render" && (o.in.empty() || o.out.empty())) fail("render needs --in and --out", 2);
    // Only render's files are signals whose type follows from the name. For state, --out holds raw
    // component bytes and may be called anything.
    for (const auto* f : {&o.in, &o.out})
        if (o.command == "render" && !isSignalFileName(*f))
            fail(*f + ": unknown audio file type (use .f32, .f64 or .wav)", 2);
    return o;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("Cannot open " + path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is closed before it is tested, so that an error which shows only when the buffer is
// flushed, such as a full disk, is caught. A failed open leaves the stream in the failed state as
// well, so the one test at the end covers opening, writing and closing.
void writeFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    out.close();
    if (!out) fail("Cannot write " + path);
}

// ---- plug-in -----------------------------------------------------------------------------------

struct Loaded {
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    // Empty when cidOf() found no factory class to go with the description.
    std::string cid;
};

// Lists the plug-ins JUCE finds in the bundle and never returns an empty list, which load() relies
// on when it takes the front one. A path that does not exist gets its own message, apart from a
// file that holds no classes.
std::vector<juce::PluginDescription> describe(juce::VST3PluginFormat& format, const std::string& bundle) {
    if (!juce::File(bundle).exists()) fail("Cannot open " + bundle);
    juce::OwnedArray<juce::PluginDescription> found;
    interop::keepModuleMappedUnderSanitizers(bundle);
    format.findAllTypesForFile(found, juce::File(bundle).getFullPathName());
    if (found.isEmpty())
        fail(bundle + ": no VST3 classes (not a VST3 bundle or module, or it failed to load)");
    std::vector<juce::PluginDescription> all;
    // Copied out because the OwnedArray deletes its descriptions when this function returns.
    for (auto* d : found) all.push_back(*d);
    return all;
}

// Finds the class ID by name, as the description is matched to the factory's list by that. The
// category test keeps out a controller class that carries the same name as its processor. Without
// a match the result is empty, not an error.
std::string cidOf(const std::vector<FactoryClass>& classes, const juce::PluginDescription& d) {
    for (const auto& c : classes)
        if (c.name == d.name.toStdString() && c.category == "Audio Module Class") return c.cid;
    return {};
}

// Creates one instance of the class asked for, by exact name or by class ID in either letter case;
// with no --class it is the first one described. The instance comes back unprepared: the callers
// set precision where they need it, call prepareToPlay() and then restore state and settings.
Loaded load(juce::VST3PluginFormat& format, const Options& o, double rate, int block) {
    const auto all = describe(format, o.bundle);
    const auto classes = loadedFactoryClasses(o.bundle);
    Loaded l;
    bool chosen = o.className.empty();
    if (chosen) l.description = all.front();
    // The test of chosen comes first, so the earliest match wins and nothing is compared when the
    // default was taken. An empty ID from cidOf() cannot match, since className is not empty here.
    for (const auto& d : all)
        if (!chosen && (d.name.toStdString() == o.className || juce::String(cidOf(classes, d)).equalsIgnoreCase(juce::String(o.className)))) {
            l.description = d;
            chosen = true;
        }
    if (!chosen) {
        std::string names;
        for (const auto& d : all) names += (names.empty() ? "" : ", ") + d.name.toStdString();
        fail(o.bundle + ": no class '" + o.className + "' (it has " + names + ")");
    }
    l.cid = cidOf(classes, l.description);
    juce::String error;
    l.instance = format.createInstanceFromDescription(l.description, rate, block, error);
    if (!l.instance) fail(o.bundle + ": cannot create '" + l.description.name.toStdString() + "': " + error.toStdString());
    return l;
}

// The one spelling of a parameter's identity: the JSON prints it and findParam() compares against
// it, so an id copied from scan's answer works in --param and in automation files. The index
// stands in for a parameter that is not a hosted one.
std::string paramIdOf(juce::AudioProcessorParameter* p) {
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p)) return hosted->getParameterID().toStdString();
    return std::to_string(p->getParameterIndex());
}

// Goes through all ids before looking at any name, so a parameter named "7" cannot hide the one
// whose id is 7. Names must match exactly, and of several equal names the first is taken. The
// failure message lists ids with names, so the user can pick one.
juce::AudioProcessorParameter* findParam(juce::AudioPluginInstance& p, const std::string& key) {
    for (auto* param : p.getParameters())
        if (paramIdOf(param) == key) return param;
    for (auto* param : p.getParameters())
        if (param->getName(1024).toStdString() == key) return param;
    std::string known;
    for (auto* param : p.getParameters())
        known += (known.empty() ? "" : ", ") + paramIdOf(param) + " (" + param->getName(64).toStdString() + ")";
    fail("no parameter '" + key + "'; the plug-in has " + (known.empty() ? "none" : known));
}

ordered_json paramsJson(juce::AudioPluginInstance& p) {
    auto* bypass = p.getBypassParameter();
    ordered_json list = ordered_json::array();
    for (auto* param : p.getParameters()) {
        // Read once, so that "value" and "text" in one entry describe the same moment even if the
        // plug-in changes the parameter meanwhile.
        const float value = param->getValue();
        // "steps" counts the intervals between values, not the values: a switch with two states
        // gives 1, and a continuous parameter gives 0. "bypass" compares pointers, so it is false
        // throughout when the plug-in has no bypass parameter.
        list.push_back({{"id", paramIdOf(param)},
                        {"name", param->getName(1024).toStdString()},
                        {"label", param->getLabel().toStdString()},
                        {"default", param->getDefaultValue()},
                        {"value", value},
                        {"text", param->getText(value, 1024).toStdString()},
                        {"steps", param->isDiscrete() ? param->getNumSteps() - 1 : 0},
                        {"automatable", param->isAutomatable()},
                        {"bypass", param == bypass}});
    }
    return list;
}

// Gets at the VST3 component behind JUCE's instance by way of its extensions visitor, which is
// called back during getExtensions(). The result is null if no VST3 client was visited. No
// reference is added, so the pointer must not be used after the instance is gone.
Steinberg::Vst::IComponent* componentOf(juce::AudioPluginInstance& p) {
    struct : juce::ExtensionsVisitor {
        void visitVST3Client(const VST3Client& c) override { component = c.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    p.getExtensions(visitor);
    return visitor.component;
}

// Restores a component state through JUCE's hosting (component, then controller, then JUCE's
// parameter cache), after asking the component whether it takes the bytes at all.
void restoreState(juce::AudioPluginInstance& p, const std::string& path) {
    const std::string bytes = readFile(path);
    std::string error;
    // Asked first because setStateInformation() returns nothing: without this, a refused state
    // would go unnoticed and the command would carry on with the old values.
    if (!componentTakesState(componentOf(p), bytes.data(), bytes.size(), error)) fail(path + ": " + error);
    juce::MemoryBlock raw(bytes.data(), bytes.size());
    // Rebuilds the wrapping JUCE's VST3 hosting expects: an XML element whose IComponent child
    // holds the bytes in MemoryBlock's own base64 form, which is not the standard one.
    // componentState() undoes the same wrapping, so a file written there can be read here.
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(raw.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary(state, wrapped);
    p.setStateInformation(wrapped.getData(), int(wrapped.getSize()));
}

// The component's state bytes, as a VST3 host stores them (JUCE wraps them in XML).
juce::MemoryBlock componentState(juce::AudioPluginInstance& p) {
    juce::MemoryBlock wrapped;
    p.getStateInformation(wrapped);
    auto xml = juce::AudioProcessor::getXmlFromBinary(wrapped.getData(), int(wrapped.getSize()));
    auto* component = xml ? xml->getChildByName("IComponent") : nullptr;
    juce::MemoryBlock raw;
    // A chunk that is not XML, a missing IComponent child and text that does not decode all end
    // here, so the caller never gets a half-filled block.
    if (!component || !raw.fromBase64Encoding(component->getAllSubText())) fail("the plug-in gave no component state");
    return raw;
}

// Called after restoreState(), so that --param overrides what the state file set. Settings go in
// the order given: for a repeated parameter the last one wins, and --bypass, coming after them
// all, wins over a --param for the same parameter.
void applySettings(juce::AudioPluginInstance& p, const Options& o) {
    for (const auto& s : o.params) {
        std::string key, error;
        double value = 0;
        if (!parseSetting(s, key, value, error)) fail("--param " + error, 2);
        findParam(p, key)->setValue(float(value));
    }
    if (o.bypass) {
        auto* bypass = p.getBypassParameter();
        if (!bypass) fail("the plug-in has no bypass parameter");
        bypass->setValue(1.0f);
    }
}

// Runs one silent block so that settings reach the processor (JUCE hands host changes to the
// plug-in with the next block).
void flushSettings(juce::AudioPluginInstance& p, int block) {
    // processBlock() works in place, so the buffer needs the larger of the two channel counts: 1
    // in and 2 out takes 2. The floor of 1 covers a plug-in without audio channels.
    const int channels = std::max({p.getTotalNumInputChannels(), p.getTotalNumOutputChannels(), 1});
    juce::AudioBuffer<float> silence(channels, block);
    silence.clear();
    juce::MidiBuffer midi;
    p.processBlock(silence, midi);
}

// Mixes what the description says with what the live instance says. The instance should be
// prepared already, as latency can depend on the rate and the block size.
ordered_json classJson(const Loaded& l, juce::AudioPluginInstance& p) {
    const auto& d = l.description;
    auto* bypass = p.getBypassParameter();
    return {{"name", d.name.toStdString()},
            {"vendor", d.manufacturerName.toStdString()},
            {"version", d.version.toStdString()},
            {"category", d.category.toStdString()},
            {"cid", l.cid},
            {"instrument", d.isInstrument},
            {"inputs", p.getTotalNumInputChannels()},
            {"outputs", p.getTotalNumOutputChannels()},
            {"latency", p.getLatencySamples()},
            {"bypass", bypass ? ordered_json(paramIdOf(bypass)) : ordered_json(nullptr)},
            {"hasEditor", p.hasEditor()},
            {"parameters", paramsJson(p)}};
}

// ---- commands ----------------------------------------------------------------------------------

int scan(const Options& o) {
    juce::VST3PluginFormat format;
    const auto all = describe(format, o.bundle);
    const double rate = o.rate > 0 ? o.rate : 48000;
    ordered_json classes = ordered_json::array();
    for (const auto& d : all) {
        // load() chooses by className, so each round gets its own copy of the options with the
        // name of the class in turn, whatever --class said.
        Options one = o;
        one.className = d.name.toStdString();
        Loaded l = load(format, one, rate, o.block);
        l.instance->prepareToPlay(rate, o.block);
        classes.push_back(classJson(l, *l.instance));
        l.instance->releaseResources();
    }
    // Every class the factory lists (controllers of split plug-ins among them), as it lists them.
    ordered_json factory = ordered_json::array();
    // Read after describe() and the loads above, since the list comes from the loaded module.
    for (const auto& c : loadedFactoryClasses(o.bundle))
        factory.push_back({{"name", c.name}, {"category", c.category}, {"cid", c.cid}});
    std::cout << ordered_json{{"bundle", o.bundle}, {"classes", classes}, {"factory", factory}}.dump(2) << "\n";
    return 0;
}

// An automation point with its parameter already looked up, so that rendering does no searching by
// text and an unknown name fails before the first block. The pointer belongs to the plug-in
// instance.
struct ResolvedPoint {
    int64_t sample;
    juce::AudioProcessorParameter* param;
    float value;
};

// Runs the whole signal through the plug-in in the precision T and adds the number of blocks to
// the caller's counter. Blocks are cut at automation points, so each change falls on the first
// sample of a block. With 1000 frames, a block of 512 and a point at 600, the blocks are 0 to 512,
// 512 to 600 and 600 to 1000, three in all.
template <typename T>
Signal renderWith(juce::AudioPluginInstance& p, const Signal& in, int block, const std::vector<ResolvedPoint>& points,
                  int& blocks) {
    const int ins = p.getTotalNumInputChannels(), outs = p.getTotalNumOutputChannels();
    const int channels = std::max({ins, outs, 1});
    const size_t n = in.frames();
    // One set of channels serves as input and output, each block overwriting its own stretch.
    // Everything starts as zeros, so a mono file into a stereo plug-in leaves the second channel
    // silent; file channels beyond the plug-in's inputs are not copied.
    std::vector<std::vector<T>> work(static_cast<size_t>(channels), std::vector<T>(n));
    for (size_t c = 0; c < std::min(size_t(ins), in.channels.size()); ++c)
        std::transform(in.channels[c].begin(), in.channels[c].end(), work[c].begin(), [](double v) { return T(v); });
    std::vector<T*> pointers(static_cast<size_t>(channels));
    juce::MidiBuffer midi;
    size_t next = 0;
    for (size_t t = 0; t < n;) {
        // Applies all points due by now, in list order, so at equal samples the later line of the
        // file has the last word. It relies on the points being sorted. Afterwards the next point
        // lies beyond t, so the block below cannot be empty and the loop always advances. A point
        // at or after the last frame is never applied.
        for (; next < points.size() && size_t(points[next].sample) <= t; ++next) points[next].param->setValue(points[next].value);
        size_t end = std::min(t + size_t(block), n);
        if (next < points.size()) end = std::min(end, size_t(points[next].sample));
        for (size_t c = 0; c < pointers.size(); ++c) pointers[c] = work[c].data() + t;
        // This constructor refers to the given channel data and does not copy it, so the plug-in
        // writes straight into work.
        juce::AudioBuffer<T> buffer(pointers.data(), channels, int(end - t));
        p.processBlock(buffer, midi);
        // Drops any events the plug-in put out, which would otherwise be fed to it as input with
        // the next block.
        midi.clear();
        ++blocks;
        t = end;
    }
    Signal out;
    out.rate = in.rate;
    // Only the plug-in's outputs are kept; work may be wider when there are more inputs. The
    // samples are widened back to double here.
    for (int c = 0; c < outs; ++c) out.channels.emplace_back(work[size_t(c)].begin(), work[size_t(c)].end());
    return out;
}

// Reads and checks the signal and the automation before loading the plug-in, so that a bad file
// fails early. The output file is written only after the complete render.
int render(const Options& o) {
    Signal in;
    std::string error;
    if (!readSignal(o.in, o.channels, in, error)) fail(error);
    // --rate comes before the file's own rate, and 48000 is the last resort. There is no
    // resampling: the samples stay as they are and are treated as having this rate.
    const double rate = o.rate > 0 ? o.rate : (in.rate > 0 ? in.rate : 48000);
    in.rate = rate;
    std::vector<AutomationPoint> automation;
    if (!o.automation.empty() && !parseAutomation(readFile(o.automation), o.automation, automation, error)) fail(error);

    juce::VST3PluginFormat format;
    Loaded l = load(format, o, rate, o.block);
    auto& p = *l.instance;
    const bool useDouble = o.useDouble && p.supportsDoublePrecisionProcessing();
    // Must come before prepareToPlay(), where the plug-in sets itself up for the precision it will
    // be called with. Asking for --double on a plug-in without it falls back to 32 bits, and the
    // "precision" field of the answer tells which was used.
    p.setProcessingPrecision(useDouble ? juce::AudioProcessor::doublePrecision : juce::AudioProcessor::singlePrecision);
    p.prepareToPlay(rate, o.block);
    if (!o.stateIn.empty()) restoreState(p, o.stateIn);
    applySettings(p, o);

    std::vector<ResolvedPoint> points;
    for (const auto& a : automation) points.push_back({a.sample, findParam(p, a.param), float(a.value)});

    // Taken once, after state and settings, and used for both the padding and the trimming, so the
    // two agree even if the latency changes during the render. With 1000 frames and a latency of
    // 64, the input grows to 1064 frames, the first 64 of the output are dropped and 1000 remain.
    const int latency = p.getLatencySamples();
    if (o.compensate)
        for (auto& c : in.channels) c.resize(c.size() + size_t(latency), 0.0);
    int blocks = 0;
    Signal out = useDouble ? renderWith<double>(p, in, o.block, points, blocks) : renderWith<float>(p, in, o.block, points, blocks);
    if (o.compensate)
        for (auto& c : out.channels) c.erase(c.begin(), c.begin() + std::min<ptrdiff_t>(latency, ptrdiff_t(c.size())));
    if (!writeSignal(o.out, out, error)) fail(error);
    if (!o.stateOut.empty()) {
        const auto state = componentState(p);
        writeFile(o.stateOut, state.getData(), state.getSize());
    }
    p.releaseResources();
    std::cout << ordered_json{{"class", l.description.name.toStdString()},
                              {"rate", rate},
                              {"frames", out.frames()},
                              {"inputs", p.getTotalNumInputChannels()},
                              {"outputs", out.channels.size()},
                              {"latency", latency},
                              {"compensated", o.compensate},
                              {"precision", useDouble ? 64 : 32},
                              {"blocks", blocks}}
                     .dump(2)
              << "\n";
    return 0;
}

// Loads the plug-in, applies state and settings and reports where the parameters end up. No signal
// is needed, but the block from flushSettings() has to run before the component state is read, or
// the file could miss the --param values.
int state(const Options& o) {
    const double rate = o.rate > 0 ? o.rate : 48000;
    juce::VST3PluginFormat format;
    Loaded l = load(format, o, rate, o.block);
    auto& p = *l.instance;
    p.prepareToPlay(rate, o.block);
    if (!o.stateIn.empty()) restoreState(p, o.stateIn);
    applySettings(p, o);
    flushSettings(p, o.block);
    if (!o.out.empty()) {
        const auto bytes = componentState(p);
        writeFile(o.out, bytes.getData(), bytes.getSize());
    }
    p.releaseResources();
    std::cout << ordered_json{{"class", l.description.name.toStdString()}, {"parameters", paramsJson(p)}}.dump(2) << "\n";
    return 0;
}

// What the host saw of the plug-in's own edits, in order (message thread only).
struct EditRecorder : juce::AudioProcessorListener {
    ordered_json edits = ordered_json::array();
    void record(juce::AudioProcessor* p, int index, const char* kind, std::optional<float> value) {
        // JUCE's Array gives null for an index out of range, in which case the bare index is
        // recorded in place of the id.
        auto* param = p->getParameters()[index];
        ordered_json e{{"edit", kind}, {"id", param ? paramIdOf(param) : std::to_string(index)}};
        // Only "perform" entries have a value; "begin" and "end" entries lack the key altogether.
        if (value) e["value"] = *value;
        edits.push_back(std::move(e));
    }
    void audioProcessorParameterChanged(juce::AudioProcessor* p, int index, float value) override {
        record(p, index, "perform", value);
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor* p, int index) override {
        record(p, index, "begin", {});
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor* p, int index) override {
        record(p, index, "end", {});
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};

// Runs JUCE's message loop on the calling thread for the given time. The commands otherwise block
// that thread, so timers, window events and asynchronous callbacks get their turn only in here.
void pump(int ms) {
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

int editor(const Options& o) {
    // Clicks are parsed before the plug-in is loaded, so a malformed one counts as bad use
    // straight away. Fractions are cut off: 10.7 becomes 10.
    std::vector<std::pair<int, int>> clicks;
    for (const auto& c : o.clicks) {
        const auto comma = c.find(',');
        double x = 0, y = 0;
        if (comma == std::string::npos || !parseNumber(c.substr(0, comma), x) || !parseNumber(c.substr(comma + 1), y))
            fail("--click takes X,Y in pixels of the editor, not '" + c + "'", 2);
        clicks.emplace_back(int(x), int(y));
    }
    const double rate = o.rate > 0 ? o.rate : 48000;
    juce::VST3PluginFormat format;
    Loaded l = load(format, o, rate, o.block);
    auto& p = *l.instance;
    p.prepareToPlay(rate, o.block);
    if (!o.stateIn.empty()) restoreState(p, o.stateIn);
    applySettings(p, o);
    if (!p.hasEditor()) fail("'" + l.description.name.toStdString() + "' has no editor");
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
        fail("the editor needs an X display, and DISPLAY is not set");
    std::unique_ptr<juce::AudioProcessorEditor> view(p.createEditorIfNeeded());
    if (!view) fail("'" + l.description.name.toStdString() + "' did not create its editor");

    // Attached only after state and settings are in, so that those do not show up among the edits.
    EditRecorder recorder;
    p.addListener(&recorder);
    view->setTopLeftPosition(40, 40);
    view->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
    view->setVisible(true);
    // Lets the window be mapped and drawn before it is looked up and clicked.
    pump(o.settleMs);

    // On X11 the native handle is the window's ID carried in a pointer type, hence the cast to a
    // number.
    const auto window = reinterpret_cast<unsigned long>(view->getWindowHandle());
    x11::WindowFacts facts;
    std::string error;
    if (!window || !x11::windowFacts(window, facts, error)) fail("the editor has no X11 window: " + error);
    for (const auto& [x, y] : clicks) {
        // A click goes out as two calls, true and then false, with the message loop running in
        // between so that the plug-in can deal with the first before the second arrives. The
        // longer wait afterwards gives the resulting edits time to reach the recorder.
        if (!x11::clickAt(window, x, y, true, error)) fail(error);
        pump(100);
        if (!x11::clickAt(window, x, y, false, error)) fail(error);
        pump(o.settleMs);
    }
    // Has to be put together while the editor still exists, as its sizes are read from it. It is
    // printed only after the teardown, so an answer on standard output means that closing the
    // editor went through too.
    ordered_json answer{{"class", l.description.name.toStdString()},
                        {"width", view->getWidth()},
                        {"height", view->getHeight()},
                        {"window", {{"id", window},
                                    {"width", facts.width},
                                    {"height", facts.height},
                                    {"viewable", facts.viewable},
                                    {"children", facts.children}}},
                        {"edits", recorder.edits},
                        {"parameters", paramsJson(p)}};
    // The recorder is destroyed before the plug-in instance, so it must be detached first. Doing
    // it ahead of the close also leaves out anything the plug-in reports while its editor goes
    // away.
    p.removeListener(&recorder);
    view.reset();  // the host owns the editor; deleting it tells the plug-in
    // Gives messages posted during the close a chance to be handled before the plug-in's resources
    // are released.
    pump(50);
    p.releaseResources();
    std::cout << answer.dump(2) << "\n";
    return 0;
}

// ---- run ---------------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The host's transport as the audio thread moves it: playing from sample 0, or standing.
struct Transport final : juce::AudioPlayHead {
    // playing and rate are set before the audio thread starts and stay fixed after that; only the
    // sample position changes during the run, which is why it alone is atomic. Relaxed order is
    // enough, because no other data is published through it.
    bool playing = false;
    double rate = 48000;
    std::atomic<int64_t> sample{0};
    juce::Optional<PositionInfo> getPosition() const override {
        PositionInfo info;
        const int64_t at = sample.load(std::memory_order_relaxed);
        info.setIsPlaying(playing);
        info.setTimeInSamples(at);
        // Sample 96000 at a rate of 48000 is 2 seconds.
        info.setTimeInSeconds(double(at) / rate);
        info.setBpm(120.0);
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
        return info;
    }
};

// Latency changes as the host learns of them (message thread).
struct LatencyReports : juce::AudioProcessorListener {
    // run() replaces this with the audio thread's start time, so that the times reported here and
    // those of the changes seen on that thread count from the same moment and can be subtracted.
    Clock::time_point start = Clock::now();
    ordered_json reports = ordered_json::array();
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor* p, const ChangeDetails& details) override {
        // The same callback also announces other kinds of change, which are left out here.
        if (details.latencyChanged) reports.push_back({{"latency", p->getLatencySamples()}, {"ms", msSince(start)}});
    }
};

// Two threads share the work: a thread of its own processes blocks in real time, while this one
// keeps the message loop going, as a host's user interface would. Latency is watched on both
// sides, directly at the plug-in after each block and through JUCE's listener, so the answer shows
// how long a change took to arrive.
int run(const Options& o) {
    const double rate = o.rate > 0 ? o.rate : 48000;
    juce::VST3PluginFormat format;
    // Stamps on both sides of the instance's making: whatever the plug-in times from its start lies between.
    const auto loadingMs = juce::Time::currentTimeMillis();
    Loaded l = load(format, o, rate, o.block);
    const auto createdMs = juce::Time::currentTimeMillis();
    auto& p = *l.instance;
    p.prepareToPlay(rate, o.block);
    if (!o.stateIn.empty()) restoreState(p, o.stateIn);
    applySettings(p, o);
    Transport transport;
    transport.playing = o.playing;
    transport.rate = rate;
    p.setPlayHead(&transport);
    // Lets the audio thread ask the plug-in itself for its latency. p.getLatencySamples() would
    // give only the value JUCE has taken over so far.
    void* processor = audioProcessorOf(componentOf(p));
    LatencyReports reports;
    p.addListener(&reports);

    // The audio thread keeps to real time: each block waits for its due time.
    struct Change {
        unsigned latency;
        double ms;
    };
    std::vector<Change> changes;
    // Room is made in advance, and the audio thread stops adding when it is used up, so recording
    // a change never allocates there. Changes past that point are missing from the list.
    changes.reserve(64);
    std::atomic<bool> done{false};
    // Plain integers, like the list above: the audio thread alone writes them, and this thread
    // reads them only after join().
    int blocks = 0, late = 0;
    const auto start = Clock::now();
    // Wall-clock time for the same moment as start, which is on the steady clock. It ties the
    // relative times to the loading and created stamps.
    const auto startedMs = juce::Time::currentTimeMillis();
    reports.start = start;
    std::thread audio([&] {
        const int channels = std::max({p.getTotalNumInputChannels(), p.getTotalNumOutputChannels(), 1});
        juce::AudioBuffer<float> buffer(channels, o.block);
        juce::MidiBuffer midi;
        // The baseline is taken before the first block, so a latency the plug-in already has is
        // not listed as a change.
        unsigned latency = rawLatencySamples(processor);
        const auto total = int64_t(o.seconds * rate);
        // Runs whole blocks only, so the last one may pass the end: 3 seconds at 48000 are 144000
        // samples, which take 282 blocks of 512.
        for (int64_t t = 0; t < total; t += o.block) {
            // Worked out from the common start and not from the previous block, so that
            // oversleeping does not add up. At 48000 and 512, the block at sample 1536 is due
            // after 32 ms.
            const auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(t) / rate));
            // A block counts as late when the thread gets to it more than a full block length
            // after its due time, about 10.7 ms for 512 samples at 48000. It is still processed:
            // sleep_until() returns at once for a time gone by, so the thread catches up.
            if (Clock::now() > due + std::chrono::duration<double>(double(o.block) / rate)) ++late;
            std::this_thread::sleep_until(due);
            buffer.clear();
            transport.sample.store(t, std::memory_order_relaxed);
            p.processBlock(buffer, midi);
            midi.clear();
            ++blocks;
            const unsigned now = rawLatencySamples(processor);
            if (now != latency && changes.size() < changes.capacity()) changes.push_back({now, msSince(start)});
            latency = now;
        }
        done.store(true);
    });
    while (!done.load()) pump(5);
    // Besides ending the thread, this makes its writes to changes, blocks and late visible here.
    audio.join();
    pump(200);  // what the last blocks set off
    // reports and transport are locals declared after the plug-in instance and so die before it.
    // Both must be detached from it here and below, or it would be left with pointers to them.
    p.removeListener(&reports);
    if (!o.stateOut.empty()) {
        const auto state = componentState(p);
        writeFile(o.stateOut, state.getData(), state.getSize());
    }
    p.releaseResources();
    p.setPlayHead(nullptr);
    ordered_json made = ordered_json::array();
    for (const auto& c : changes) made.push_back({{"latency", c.latency}, {"ms", c.ms}});
    std::cout << ordered_json{{"class", l.description.name.toStdString()},
                              {"loading", loadingMs},
                              {"created", createdMs},
                              {"started", startedMs},
                              {"seconds", o.seconds},
                              {"playing", o.playing},
                              {"blocks", blocks},
                              {"lateBlocks", late},
                              {"latency", p.getLatencySamples()},
                              {"latencyMade", made},
                              {"latencyReported", reports.reports}}
                     .dump(2)
              << "\n";
    return 0;
}

}  // namespace
}  // namespace interop

// Runs one command and turns a Failure into a line on standard error and an exit code. Everything
// happens on this thread, which JUCE's initialiser makes the message thread that pump() depends
// on.
int main(int argc, char** argv) {
    using namespace interop;
    try {
        const Options o = parseOptions(argc, argv);
        // Only the editor command needs this, and it has to come before JUCE is initialised on the
        // next line.
        if (o.command == "editor") x11::prepareForHosting();
        // Created after the options are parsed, so help and bad use do without JUCE. It outlives
        // the plug-ins, which are locals of the commands, also when a Failure unwinds them.
        juce::ScopedJuceInitialiser_GUI juce;
        if (o.command == "scan") return scan(o);
        if (o.command == "render") return render(o);
        if (o.command == "state") return state(o);
        if (o.command == "run") return run(o);
        // parseOptions() has refused any unknown command, so only "editor" is left.
        return editor(o);
    } catch (const Failure& f) {
        // Messages that end with the usage text already have their line break; the others get one
        // here.
        std::cerr << "juce-vst3-harness: " << f.message << (f.message.ends_with('\n') ? "" : "\n");
        return f.code;
    }
}
