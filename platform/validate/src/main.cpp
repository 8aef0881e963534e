// plugin-validate <bundle> [--class ID] [--editor-png PATH]: checks a module the way hosts
// will use it. With --editor-png it only renders the editor headless at its default size.
// Prints the factory, class and parameter data; processes silence, a sine and noise at
// 44.1, 48 and 96 kHz in blocks of 1, 64 and 4096 frames (64- and 32-bit), checks that the
// output is finite and that processing neither allocates nor locks; round-trips the state
// into a new instance and again after reloading the module. Prints PASS, or every failure
// and FAIL; exit code 0 or 1. With --realtime-warnings, allocations and locks in process()
// are printed as warnings and do not fail (for plug-ins whose framework locks in its own
// processing wrapper, which no setting of the plug-in changes).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kv/gfx/headless_parent.h"
#include "kv/testhost.h"

using namespace kv::testhost;
using Steinberg::Vst::ParameterInfo;

namespace {

// Empty strings mean "not given": parseArgs() and main() test for them to tell a missing bundle,
// no class filter and full validation.
struct Options {
    std::string bundle;
    std::string classId;
    std::string editorPng;
    bool realtimeWarnings = false;
};

// One command-line option: its name, whether it takes a value, and what it sets.
struct OptionSpec {
    const char* name;
    const char* valueName;  // null: a flag
    const char* help;
    std::function<void(Options&, const std::string&)> apply;
};

// parseArgs() and usage() both read this table, so a new option needs one entry here and shows up
// in the help by itself.
const std::vector<OptionSpec>& optionSpecs() {
    static const std::vector<OptionSpec> specs = {
        {"--class", "ID", "validate only the class with this ID (32 hexadecimal digits)",
         [](Options& o, const std::string& v) { o.classId = v; }},
        {"--editor-png", "PATH", "render the editor headless at its default size into PATH (PNG) and stop",
         [](Options& o, const std::string& v) { o.editorPng = v; }},
        {"--realtime-warnings", nullptr, "report allocations and locks in process() as warnings, not failures",
         [](Options& o, const std::string&) { o.realtimeWarnings = true; }},
    };
    return specs;
}

void usage(FILE* to) {
    std::fprintf(to, "usage: plugin-validate <bundle> [options]\n");
    for (const auto& s : optionSpecs())
        std::fprintf(to, "  %s%s%s  %s\n", s.name, s.valueName ? " " : "", s.valueName ? s.valueName : "", s.help);
}

// error must come in empty, because success is judged by it being empty at the end. An option may
// stand before or after the bundle; when it is repeated, the last value wins.
bool parseArgs(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--", 0) == 0) {
            const OptionSpec* spec = nullptr;
            for (const auto& s : optionSpecs())
                if (a == s.name) spec = &s;
            if (!spec) {
                error = "Unknown option " + a;
                return false;
            }
            std::string value;
            if (spec->valueName) {
                if (i + 1 >= argc) {
                    error = a + " needs a value";
                    return false;
                }
                // The next argument is taken as the value whatever it looks like, so "--class
                // --editor-png" asks for a class with the ID "--editor-png".
                value = argv[++i];
            }
            spec->apply(o, value);
        } else if (o.bundle.empty()) {
            o.bundle = a;
        } else {
            error = "Unexpected argument " + a;
            return false;
        }
    }
    if (o.bundle.empty()) error = "No bundle given";
    return error.empty();
}

// Collects problems instead of stopping at the first one. fail() and realtime() print at once and
// also store the text, because main() derives the summary and exit code from what is stored.
struct Report {
    bool realtimeWarnings = false;
    std::vector<std::string> failures, warnings;
    void fail(const std::string& what) {
        failures.push_back(what);
        std::printf("  FAILED: %s\n", what.c_str());
    }
    // An allocation or lock on the audio thread: a failure unless asked to warn.
    void realtime(const std::string& what) {
        if (!realtimeWarnings) return fail(what);
        warnings.push_back(what);
        std::printf("  WARNING: %s\n", what.c_str());
    }
};

