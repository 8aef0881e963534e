/*
 * Hosts VST3 modules: finds and loads them, reads their factories, brings up plug-ins and carries
 * parameters, events and audio buffers to them. Module::create checks the file, opens it and keeps
 * its factory, whose classInfos supply the ClassInfo that PlugProvider turns into a connected
 * component and controller. HostApplication offers plug-ins messages, attribute lists and, if
 * enabled, a polled run loop. The queues, event list and process buffers get their room
 * beforehand, so filling them needs no allocation. Objects created from a module must be released
 * before the Module, since its destructor closes the library holding their code.
 */
#include "kv/vst/hosting.h"

#include <dlfcn.h>
#include <elf.h>
#include <poll.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "kv/sys.h"

namespace fs = std::filesystem;

namespace kv::vst::hosting {

std::string ClassInfo::subCategoriesString() const {
    std::string s;
    for (const auto& c : subCategories) {
        // The separator is written before each entry but the first, so "Fx" and "Reverb" give
        // "Fx|Reverb" with no bar at the end.
        if (!s.empty()) s += '|';
        s += c;
    }
    return s;
}

// ---- factory wrapper

PluginFactory::PluginFactory(IPtr<IPluginFactory> factory) : factory_(std::move(factory)) {}

// Without a factory, or when the factory reports failure, the caller gets a default FactoryInfo
// and no error. The strnlen bounds cover fields that a module filled without a terminator.
FactoryInfo PluginFactory::info() const {
    FactoryInfo out;
    PFactoryInfo raw;
    if (factory_ && factory_->getFactoryInfo(&raw) == kResultOk) {
        out.vendor.assign(raw.vendor, strnlen(raw.vendor, sizeof raw.vendor));
        out.url.assign(raw.url, strnlen(raw.url, sizeof raw.url));
        out.email.assign(raw.email, strnlen(raw.email, sizeof raw.email));
        out.flags = raw.flags;
    }
    return out;
}

// Splits at each bar and drops empty parts: "Fx||Delay|" gives "Fx" and "Delay". The last bar
// leaves start equal to the text size, where substr is still valid and returns an empty part.
static std::vector<std::string> splitSubCategories(const char* text, size_t max) {
    std::vector<std::string> out;
    std::string s(text, strnlen(text, max));
    size_t start = 0;
    while (start <= s.size() && !s.empty()) {
        const size_t bar = s.find('|', start);
        const std::string part = s.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!part.empty()) out.push_back(part);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

// Asks for the richer PClassInfo2 first and falls back to PClassInfo, which leaves vendor,
// versions, subcategories and flags at their defaults. An index that fails both calls is skipped,
// so positions in the result can differ from the factory's own indices; identify a class by its
// ID.
std::vector<ClassInfo> PluginFactory::classInfos() const {
    std::vector<ClassInfo> out;
    if (!factory_) return out;
    auto factory2 = queryPtr<IPluginFactory2>(factory_.get());
    const int32 n = factory_->countClasses();
    for (int32 i = 0; i < n; ++i) {
        ClassInfo c;
        PClassInfo2 info2;
        PClassInfo info;
        if (factory2 && factory2->getClassInfo2(i, &info2) == kResultOk) {
            c.ID = UID::fromBytes(info2.cid);
            c.cardinality = info2.cardinality;
            c.category.assign(info2.category, strnlen(info2.category, sizeof info2.category));
            c.name.assign(info2.name, strnlen(info2.name, sizeof info2.name));
            c.vendor.assign(info2.vendor, strnlen(info2.vendor, sizeof info2.vendor));
            c.version.assign(info2.version, strnlen(info2.version, sizeof info2.version));
            c.sdkVersion.assign(info2.sdkVersion, strnlen(info2.sdkVersion, sizeof info2.sdkVersion));
            c.subCategories = splitSubCategories(info2.subCategories, sizeof info2.subCategories);
            c.classFlags = info2.classFlags;
        } else if (factory_->getClassInfo(i, &info) == kResultOk) {
            c.ID = UID::fromBytes(info.cid);
            c.cardinality = info.cardinality;
            c.category.assign(info.category, strnlen(info.category, sizeof info.category));
            c.name.assign(info.name, strnlen(info.name, sizeof info.name));
        } else {
            continue;
        }
        out.push_back(std::move(c));
    }
    return out;
}

void PluginFactory::setHostContext(FUnknown* context) const {
    // Factories without IPluginFactory3 have no such call, and for them the context is dropped
    // silently.
    if (auto f3 = queryPtr<IPluginFactory3>(factory_.get())) f3->setHostContext(context);
}

// ---- file check: reads the file's headers and dynamic symbol table, runs none of its code

bool isLoadableModuleFile(const std::string& soPath, std::string& error) {
    std::ifstream f(soPath, std::ios::binary);
    if (!f) {
        error = "Module file not found or not readable: " + soPath;
        return false;
    }
    // The whole file is read into memory, so that the image check can hold each offset in the
    // headers against the real size.
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return isLoadableModuleImage(bytes, soPath, error);
}

// Goes from the ELF header to the section table and on to the dynamic symbols, checking each range
// before reading it. Refuses anything but an x86_64 shared object that defines GetPluginFactory as
// a function. error is set only on refusal.
bool isLoadableModuleImage(std::string_view bytes, const std::string& name, std::string& error) {
    const auto fail = [&](const std::string& why) {
        error = "Not a VST3 module: " + name + " " + why;
        return false;
    };
    if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
        return fail("is not an ELF shared object");
    Elf64_Ehdr eh;
    // Headers are copied out instead of being cast in place, because offsets in the file need not
    // be aligned for the struct.
    std::memcpy(&eh, bytes.data(), sizeof eh);
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_machine != EM_X86_64)
        return fail("is not built for x86_64 Linux");
    if (eh.e_type != ET_DYN) return fail("is not a shared object");
    // Whether [offset, offset + length) lies in the file, without wrapping around.
    const auto inFile = [&](uint64 offset, uint64 length) {
        return offset <= bytes.size() && length <= bytes.size() - offset;
    };
    // The entry size must equal Elf64_Shdr because section() steps through the table by that size.
    if (eh.e_shoff == 0 || eh.e_shentsize != sizeof(Elf64_Shdr) ||
        !inFile(eh.e_shoff, uint64(eh.e_shnum) * sizeof(Elf64_Shdr)))
        return fail("has no readable section table (a truncated or damaged file)");
    auto section = [&](size_t i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, bytes.data() + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof sh);
        return sh;
    };
    static constexpr std::string_view kFactorySymbol = "GetPluginFactory";
    bool found = false, damaged = false;
    for (size_t i = 0; i < eh.e_shnum && !found; ++i) {
        const Elf64_Shdr sh = section(i);
        // sh_link names the string table that belongs to this symbol table; it is used as an
        // index, so it must lie below the section count.
        if (sh.sh_type != SHT_DYNSYM || sh.sh_link >= eh.e_shnum) continue;
        const Elf64_Shdr strtab = section(sh.sh_link);
        if (!inFile(sh.sh_offset, sh.sh_size) || !inFile(strtab.sh_offset, strtab.sh_size)) {
            damaged = true;
            break;
        }
        // Stops before a partial entry at the end: with 24-byte symbols, a section of 50 bytes
        // yields two and leaves the last 2 bytes unread.
        for (size_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, bytes.data() + sh.sh_offset + off, sizeof sym);
            // An undefined symbol is one the library imports, which does not count as offering the
            // factory.
            if (sym.st_name >= strtab.sh_size || sym.st_shndx == SHN_UNDEF) continue;
            const char* name = bytes.data() + strtab.sh_offset + sym.st_name;
            // Bounds the name to the rest of the string table, so a last string without a
            // terminator is not read beyond it.
            const size_t maxLen = strtab.sh_size - sym.st_name;
            if (std::string_view(name, strnlen(name, maxLen)) == kFactorySymbol &&
                ELF64_ST_TYPE(sym.st_info) == STT_FUNC) {
                found = true;
                break;
            }
        }
    }
    if (damaged) return fail("has a damaged symbol table (a truncated or damaged file)");
    if (!found) return fail("does not export GetPluginFactory (the VST3 module entry)");
    return true;
}

