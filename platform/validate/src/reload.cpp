// plugin-reload <bundle> [--rounds N] [--class ID] [--editor]: a host that closes a module and
// opens it again, N times (20 unless told), the way a DAW closing one project and opening the
// next or a scanner does. Each round opens the module file, makes every effect class (or the one
// asked for) twice, runs and idles the instances, lets the framework's own threads tick, releases
// them one after the other, calls ModuleExit and closes the file. Rounds alternate between a host
// whose context offers a run loop and one whose does not (most Linux hosts), where the framework
// idles on a thread of its own. With --editor the first instance of each class also shows its
// editor for a moment, embedded in a window of the host's own on the X display (DISPLAY), with
// the host's run loop on the editor's frame.
//
// When ModuleExit returns, every thread the module started must have ended. That is checked
// before the file is closed, so a thread that outlives ModuleExit is named instead of running
// into unmapped code. Once closed, the file must be gone from the process's mappings: a module
// that stays loaded (a thread-local with a destructor, a unique symbol, RTLD_NODELETE) keeps its
// memory for the rest of the host's life, and its next load finds its statics as they were. In
// LeakSanitizer builds whatever the rounds left behind is reported when the program ends; the
// program brings in no library of its own that a module would share (Cairo, GTK), so what such
// libraries lose when the module takes them along is seen too.
// Prints each round and PASS, or the failures and FAIL; exit code 0 or 1.
#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kv/testhost.h"

#include <X11/Xlib.h>

using namespace kv::testhost;

namespace {

// The module file opened the way a Linux VST3 host opens it, with nothing kept: dlopen,
// ModuleEntry, GetPluginFactory; exitModule drops the factory and calls ModuleExit, close
// dlcloses. (The suite's loader keeps closed modules mapped in sanitizer builds so that their
// leak reports can name the library; this one unloads for real, statics and all.)
class RawModule {
public:
    bool open(const std::string& so, std::string& error) {
        handle_ = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* e = dlerror();
            error = "the module could not be opened: " + std::string(e ? e : so);
            return false;
        }
        auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle_, "ModuleEntry"));
        auto getFactory = reinterpret_cast<Steinberg::IPluginFactory*(PLUGIN_API*)()>(dlsym(handle_, "GetPluginFactory"));
        auto exitFn = reinterpret_cast<bool (*)()>(dlsym(handle_, "ModuleExit"));
        if (!entry || !getFactory || !exitFn) {
            error = "the module does not export ModuleEntry, ModuleExit and GetPluginFactory";
            return false;
        }
        if (!entry(handle_)) {
            error = "ModuleEntry failed";
            return false;
        }
        exit_ = exitFn;
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(entry), &info)) base_ = info.dli_fbase;
        factory_ = getFactory();
        if (!factory_) error = "the module has no plug-in factory";
        return factory_ != nullptr;
    }
    ~RawModule() {
        exitModule();
        if (handle_) dlclose(handle_);
    }
    void close() {
        exitModule();
        if (handle_) dlclose(std::exchange(handle_, nullptr));
    }
    // Drops the factory and calls ModuleExit (once); true when ModuleExit said so.
    bool exitModule() {
        if (factory_) std::exchange(factory_, nullptr)->release();
        return exit_ && std::exchange(exit_, nullptr)();
    }
    // A new reference to the factory, for Host::createInProcess to take over.
    Steinberg::IPluginFactory* factory() const {
        factory_->addRef();
        return factory_;
    }
    std::vector<ClassInfo> effectClasses() const {
        std::vector<ClassInfo> out;
        for (auto& c : kv::vst::hosting::PluginFactory(Steinberg::IPtr<Steinberg::IPluginFactory>(factory_)).classInfos())
            if (c.category == kVstAudioEffectClass) out.push_back(c);
        return out;
    }
    // Where the file lies in this round: a frame of a leak report in code that is gone by the end
    // reads "<unknown module>"; its address less this one is the offset in the file (addr2line).
    const void* base() const { return base_; }

private:
    void* handle_ = nullptr;
    const void* base_ = nullptr;
    bool (*exit_)() = nullptr;
    Steinberg::IPluginFactory* factory_ = nullptr;
};