// Joins the names of the bits below with commas, so kCanAutomate with kIsBypass gives
// "automate,bypass"; other bits are left out. "-" keeps the column filled when nothing matches.
std::string flagsText(int32_t f) {
    std::string s;
    auto add = [&](int32_t bit, const char* name) {
        if (f & bit) s += (s.empty() ? "" : ",") + std::string(name);
    };
    add(ParameterInfo::kCanAutomate, "automate");
    add(ParameterInfo::kIsReadOnly, "read-only");
    add(ParameterInfo::kIsList, "list");
    add(ParameterInfo::kIsHidden, "hidden");
    add(ParameterInfo::kIsBypass, "bypass");
    return s.empty() ? "-" : s;
}

void printParams(const Instance& inst) {
    const auto params = inst.params();
    const auto bypass = std::count_if(params.begin(), params.end(),
                                      [](const ParamInfo& p) { return (p.flags & ParameterInfo::kIsBypass) != 0; });
    // The bypass is counted apart: 11 parameters of which one is a bypass print as "10 and the
    // host's bypass", while the table below still lists all 11.
    std::printf("  Parameters: %zu%s\n", params.size() - size_t(bypass), bypass ? " and the host's bypass" : "");
    std::printf("    %-6s %-24s %-6s %-6s %-22s %s\n", "id", "title", "units", "steps", "default", "flags");
    for (const auto& p : params) {
        std::printf("    %-6u %-24s %-6s %-6d %-22s %s\n", p.id, p.title.c_str(), p.units.c_str(), p.stepCount,
                    inst.paramText(p.id, p.defaultNormalized).c_str(), flagsText(p.flags).c_str());
    }
}

// Runs one signal through an instance at one rate and block size.
void runSignal(Instance& inst, const char* signal, double rate, int block, bool use64, Report& report) {
    // Whole numbers of blocks: 1024 blocks of 1, 64 blocks of 64, or 3 blocks of 4096. A block
    // size other than 1 and 64 gets 12288 frames.
    const int frames = block == 1 ? 1024 : block == 64 ? 4096 : 3 * 4096;
    std::vector<double> left, right;
    if (std::string(signal) == "silence") {
        left.assign(size_t(frames), 0.0);
        right = left;
    } else if (std::string(signal) == "sine") {
        // The channels differ in phase here, and in seed below, so a plug-in gets different data
        // in each of them.
        left = sine(997, rate, frames, 0.5);
        right = sine(997, rate, frames, 0.5, 0.7);
    } else {
        left = noise(frames, 1);
        right = noise(frames, 2);
    }
    // Noise also moves every automatable parameter while it plays.
    std::vector<AutomationPoint> automation;
    if (std::string(signal) == "noise") {
        int k = 0;
        for (const auto& p : inst.params()) {
            if (!(p.flags & ParameterInfo::kCanAutomate)) continue;
            // Moves the parameter to 0.9, or a bypass to on, after a third of the signal, and back
            // to its default after two thirds. k spreads the points by one sample: with 4096
            // frames the first parameter moves at 1365 and 2730, the second at 1366 and 2731.
            automation.push_back({int64_t(frames / 3 + k), p.id, (p.flags & ParameterInfo::kIsBypass) ? 1.0 : 0.9});
            automation.push_back({int64_t(2 * frames / 3 + k), p.id, p.defaultNormalized});
            ++k;
        }
    }
    // The totals grow over the instance's life, so this run's share is told by comparing before
    // and after.
    const uint64_t allocBefore = inst.processAllocations(), locksBefore = inst.processLocks();
    const auto out = inst.render({left, right}, block, automation);
    char where[96];
    std::snprintf(where, sizeof where, "%s at %g Hz, blocks of %d, %s", signal, rate, block, use64 ? "64-bit" : "32-bit");
    for (size_t c = 0; c < out.size(); ++c) {
        for (size_t i = 0; i < out[c].size(); ++i) {
            if (!std::isfinite(out[c][i])) {
                report.fail(std::string("non-finite output (") + where + ", channel " + std::to_string(c + 1) +
                            ", sample " + std::to_string(i) + ")");
                // One bad sample ends the check, so a plug-in stuck on NaN gives one failure per
                // run and not thousands.
                return;
            }
        }
    }
    // Without the probe the totals say nothing, so no verdict is given.
    if (AllocationProbe::installed()) {
        if (inst.processAllocations() != allocBefore)
            report.realtime("process() allocated memory (" + std::string(where) + ")");
        if (inst.processLocks() != locksBefore)
            report.realtime("process() took a blocking lock (" + std::string(where) + ")");
    }
}