// ---- module

static std::string lowerExtension(const std::string& path) {
    // Taking the file name first keeps dots in folder names out of it. The result includes the
    // dot: "Synth.VST3" gives ".vst3", and a name without a dot gives an empty string.
    std::string name = fs::path(path).filename().string();
    const size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Maps a bundle folder to the library inside it: /x/Synth.vst3 gives
// /x/Synth.vst3/Contents/x86_64-linux/Synth.so. Any other path comes back unchanged, so a plain
// library file can be loaded directly and a missing path is reported later by the file check.
std::string Module::binaryPath(const std::string& bundlePath) {
    std::error_code ec;
    if (fs::is_directory(bundlePath, ec)) {
        fs::path p(bundlePath);
        // A trailing slash leaves the path without a file name; going to the parent turns
        // /x/Synth.vst3/ into /x/Synth.vst3, so the stem is found.
        if (!p.has_filename()) p = p.parent_path();
        return (p / "Contents" / "x86_64-linux" / (p.stem().string() + ".so")).string();
    }
    return bundlePath;
}

// Returns an empty string for a path that is not a folder. For a bundle the path is only put
// together, so the Resources folder itself may not exist.
std::string Module::resourcesPath(const std::string& bundlePath) {
    std::error_code ec;
    if (!fs::is_directory(bundlePath, ec)) return {};
    return (fs::path(bundlePath) / "Contents" / "Resources").string();
}

// Sanitizer builds keep a closed module mapped: a leak report made at exit can then still name
// the library that allocated, and the suppressions for system libraries match it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kKeepClosedModulesMapped = RTLD_NODELETE;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kKeepClosedModulesMapped = RTLD_NODELETE;
#else
constexpr int kKeepClosedModulesMapped = 0;
#endif
#else
constexpr int kKeepClosedModulesMapped = 0;
#endif

// Loads in a fixed order: file check, dlopen, symbol lookup, ModuleEntry, GetPluginFactory. A
// failure undoes the steps taken so far, sets errorDescription and returns null. The file check
// comes first because dlopen already runs the library's initialisers.
Module::Ptr Module::create(const std::string& path, std::string& errorDescription) {
    const std::string so = binaryPath(path);
    if (!isLoadableModuleFile(so, errorDescription)) return nullptr;

    // RTLD_NOW makes unresolved functions fail here instead of at a later call. RTLD_LOCAL keeps
    // the module's symbols from resolving references in libraries loaded afterwards, which matters
    // as modules export the same entry names.
    void* handle = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL | kKeepClosedModulesMapped);
    if (!handle) {
        const char* e = dlerror();
        errorDescription = std::string("Module could not be opened: ") + (e ? e : so);
        return nullptr;
    }
    using EntryFn = bool (*)(void*);
    using FactoryFn = IPluginFactory* (PLUGIN_API*)();
    auto entry = reinterpret_cast<EntryFn>(dlsym(handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<FactoryFn>(dlsym(handle, "GetPluginFactory"));
    if (!entry || !getFactory) {
        dlclose(handle);
        errorDescription = "Not a VST3 module: " + so + " lacks ModuleEntry or GetPluginFactory";
        return nullptr;
    }
    if (!entry(handle)) {
        dlclose(handle);
        errorDescription = "Module refused to start (ModuleEntry failed): " + so;
        return nullptr;
    }
    IPluginFactory* raw = getFactory();
    if (!raw) {
        // ModuleEntry has succeeded by now, so ModuleExit has to balance it before the library is
        // closed. The earlier failure paths have nothing to balance.
        if (auto exitFn = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"))) exitFn();
        dlclose(handle);
        errorDescription = "Module has no plug-in factory: " + so;
        return nullptr;
    }
    Ptr m(new Module);
    m->handle_ = handle;
    m->path_ = path;
    fs::path bundle(path);
    if (!bundle.has_filename()) bundle = bundle.parent_path();
    m->name_ = bundle.stem().string();
    // owned() takes over the reference that GetPluginFactory returned, so no extra addRef is made.
    m->factory_ = std::make_unique<PluginFactory>(owned(raw));
    return m;
}

Module::~Module() {
    // The factory's code lives in the library, so its reference goes first, then ModuleExit runs,
    // then the library is closed. Any other order would call into a module already shut down or
    // unmapped.
    factory_.reset();
    if (handle_) {
        if (auto exitFn = reinterpret_cast<bool (*)()>(dlsym(handle_, "ModuleExit"))) exitFn();
        dlclose(handle_);
    }
}

// Searches the user's .vst3 folder and the two system folders recursively. The set removes
// duplicate paths and returns the rest sorted by path, not by folder priority.
std::vector<std::string> Module::getModulePaths() {
    std::vector<std::string> folders;
    const std::string home = kv::sys::homeFolder(kv::sys::HomeRule::EnvThenAccount);
    if (!home.empty()) folders.push_back(kv::sys::joinPath(home, ".vst3"));
    folders.push_back("/usr/lib/vst3");
    folders.push_back("/usr/local/lib/vst3");
    std::set<std::string> found;
    for (const auto& folder : folders) {
        std::error_code ec;
        // A missing or unreadable folder sets ec, which skips the loop and moves on to the next
        // folder without an exception.
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            if (lowerExtension(it->path().string()) == ".vst3") {
                found.insert(it->path().string());
                // A bundle is listed as a whole, so the walk does not go down into it and report
                // modules nested inside.
                if (it->is_directory(ec)) it.disable_recursion_pending();
            }
        }
    }
    return {found.begin(), found.end()};
}

// ---- host application

HostApplication::HostApplication(std::string name) : name_(std::move(name)) {}
HostApplication::~HostApplication() = default;

// Linux::IRunLoop is offered only while offersRunLoop_ is set, so a plug-in asking for it
// otherwise is refused and does not register handlers that nobody would run.
tresult HostApplication::queryInterface(const TUID iid, void** obj) {
    if (!offersRunLoop_) return queryInterfaces<HostApplication, IHostApplication>(this, iid, obj);
    return queryInterfaces<HostApplication, IHostApplication, Linux::IRunLoop>(this, iid, obj);
}

tresult HostApplication::getName(String128 name) {
    copyString(name, 128, name_);
    name[127] = 0;
    return kResultOk;
}

tresult HostApplication::createInstance(TUID cid, TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    // Plug-ins ask for the interface's own ID as the class ID.
    FUnknown* made = nullptr;
    if (sameId(cid, iidOf<IMessage>())) made = static_cast<IMessage*>(new HostMessage);
    else if (sameId(cid, iidOf<IAttributeList>())) made = static_cast<IAttributeList*>(new HostAttributeList);
    if (!made) return kNoInterface;
    // The new object starts with our reference; the query adds the plug-in's and the release drops
    // ours. If iid is refused, that release destroys the object.
    const tresult r = made->queryInterface(iid, obj);
    made->release();
    return r;
}

tresult HostApplication::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) {
    if (!handler || fd < 0) return kInvalidArgument;
    // The same handler may be added for several descriptors, one entry each;
    // unregisterEventHandler removes them together.
    handlers_.push_back({handler, fd});
    return kResultOk;
}

tresult HostApplication::unregisterEventHandler(Linux::IEventHandler* handler) {
    const auto before = handlers_.size();
    std::erase_if(handlers_, [&](const Handler& h) { return h.handler == handler; });
    return handlers_.size() != before ? kResultOk : kResultFalse;
}

// Checks each descriptor once without waiting, so the host has to call this regularly. It walks a
// copy because a handler may register or unregister from onFDIsSet; a handler added during the
// walk gets its turn on the next call.
void HostApplication::runEventHandlers() {
    const auto snapshot = handlers_;
    for (const auto& h : snapshot) {
        // The copy can name a handler that an earlier one has just unregistered, so each entry is
        // looked up again before it is called.
        if (std::none_of(handlers_.begin(), handlers_.end(),
                         [&](const Handler& x) { return x.handler == h.handler && x.fd == h.fd; }))
            continue;
        pollfd p{h.fd, POLLIN, 0};
        // The timeout of 0 makes poll return at once. Hang-up and error are reported without being
        // asked for, and are passed on so the handler can notice a closed descriptor.
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) h.handler->onFDIsSet(h.fd);
    }
}