// The process's threads, by kernel id.
std::set<long> threadIds() {
    std::set<long> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.') ids.insert(std::strtol(e->d_name, nullptr, 10));
        closedir(dir);
    }
    return ids;
}

std::vector<long> threadsBesides(const std::set<long>& before) {
    std::vector<long> extra;
    for (long id : threadIds())
        if (!before.count(id)) extra.push_back(id);
    return extra;
}

std::string threadName(long id) {
    std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Whether a thread still runs code of its own: false when it has gone or is on its way out of
// the kernel (a zombie, or its memory already let go: no virtual size). `sleeping`: it waits in
// a sleep it asked for, or is stopped, which a thread that was joined never does again.
bool threadStillRuns(long id, bool& sleeping) {
    std::ifstream in("/proc/self/task/" + std::to_string(id) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return false;
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string field, state;
    unsigned long long vsize = 0;
    for (int i = 3; i <= 23 && fields >> field; ++i) {  // stat fields count from 1: state is 3, vsize 23
        if (i == 3) state = field;
        if (i == 23) vsize = std::strtoull(field.c_str(), nullptr, 10);
    }
    if (state == "Z" || state == "X" || vsize == 0) return false;
    sleeping = state == "S" || state == "T" || state == "t";
    return true;
}

// The threads not in `before` that still run. A thread ModuleExit joined may still be listed
// for a moment as the join returns (the kernel wakes the joiner on the thread's way out),
// running or in an uninterruptible wait there, but never sleeping in a wait of its own: a
// sleeping one counts at once, a running one is looked at again for at most 2 s.
std::vector<long> threadsStillRunningBesides(const std::set<long>& before) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        std::vector<long> left;
        bool settled = true;
        for (long id : threadsBesides(before)) {
            bool sleeping = false;
            if (!threadStillRuns(id, sleeping)) continue;
            left.push_back(id);
            settled = settled && sleeping;
        }
        if (left.empty() || settled || std::chrono::steady_clock::now() >= until) return left;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool fileMapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) return true;
    return false;
}

// Runs an instance the way a host starts one: set up, a few blocks of noise, idle.
bool runBriefly(Host& host, Instance& inst, std::string& error) {
    if (!inst.setup(48000, 256, 2, 2, true, &error) && !inst.setup(48000, 256, 1, 1, true, &error)) return false;
    std::vector<std::vector<double>> in;
    for (int c = 0; c < std::max(inst.arrangedInputs(), 1); ++c) in.push_back(noise(4 * 256, uint32_t(c + 1), 0.3));
    inst.render(in, 256);
    host.idle(2);
    return true;
}

// The host's side of an open editor: a window of its own on the X display that the editor is
// embedded in, the host's loop served for a moment, then the editor closed and the window gone.
bool showEditor(Host& host, Instance& inst, Display* display, std::string& error) {
    error.clear();
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1200, 900, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    auto editor = inst.openEditor(error, Steinberg::kPlatformTypeX11EmbedWindowID, reinterpret_cast<void*>(parent),
                                  &host.application());
    auto serve = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            host.application().runEventHandlers();
            host.idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    const bool opened = editor != nullptr;
    if (opened) serve(15);
    else if (error.empty()) error = "no view";
    editor.reset();
    serve(3);
    XDestroyWindow(display, parent);
    XSync(display, False);
    return opened;
}

struct Options {
    std::string bundle, classId;
    int rounds = 20;
    bool editor = false;
};