// A restored value is the same when it selects the same step, or, for continuous parameters,
// when it differs by no more than single precision keeps (many plug-ins hold their parameters
// as float, and a host's value in between steps is snapped by the plug-in).
bool sameValue(const ParamInfo& p, double a, double b) {
    // stepCount 4 turns 0.37 into round(1.48) = 1, the same step as a restored 0.25, so the
    // snapped value counts as equal.
    if (p.stepCount > 0) return std::lround(a * p.stepCount) == std::lround(b * p.stepCount);
    return std::fabs(a - b) <= 1e-6;
}

std::string notRestored(const ParamInfo& p, double want, double got, const char* when) {
    char values[96];
    std::snprintf(values, sizeof values, " (%.9g, restored as %.9g)", want, got);
    return "parameter \"" + p.title + "\" not restored " + when + values;
}

bool sameParams(const Instance& a, const Instance& b, Report& report, const char* when) {
    const auto pa = a.params(), pb = b.params();
    if (pa.size() != pb.size()) {
        report.fail(std::string("parameter count differs ") + when);
        return false;
    }
    bool ok = true;
    for (size_t i = 0; i < pa.size(); ++i) {
        if (!sameValue(pa[i], pa[i].normalized, pb[i].normalized)) {
            report.fail(notRestored(pa[i], pa[i].normalized, pb[i].normalized, when));
            ok = false;
        }
    }
    return ok;
}