tresult HostApplication::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) {
    if (!handler || milliseconds == 0) return kInvalidArgument;
    // The hugely negative last time makes a new timer due at the first runTimers call, whatever
    // clock nowMs comes from.
    timers_.push_back({handler, milliseconds, -1e300});
    return kResultOk;
}

tresult HostApplication::unregisterTimer(Linux::ITimerHandler* handler) {
    const auto before = timers_.size();
    std::erase_if(timers_, [&](const Timer& t) { return t.handler == handler; });
    return timers_.size() != before ? kResultOk : kResultFalse;
}

void HostApplication::runTimers(double nowMs, bool force) {
    // A handler may (un)register timers while running: walk a copy.
    const auto snapshot = timers_;
    for (const auto& t : snapshot) {
        auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& x) { return x.handler == t.handler; });
        if (it == timers_.end()) continue;
        // The period counts from the last actual run, so missed ticks are not made up: with a
        // period of 30 and calls at 0, 20 and 40, the timer fires at 0 and 40 and is next due at
        // 70.
        if (force || nowMs - it->lastMs >= double(it->periodMs)) {
            // Written before the call, because onTimer may change timers_ and leave the iterator
            // invalid.
            it->lastMs = nowMs;
            t.handler->onTimer();
        }
    }
}

// One instance serves the whole process. PlugProvider::initialize takes the context from it, so
// the context has to be in place before a plug-in is brought up.
PluginContextFactory& PluginContextFactory::instance() {
    static PluginContextFactory f;
    return f;
}