bool parseArgs(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--rounds" || a == "--class") && i + 1 >= argc) {
            error = a + " needs a value";
        } else if (a == "--rounds") {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != 0 || n < 1 || n > 10000) error = "--rounds needs a whole number from 1 to 10000";
            o.rounds = int(n);
        } else if (a == "--class") {
            o.classId = argv[++i];
        } else if (a == "--editor") {
            o.editor = true;
        } else if (a.rfind("--", 0) == 0) {
            error = "Unknown option " + a;
        } else if (o.bundle.empty()) {
            o.bundle = a;
        } else {
            error = "Unexpected argument " + a;
        }
        if (!error.empty()) return false;
    }
    if (o.bundle.empty()) error = "No bundle given";
    return error.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parseArgs(argc, argv, options, error)) {
        std::fprintf(stderr, "Error: %s\nusage: plugin-reload <bundle> [--rounds N] [--class ID] [--editor]\n", error.c_str());
        return 1;
    }
    const std::string so = Module::binaryPath(options.bundle);
    if (!kv::vst::hosting::isLoadableModuleFile(so, error)) {
        std::printf("Module: %s\n  FAILED: %s\nFAIL\n", options.bundle.c_str(), error.c_str());
        return 1;
    }
    Display* display = nullptr;
    if (options.editor && !(display = XOpenDisplay(nullptr))) {
        const char* name = std::getenv("DISPLAY");
        std::printf("FAILED: --editor needs an X display, and \"%s\" could not be opened\nFAIL\n", name ? name : "");
        return 1;
    }
    std::error_code ec;
    const std::string mappedName = std::filesystem::canonical(so, ec).string();  // as the maps name it
    if (ec) {
        std::printf("Module: %s\n  FAILED: %s\nFAIL\n", options.bundle.c_str(), ec.message().c_str());
        return 1;
    }
    std::vector<std::string> failures;
    auto fail = [&](const std::string& what) {
        failures.push_back(what);
        std::printf("  FAILED: %s\n", what.c_str());
    };
    int rounds = 0, unloaded = 0;
    std::set<std::string> moduleThreads;
    for (int round = 1; round <= options.rounds && failures.empty(); ++round) {
        const bool runLoop = round % 2 == 1;
        const std::string where = "round " + std::to_string(round);
        const auto before = threadIds();
        RawModule module;
        if (!module.open(so, error)) {
            fail(where + ": " + error);
            break;
        }
        auto classes = module.effectClasses();
        if (!options.classId.empty())
            std::erase_if(classes, [&](const ClassInfo& c) { return c.ID.toString() != options.classId; });
        if (classes.empty()) fail(where + ": no effect class to create");
        std::printf("Round %d: host %s a run loop, %zu effect class%s, the file at %p\n", round,
                    runLoop ? "with" : "without", classes.size(), classes.size() == 1 ? "" : "es", module.base());
        {
            Host host("plugin-reload");
            host.application().setOffersRunLoop(runLoop);
            for (const auto& c : classes) {
                auto first = host.createInProcess(module.factory(), c.ID.toString(), error);
                auto second = first ? host.createInProcess(module.factory(), c.ID.toString(), error) : nullptr;
                if (!first || !second || !runBriefly(host, *first, error) || !runBriefly(host, *second, error)) {
                    fail(where + ": \"" + c.name + "\" does not start: " + error);
                    break;
                }
                if (display && !showEditor(host, *first, display, error)) {
                    fail(where + ": the editor of \"" + c.name + "\" does not open: " + error);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(70));  // three ticks of a 20 ms idle timer
                host.idle(2);
                for (long id : threadsBesides(before)) moduleThreads.insert(threadName(id));
                first.reset();
                host.idle();
                second.reset();
            }
        }
        if (!module.exitModule()) fail(where + ": ModuleExit failed");
        const auto left = threadsStillRunningBesides(before);
        for (long id : left)
            fail(where + ": thread " + std::to_string(id) + " \"" + threadName(id) + "\" still runs after ModuleExit returned");
        if (!left.empty()) {
            std::printf("FAIL (%zu problems)\n", failures.size());
            std::fflush(stdout);
            std::_Exit(1);  // closing the file would pull the code from under the thread
        }
        module.close();
        if (fileMapped(mappedName))
            fail(where + ": the module file is still mapped after it was closed");
        else
            ++unloaded;
        ++rounds;
    }
    std::string names;
    for (const auto& n : moduleThreads) names += (names.empty() ? "\"" : ", \"") + n + "\"";
    if (display) XCloseDisplay(display);
    std::printf("Rounds: %d of %s\n  Threads of the module while it ran: %s\n  Unloaded after %d of %d closes\n", rounds,
                so.c_str(), names.empty() ? "none" : names.c_str(), unloaded, rounds);
    if (failures.empty()) {
        std::printf("PASS\n");
        return 0;
    }
    std::printf("FAIL (%zu problems)\n", failures.size());
    return 1;
}