// module is a reference because the class is tested across an unload and reload, and the caller's
// pointer must follow. If reloading fails it stays null, and for the next class Host::create()
// reports "No module".
void validateClass(Host& host, Module::Ptr& module, const ClassInfo& info, const std::string& bundle, Report& report) {
    // Lets the last line speak for this class alone, although the report also holds failures of
    // earlier classes.
    const size_t failuresBefore = report.failures.size();
    std::printf("Validating \"%s\" (%s)\n", info.name.c_str(), info.ID.toString().c_str());
    std::string error;
    auto inst = host.create(module, info.ID.toString(), error);
    if (!inst) {
        report.fail("cannot create the class: " + error);
        return;
    }
    // Stereo first, then mono. setup() can be called again after a refusal, and the later runs use
    // the channel counts the plug-in arranged.
    if (!inst->setup(48000, 64, 2, 2, true, &error) && !inst->setup(48000, 64, 1, 1, true, &error)) {
        report.fail("cannot set up stereo or mono processing: " + error);
        return;
    }
    printParams(*inst);
    std::printf("  Buses: %d in, %d out; latency %u, tail %u samples\n", inst->arrangedInputs(),
                inst->arrangedOutputs(), inst->latency(), inst->tail());
    const int in = inst->arrangedInputs(), out = inst->arrangedOutputs();

    int runs = 0;
    for (bool use64 : {true, false}) {
        for (double rate : {44100.0, 48000.0, 96000.0}) {
            for (int block : {1, 64, 4096}) {
                // Leaves 3 * 3 = 9 setups that ask for 64-bit and one for 32-bit; with three
                // signals each that is 30 runs when no setup is refused.
                if (!use64 && !(rate == 48000.0 && block == 64)) continue;  // one 32-bit pass
                if (!inst->setup(rate, block, in, out, use64, &error)) {
                    report.fail("setup at " + std::to_string(int(rate)) + " Hz, block " + std::to_string(block) +
                                " refused: " + error);
                    // A refused setup costs only its own runs; the other combinations are still
                    // tried.
                    continue;
                }
                for (const char* signal : {"silence", "sine", "noise"}) {
                    runSignal(*inst, signal, rate, block, use64, report);
                    ++runs;
                }
            }
        }
    }
    std::printf("  Processing: %d runs (silence, sine, noise; 44.1/48/96 kHz; blocks 1/64/4096)%s\n", runs,
                AllocationProbe::installed() ? ", allocations and locks counted" : "");

    // State: every parameter away from its default, into a new instance, and after a reload.
    inst->setup(48000, 64, in, out, true, &error);
    int k = 0;
    for (const auto& p : inst->params()) {
        if (p.flags & (ParameterInfo::kIsBypass | ParameterInfo::kIsReadOnly)) continue;
        // Gives 0.48, 0.85, 0.22 and so on, so neighbouring parameters hold different values and a
        // state that mixes them up is noticed. The values repeat after 100 parameters. Bypass and
        // read-only parameters are left alone.
        inst->setParam(p.id, std::fmod(0.37 * ++k + 0.11, 1.0));
    }
    std::vector<double> z(64, 0.0);
    // One block carries the queued values to the processor, whose state is saved below. At least
    // one channel is passed, even without inputs, because render() takes its length from the first
    // channel.
    inst->render(std::vector<std::vector<double>>(size_t(std::max(in, 1)), z), 64);
    // Hands the same values to the controller. Without it params() would still return the old
    // ones, and the comparison with the restored instances could fail.
    host.idle();
    const std::string saved = inst->saveState();
    auto copy = host.create(module, info.ID.toString(), error);
    if (!copy || !copy->setup(48000, 64, in, out, true, &error)) {
        report.fail("cannot create a second instance: " + error);
        return;
    }
    // The bytes are compared only when all parameters match, so a wrong value is not reported
    // twice. The plug-in has to write the same state byte for byte.
    if (!copy->loadState(saved, error)) {
        report.fail("state refused by a new instance: " + error);
    } else if (sameParams(*inst, *copy, report, "in a new instance") && copy->saveState() != saved) {
        report.fail("state saved again by the new instance differs");
    }
    // Instances hold a reference to the module, so both must be gone before the reset below can
    // unload it. The values to compare with are copied out in between.
    copy.reset();
    auto reference = inst->params();
    inst.reset();

    module.reset();  // unload, then load again
    module = Host::load(bundle, error);
    if (!module) {
        report.fail("module does not load again: " + error);
        return;
    }
    auto again = host.create(module, info.ID.toString(), error);
    if (!again || !again->setup(48000, 64, in, out, true, &error)) {
        report.fail("cannot create the class after reloading: " + error);
        return;
    }
    if (!again->loadState(saved, error)) {
        report.fail("state refused after reloading: " + error);
        return;
    }
    // Compares with values read before the unload, which shows that the state lives in the saved
    // bytes and not in the library's memory.
    const auto restored = again->params();
    for (size_t i = 0; i < reference.size() && i < restored.size(); ++i)
        if (!sameValue(reference[i], reference[i].normalized, restored[i].normalized))
            report.fail(notRestored(reference[i], reference[i].normalized, restored[i].normalized, "after reloading"));
    std::printf("  State: %zu bytes%s\n", saved.size(),
                report.failures.size() == failuresBefore ? ", restored in a new instance and after reloading" : "");
}