// ---- plug provider

PlugProvider::PlugProvider(const PluginFactory& factory, ClassInfo info, bool)
    : factory_(factory), info_(std::move(info)) {}

PlugProvider::~PlugProvider() { terminate(); }

// Adds a reference for the caller, who must release it. The result is null before a successful
// initialize and after terminate; getController works the same way.
IComponent* PlugProvider::getComponent() const {
    if (component_) component_->addRef();
    return component_.get();
}
IEditController* PlugProvider::getController() const {
    if (controller_) controller_->addRef();
    return controller_.get();
}

// Creates and initialises the component, finds its controller, then connects the two and hands
// over the state. Returns false only if the component cannot be created or initialised; a plug-in
// without a usable controller still counts as running.
bool PlugProvider::initialize() {
    FUnknown* context = PluginContextFactory::instance().getPluginContext();
    component_ = factory_.createInstance<IComponent>(info_.ID);
    if (!component_) return false;
    if (component_->initialize(context) != kResultOk) {
        component_.reset();
        return false;
    }
    // Some plug-ins implement component and controller in one object. The query then succeeds, and
    // the object is neither initialised a second time nor connected to itself.
    controller_ = queryPtr<IEditController>(component_.get());
    if (!controller_) {
        TUID controllerId{};
        // An all-zero class ID is taken to mean that the component names no controller.
        if (component_->getControllerClassId(controllerId) == kResultOk && !Uid::fromBytes(controllerId).isNull()) {
            controller_ = factory_.createInstance<IEditController>(UID::fromBytes(controllerId));
            if (controller_ && controller_->initialize(context) != kResultOk) controller_.reset();
            separateController_ = bool(controller_);
        }
    }
    if (separateController_) {
        componentCP_ = queryPtr<IConnectionPoint>(component_.get());
        controllerCP_ = queryPtr<IConnectionPoint>(controller_.get());
        if (componentCP_ && controllerCP_) {
            componentCP_->connect(controllerCP_.get());
            controllerCP_->connect(componentCP_.get());
        }
        auto stream = owned(new MemoryStream);
        if (component_->getState(stream.get()) == kResultOk) {
            // Writing the state left the position at its end; without this seek the controller
            // would read nothing.
            stream->seek(0, IBStream::kIBSeekSet, nullptr);
            controller_->setComponentState(stream.get());
        }
    }
    return true;
}