// Opens the class's editor view headless; the editor writes its first frame as PNG.
bool renderEditor(Host& host, const Module::Ptr& module, const ClassInfo& info, const std::string& path,
                  Report& report) {
    std::string error;
    auto inst = host.create(module, info.ID.toString(), error);
    if (!inst || !inst->setup(48000, 512, 2, 2, true, &error)) {
        report.fail("cannot create the class: " + error);
        return false;
    }
    auto view = Steinberg::owned(inst->controller()->createView(Steinberg::Vst::ViewType::kEditor));
    if (!view) {
        report.fail("the class has no editor");
        return false;
    }
    if (view->isPlatformTypeSupported(kv::vst::kPlatformTypeHeadless) != Steinberg::kResultTrue) {
        report.fail("the editor cannot open headless");
        return false;
    }
    kv::gfx::HeadlessParent parent;
    parent.pngPath = path.c_str();
    if (view->attached(&parent, kv::vst::kPlatformTypeHeadless) != Steinberg::kResultOk) {
        report.fail("the editor refused to open headless");
        return false;
    }
    Steinberg::ViewRect size;
    view->getSize(&size);
    // Detaches the view while parent still exists: parent is declared after view, so it is
    // destroyed first.
    view->removed();
    // The result is read from what the editor has put into parent, since attached() succeeding
    // does not prove that a file was written.
    if (!parent.written) {
        report.fail("the editor did not write " + path + (parent.error[0] ? std::string(": ") + parent.error : ""));
        return false;
    }
    std::printf("Editor: %d x %d, written to %s (%d x %d pixels)\n", size.getWidth(), size.getHeight(), path.c_str(),
                parent.pixelWidth, parent.pixelHeight);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    // Help works only as the sole argument. Next to others, "--help" ends in parseArgs() as an
    // unknown option.
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        usage(stdout);
        return 0;
    }
    if (!parseArgs(argc, argv, options, error)) {
        std::fprintf(stderr, "Error: %s\n", error.c_str());
        usage(stderr);
        return 1;
    }
    // Created before the module and so destroyed after it; its constructor sets the context that
    // plug-ins get.
    Host host("plugin-validate");
    Module::Ptr module = Host::load(options.bundle, error);
    if (!module) {
        std::printf("Module: %s\n  FAILED: %s\nFAIL\n", options.bundle.c_str(), error.c_str());
        return 1;
    }
    const auto fi = module->getFactory().info();
    std::printf("Module: %s\n", module->getName().c_str());
    std::printf("Factory: vendor \"%s\", url \"%s\", e-mail \"%s\", flags %d\n", fi.vendor.c_str(), fi.url.c_str(),
                fi.email.c_str(), fi.flags);
    const auto all = module->getFactory().classInfos();
    for (size_t i = 0; i < all.size(); ++i) {
        const auto& c = all[i];
        std::printf("Class %zu: %s\n  category \"%s\", name \"%s\", vendor \"%s\", version \"%s\", sdk \"%s\"\n"
                    "  sub-categories \"%s\", class flags %u, cardinality %d\n",
                    i + 1, c.ID.toString().c_str(), c.category.c_str(), c.name.c_str(), c.vendor.c_str(),
                    c.version.c_str(), c.sdkVersion.c_str(), c.subCategoriesString().c_str(), c.classFlags,
                    c.cardinality);
    }
    Report report;
    report.realtimeWarnings = options.realtimeWarnings;
    auto effects = Host::effectClasses(module);
    if (!options.classId.empty()) {
        // IDs are compared as text, so the letter case must match the list printed above.
        std::erase_if(effects, [&](const ClassInfo& c) { return c.ID.toString() != options.classId; });
        if (effects.empty()) report.fail("no effect class with ID " + options.classId);
    } else if (effects.empty()) {
        report.fail("the module has no class of category \"Audio Module Class\"");
    }
    const auto ids = effects;
    if (!options.editorPng.empty()) {
        // Renders one class, the first unless --class picks another, and skips validation. The
        // return value is not needed, because a failure is already in the report.
        if (!ids.empty()) renderEditor(host, module, ids.front(), options.editorPng, report);
    } else {
        for (const auto& c : ids) validateClass(host, module, c, options.bundle, report);
    }
    // Warnings do not change the verdict or the exit code.
    if (report.failures.empty()) {
        if (!report.warnings.empty()) std::printf("Warnings: %zu\n", report.warnings.size());
        std::printf("PASS\n");
        return 0;
    }
    std::printf("FAIL (%zu problems)\n", report.failures.size());
    return 1;
}