// Takes things down in the reverse order of initialize: disconnect, then controller, then
// component. The pointers are cleared on the way, so a second call, such as the one from the
// destructor, finds nothing to do.
void PlugProvider::terminate() {
    if (componentCP_ && controllerCP_) {
        componentCP_->disconnect(controllerCP_.get());
        controllerCP_->disconnect(componentCP_.get());
    }
    componentCP_.reset();
    controllerCP_.reset();
    // When one object plays both parts, the component's terminate below covers it; calling it here
    // as well would end it twice.
    if (controller_ && separateController_) controller_->terminate();
    controller_.reset();
    if (component_) component_->terminate();
    component_.reset();
}

// ---- parameter changes

ParameterValueQueue::ParameterValueQueue(ParamID id, int32 capacity) : id_(id) {
    // Space is reserved once, with at least one point, and the vector's size serves from then on
    // as the capacity; count_ says how many points are in use.
    points_.resize(size_t(std::max(capacity, 1)));
}

tresult ParameterValueQueue::queryInterface(const TUID iid, void** obj) {
    return queryInterfaces<ParameterValueQueue, IParamValueQueue>(this, iid, obj);
}

tresult ParameterValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= count_) return kInvalidArgument;
    sampleOffset = points_[size_t(index)].offset;
    value = points_[size_t(index)].value;
    return kResultOk;
}

// Keeps points sorted by sample offset, with one point per offset. With points at 0 and 32, adding
// 16 stops at position 1, moves 32 up to index 2 and returns index 1.
tresult ParameterValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    int32 pos = count_;
    while (pos > 0 && points_[size_t(pos - 1)].offset > sampleOffset) --pos;
    // A second value at the same offset replaces the first. This is tested before the capacity
    // check, so a full queue still takes such updates.
    if (pos > 0 && points_[size_t(pos - 1)].offset == sampleOffset) {
        points_[size_t(pos - 1)].value = value;
        index = pos - 1;
        return kResultOk;
    }
    if (count_ >= int32(points_.size())) return kOutOfMemory;  // room is fixed: the audio path never grows it
    for (int32 i = count_; i > pos; --i) points_[size_t(i)] = points_[size_t(i - 1)];
    points_[size_t(pos)] = {sampleOffset, value};
    ++count_;
    index = pos;
    return kResultOk;
}

ParameterChanges::ParameterChanges(int32 maxParameters) { setMaxParameters(maxParameters); }
ParameterChanges::~ParameterChanges() = default;

// Creates the queues ahead of time, 64 points each, so that adding parameters later only hands out
// existing ones. It allocates and frees memory, so call it outside audio processing.
void ParameterChanges::setMaxParameters(int32 maxParameters) {
    while (int32(queues_.size()) < maxParameters) queues_.push_back(std::make_unique<ParameterValueQueue>(0, 64));
    if (int32(queues_.size()) > maxParameters) queues_.resize(size_t(std::max(maxParameters, 0)));
    // Shrinking can drop queues that were in use, and the count must not go on pointing past the
    // end.
    used_ = std::min(used_, int32(queues_.size()));
}

tresult ParameterChanges::queryInterface(const TUID iid, void** obj) {
    return queryInterfaces<ParameterChanges, IParameterChanges>(this, iid, obj);
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
    return index >= 0 && index < used_ ? queues_[size_t(index)].get() : nullptr;
}

// Returns the queue already used for this id, or else takes the next spare one. When none is left
// the result is null and index stays untouched, so test the pointer first.
IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index) {
    for (int32 i = 0; i < used_; ++i) {
        if (queues_[size_t(i)]->getParameterId() == id) {
            index = i;
            return queues_[size_t(i)].get();
        }
    }
    if (used_ >= int32(queues_.size())) return nullptr;
    queues_[size_t(used_)]->clear(id);
    index = used_;
    return queues_[size_t(used_++)].get();
}

ParameterChangeTransfer::ParameterChangeTransfer(int32 maxChanges) { setMaxParameters(maxChanges); }

void ParameterChangeTransfer::setMaxParameters(int32 maxChanges) {
    // One slot more than asked for, since equal positions mean empty and one slot must stay free
    // to tell full apart: maxChanges 4 gives 5 slots. The ring is replaced without taking the
    // writer flag, so no writer or reader may be active.
    ring_.assign(size_t(std::max(maxChanges, 0)) + 1, Change{});
    readPos_ = 0;
    writePos_ = 0;
}

// Puts one change into a ring that several threads may write and a single thread reads. The flag
// serialises the writers, while the reader never takes it. False means the change was not stored,
// either because the ring is full or because the flag stayed taken.
bool ParameterChangeTransfer::addChange(ParamID id, ParamValue value, int32 sampleOffset) {
    if (ring_.empty()) return false;
    // A writer holds the flag for a handful of instructions; the bound keeps a plug-in that
    // edits from its audio thread from ever waiting on a preempted writer.
    for (int spins = 0; writing_.test_and_set(std::memory_order_acquire); ++spins) {
        if (spins == 4096) return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    const uint32 w = writePos_.load(std::memory_order_relaxed);
    // Positions wrap at the ring size: in a ring of 5, slot 4 is followed by slot 0. If the next
    // position is the reader's, the ring is full.
    const uint32 next = uint32((w + 1) % ring_.size());
    const bool room = next != readPos_.load(std::memory_order_acquire);
    if (room) {
        ring_[w] = {id, value, sampleOffset};
        // The slot is filled before the position is published with release; the reader's acquire
        // load then sees the complete change.
        writePos_.store(next, std::memory_order_release);
    }
    writing_.clear(std::memory_order_release);
    return room;
}

// Meant for one reader at a time. The write position is read once, so changes arriving during the
// loop wait for the next call. Entries come out in the order written, so for equal parameter and
// offset the later value wins in addPoint.
void ParameterChangeTransfer::transferChangesTo(ParameterChanges& changes) {
    uint32 r = readPos_.load(std::memory_order_relaxed);
    const uint32 w = writePos_.load(std::memory_order_acquire);
    while (r != w) {
        const Change& c = ring_[r];
        int32 index = 0;
        // A change that finds no free queue or no room for its point is dropped; its slot is given
        // back all the same.
        if (auto* q = changes.addParameterData(c.id, index)) q->addPoint(c.offset, c.value, index);
        r = uint32((r + 1) % ring_.size());
    }
    // Published after the loop has copied the changes out, so writers cannot reuse a slot that is
    // still being read.
    readPos_.store(r, std::memory_order_release);
}

void ParameterChangeTransfer::removeChanges() {
    // Discards what is pending by moving the read position up to the write position. This acts as
    // the reader, so it must not run alongside transferChangesTo.
    readPos_.store(writePos_.load(std::memory_order_acquire), std::memory_order_release);
}

EventList::EventList(int32 maxSize) : events_(size_t(std::max(maxSize, 0))) {}

tresult EventList::queryInterface(const TUID iid, void** obj) {
    return queryInterfaces<EventList, IEventList>(this, iid, obj);
}
tresult EventList::getEvent(int32 index, Event& e) {
    if (index < 0 || index >= count_) return kInvalidArgument;
    e = events_[size_t(index)];
    return kResultOk;
}
// Appends in call order without sorting by time. The room was fixed by the constructor, so a full
// list refuses the event and does not grow.
tresult EventList::addEvent(Event& e) {
    if (count_ >= int32(events_.size())) return kResultFalse;
    events_[size_t(count_++)] = e;
    return kResultOk;
}

// ---- process data

HostProcessData::~HostProcessData() { unprepare(); }

// The public pointers and counts refer to the vectors cleared here, so they are reset with them
// and leave nothing dangling.
void HostProcessData::unprepare() {
    inBuses_.clear();
    outBuses_.clear();
    inStore_.clear();
    outStore_.clear();
    inputs = outputs = nullptr;
    numInputs = numOutputs = 0;
    bufferSamples_ = 0;
}

// Builds buffers for each audio bus of the component, in both directions, dropping what an earlier
// call made. Call it again when the block size, sample size or bus layout changes; pointers
// obtained before then are no longer valid.
bool HostProcessData::prepare(IComponent& component, int32 bufferSamples, int32 sampleSize) {
    unprepare();
    if (bufferSamples <= 0) return false;
    bufferSamples_ = bufferSamples;
    symbolicSampleSize = sampleSize;
    auto processor = queryPtr<IAudioProcessor>(&component);
    auto build = [&](int32 dir, std::vector<AudioBusBuffers>& buses, std::vector<Bus>& store) {
        const int32 n = component.getBusCount(kAudio, dir);
        buses.resize(size_t(std::max(n, 0)));
        store.resize(buses.size());
        for (int32 b = 0; b < n; ++b) {
            int32 channels = 0;
            SpeakerArrangement arr = 0;
            // The processor's current arrangement is preferred for the channel count; the bus
            // description is used when there is no processor or it gives no answer.
            if (processor && processor->getBusArrangement(dir, b, arr) == kResultOk) {
                channels = SpeakerArr::getChannelCount(arr);
            } else {
                BusInfo info{};
                if (component.getBusInfo(kAudio, dir, b, info) == kResultOk) channels = info.channelCount;
            }
            Bus& s = store[size_t(b)];
            s.pointers.assign(size_t(channels), nullptr);
            if (sampleSize == kSample64) {
                // Each bus has one block with its channels laid end to end: 2 channels of 512
                // samples take 1024 values, and channel 1 starts at 512.
                s.storage64.assign(size_t(channels) * size_t(bufferSamples), 0.0);
                for (int32 c = 0; c < channels; ++c) s.pointers[size_t(c)] = s.storage64.data() + size_t(c) * size_t(bufferSamples);
            } else {
                s.storage32.assign(size_t(channels) * size_t(bufferSamples), 0.0f);
                for (int32 c = 0; c < channels; ++c) s.pointers[size_t(c)] = s.storage32.data() + size_t(c) * size_t(bufferSamples);
            }
            AudioBusBuffers& bb = buses[size_t(b)];
            bb.numChannels = channels;
            bb.silenceFlags = 0;
            // The 32-bit and 64-bit channel pointers share a union in AudioBusBuffers, so this one
            // assignment serves both sample sizes.
            bb.channelBuffers32 = channels ? reinterpret_cast<float**>(s.pointers.data()) : nullptr;
        }
    };
    build(kInput, inBuses_, inStore_);
    build(kOutput, outBuses_, outStore_);
    numInputs = int32(inBuses_.size());
    numOutputs = int32(outBuses_.size());
    inputs = inBuses_.empty() ? nullptr : inBuses_.data();
    outputs = outBuses_.empty() ? nullptr : outBuses_.data();
    return true;
}

int32 HostProcessData::channelCount(int32 dir, int32 bus) const {
    const auto& v = dir == kInput ? inBuses_ : outBuses_;
    return bus >= 0 && bus < int32(v.size()) ? v[size_t(bus)].numChannels : 0;
}

// Returns null for a bus or channel out of range, and also when the buffers hold 64-bit samples,
// so data is never read as the wrong type. channel64 mirrors this.
float* HostProcessData::channel32(int32 dir, int32 bus, int32 channel) const {
    const auto& v = dir == kInput ? inStore_ : outStore_;
    if (bus < 0 || bus >= int32(v.size()) || channel < 0 || channel >= int32(v[size_t(bus)].pointers.size())) return nullptr;
    return symbolicSampleSize == kSample32 ? static_cast<float*>(v[size_t(bus)].pointers[size_t(channel)]) : nullptr;
}

double* HostProcessData::channel64(int32 dir, int32 bus, int32 channel) const {
    const auto& v = dir == kInput ? inStore_ : outStore_;
    if (bus < 0 || bus >= int32(v.size()) || channel < 0 || channel >= int32(v[size_t(bus)].pointers.size())) return nullptr;
    return symbolicSampleSize == kSample64 ? static_cast<double*>(v[size_t(bus)].pointers[size_t(channel)]) : nullptr;
}

void HostProcessData::clearBuffers(int32 dir) {
    auto& buses = dir == kInput ? inBuses_ : outBuses_;
    auto& store = dir == kInput ? inStore_ : outStore_;
    for (size_t b = 0; b < buses.size(); ++b) {
        // Clears the silence flags too, so no channel stays marked from an earlier block. Of the
        // two fills below, the one for the sample size not in use runs over an empty vector.
        buses[b].silenceFlags = 0;
        std::fill(store[b].storage32.begin(), store[b].storage32.end(), 0.0f);
        std::fill(store[b].storage64.begin(), store[b].storage64.end(), 0.0);
    }
}

}  // namespace kv::vst::hosting
