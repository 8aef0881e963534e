// The component registry, instances and listeners of the Audio Unit layer.
#include "au/AudioUnit.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>

namespace fs = std::filesystem;

// Keeps the process-wide list of components, makes and frees their instances, and carries calls
// and change notices between hosts and units. A lookup rescans the component folders if the path
// variable changed, then walks the list. The handle it finds goes to AudioComponentInstanceNew,
// which loads the bundle's library if needed and asks its factory for a unit object; rendering,
// property and parameter calls are then forwarded to that object. One mutex guards the component
// list, the scan results and the list of parameter listeners, and it is released before factories
// or listener callbacks run.
struct OpaqueAudioComponent {
    AudioComponentDescription desc;
    std::string name;
    UInt32 version = 0;
    AudioComponentFactoryFunction factory = nullptr;
    // A bundle's component: its shared object and factory symbol, opened on first instance.
    std::string library, factoryName;
    // Only AudioComponentFindNext looks at this: a handle obtained earlier can still make
    // instances.
    bool hidden = false;  // its folder left the component path
};

// Owns its unit object and its property listeners, while the component pointer is borrowed from
// the registry's list.
struct OpaqueAudioComponentInstance {
    AudioComponent component = nullptr;
    std::unique_ptr<AudioUnitInterface> unit;
    struct Listener {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* data;
    };
    std::vector<Listener> listeners;
};

// One callback with the parameters it follows. The object of an entry is only compared and handed
// back to the callback, so it may be null or any tag the caller likes.
struct AUListenerBase {
    AUParameterListenerProc proc = nullptr;
    void* userData = nullptr;
    struct Entry {
        void* object;
        AudioUnitParameter parameter;
    };
    std::vector<Entry> entries;
};

namespace {

// As the component inventory reads it: a larger Info.plist is refused, not cut.
constexpr std::size_t kInfoPlistLimit = std::size_t(16) << 20;

struct Registry {
    std::mutex lock;
    // A list: handles stay valid while later components are added.
    std::list<OpaqueAudioComponent> components;
    std::string scannedPath;
    // Needed beside scannedPath, because an unset variable reads as an empty path, which is also
    // what scannedPath starts with.
    bool scanned = false;
    std::vector<AudioComponentBundleProblem> problems;  // of the last scan
    std::vector<AUListenerBase*> listeners;
};

// Built on first use, so AudioComponentRegister also works from static initialisers that run
// before main.
Registry& TheRegistry() {
    static Registry* r = new Registry;  // lives as long as the process: handles never dangle
    return *r;
}

// Copies the text, so the result outlives the property list. A missing node or one of another type
// gives an empty string, which callers treat as absent.
std::string StringOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return {};
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text ? std::string(text, strnlen(text, std::size_t(length))) : std::string();
}

// A missing, mistyped or unconvertible code becomes 0; ReadBundle drops an entry whose type is 0.
OSType CodeOf(plist_t node) {
    return node && plist_get_node_type(node) == PLIST_STRING ? FourCharCodeFromText(StringOf(node)) : 0;
}

// The bytes of a bundle's Info.plist, or why there are none. Only a regular file is read (a
// FIFO or device of that name cannot stall the scan), and at most kInfoPlistLimit bytes of it.
bool ReadInfoPlist(const fs::path& file, std::string& text, std::string& problem) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before the type check
    // below could refuse it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = "Info.plist cannot be opened";
        return false;
    }
    struct stat st;
    // Asks the open descriptor, not the path, so the file that is checked is the one that is read
    // even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        problem = "Info.plist is not a regular file";
        return false;
    }
    std::size_t got = 0;
    bool failed = false;
    if (std::uint64_t(st.st_size) <= kInfoPlistLimit) {
        // One byte more than the size tells a file that grew past the limit after fstat.
        text.resize(std::size_t(st.st_size) + 1);
        // A read may return less than asked or be interrupted by a signal, so it repeats until the
        // buffer is full or the file ends. For a 100-byte file the buffer holds 101: the first
        // read may bring 100, and the next returns 0 and ends the loop.
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n > 0) got += std::size_t(n);
            else if (n == 0) break;
            else if (errno != EINTR) {
                failed = true;
                break;
            }
        }
    }
    ::close(fd);
    if (failed) {
        problem = "Info.plist cannot be read";
        text.clear();
        return false;
    }
    // The first test catches a file that was too large from the start and was never read, the
    // second one that had exactly the limit at fstat and grew: its extra byte makes got one more
    // than the limit.
    if (std::uint64_t(st.st_size) > kInfoPlistLimit || got > kInfoPlistLimit) {
        problem = "Info.plist is larger than 16 MiB";
        text.clear();
        return false;
    }
    // Drops the spare byte, so the parser sees just what was read.
    text.resize(got);
    return true;
}

// Registers the components a bundle's Info.plist declares; its code is not loaded yet.
void ReadBundle(Registry& r, const fs::path& bundle) {
    std::string text, problem;
    if (!ReadInfoPlist(bundle / "Contents" / "Info.plist", text, problem)) {
        // One unreadable bundle does not stop the scan: it is noted for
        // AudioComponentBundleProblems and the next is tried.
        r.problems.push_back({bundle.string(), problem});
        return;
    }
    plist_t root = nullptr;
    // An empty file skips the parser, leaves root null and is reported like text that does not
    // parse.
    if (!text.empty()) plist_from_memory(text.data(), uint32_t(text.size()), &root);
    if (!root) {
        r.problems.push_back({bundle.string(), "Info.plist is not a property list"});
        return;
    }
    // A property list that is no dictionary, or has no AudioComponents array, registers nothing
    // and is not counted as a problem. The nodes fetched from here on belong to root and go with
    // it in plist_free.
    plist_t list = plist_get_node_type(root) == PLIST_DICT ? plist_dict_get_item(root, "AudioComponents") : nullptr;
    // The library bears the bundle's name without its extension: "KV Test Units.component" leads
    // to Contents/x86_64-linux/KV Test Units.so inside it. Whether it exists shows only when
    // FactoryOf opens it.
    const std::string library = (bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + ".so")).string();
    if (list && plist_get_node_type(list) == PLIST_ARRAY) {
        for (uint32_t i = 0; i < plist_array_get_size(list); ++i) {
            plist_t e = plist_array_get_item(list, i);
            if (plist_get_node_type(e) != PLIST_DICT) continue;
            OpaqueAudioComponent c;
            c.desc.componentType = CodeOf(plist_dict_get_item(e, "type"));
            c.desc.componentSubType = CodeOf(plist_dict_get_item(e, "subtype"));
            c.desc.componentManufacturer = CodeOf(plist_dict_get_item(e, "manufacturer"));
            c.name = StringOf(plist_dict_get_item(e, "name"));
            plist_t version = plist_dict_get_item(e, "version");
            // Only an integer node counts as a version; otherwise the version stays 0.
            if (version && plist_get_node_type(version) == PLIST_UINT) {
                uint64_t v = 0;
                plist_get_uint_val(version, &v);
                c.version = UInt32(v);
            }
            c.factoryName = StringOf(plist_dict_get_item(e, "factoryFunction"));
            c.library = library;
            // Without a type or a factory name the entry could not be found or created, so it is
            // passed over. A subtype or manufacturer of 0 is let through.
            if (!c.desc.componentType || c.factoryName.empty()) continue;
            // Seen before: shown again, the same handle (handles given out never dangle).
            auto same = std::find_if(r.components.begin(), r.components.end(), [&](const OpaqueAudioComponent& o) {
                // The library, the factory name and the three codes together make the identity, so
                // one factory may serve several entries that differ in a code.
                return o.library == c.library && o.factoryName == c.factoryName &&
                       o.desc.componentType == c.desc.componentType &&
                       o.desc.componentSubType == c.desc.componentSubType &&
                       o.desc.componentManufacturer == c.desc.componentManufacturer;
            });
            if (same != r.components.end())
                same->hidden = false;
            else
                r.components.push_back(std::move(c));
        }
    }
    plist_free(root);
}

// The bundles of the component folders, read once per value of KV_AU_COMPONENT_PATH.
void ScanFolders(Registry& r) {
    // The caller must hold the registry lock, since the component list and the problems are
    // changed here.
    const char* env = std::getenv("KV_AU_COMPONENT_PATH");
    const std::string now = env ? env : "";
    if (r.scanned && now == r.scannedPath) return;
    // First hides what came from bundles; ReadBundle then shows again what it still finds.
    // Components registered by code have no library and stay visible.
    for (OpaqueAudioComponent& c : r.components) c.hidden = !c.library.empty();
    r.scanned = true;
    r.scannedPath = now;
    r.problems.clear();
    for (const std::string& folder : AudioComponentFolders()) {
        std::vector<fs::path> items;
        std::error_code ec;
        // The error_code forms do not throw: a folder that is missing or unreadable ends the loop,
        // and the scan goes on with the next folder.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) items.push_back(it->path());
        // Directory order is unspecified; sorting makes the order of registration and of reported
        // problems repeatable within a folder.
        std::sort(items.begin(), items.end());
        for (const fs::path& item : items) {
            std::error_code e;
            // The extension is compared without regard to case, and a plain file with that
            // extension is ignored.
            if (::strcasecmp(item.extension().c_str(), ".component") == 0 && fs::is_directory(item, e))
                ReadBundle(r, item);
        }
    }
}

// A code of 0 in the wanted description matches everything. Flags are compared only in the bits of
// the mask: with mask 2 and flags 2, a component with flags 3 matches and one with flags 1 does
// not. A mask of 0 ignores the flags.
bool Matches(const AudioComponentDescription& c, const AudioComponentDescription& want) {
    if (want.componentType && want.componentType != c.componentType) return false;
    if (want.componentSubType && want.componentSubType != c.componentSubType) return false;
    if (want.componentManufacturer && want.componentManufacturer != c.componentManufacturer) return false;
    return (c.componentFlags & want.componentFlagsMask) == (want.componentFlags & want.componentFlagsMask);
}

// Gives the factory, loading the library on first need and keeping the pointer for later calls.
// The registry lock must be held, as the component is written to. A failed load or a missing
// symbol leaves the factory null, so the next attempt tries again. RTLD_NOW makes unresolved
// functions fail here and not later in a call.
AudioComponentFactoryFunction FactoryOf(OpaqueAudioComponent& c) {
    if (c.factory || c.library.empty()) return c.factory;
    // Opened for good, as the system keeps a loaded component's code.
    void* handle = ::dlopen(c.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    c.factory = reinterpret_cast<AudioComponentFactoryFunction>(::dlsym(handle, c.factoryName.c_str()));
    return c.factory;
}

}  // namespace

// Packs text that is exactly four bytes long in Mac Roman into a code, so "aufx" becomes
// 0x61756678. The length is counted after conversion: an accented letter of two UTF-8 bytes can
// still fill one place. Text that is shorter, longer or not convertible gives 0.
OSType FourCharCodeFromText(const std::string& utf8) {
    iconv_t cd = ::iconv_open("MACINTOSH", "UTF-8");
    if (cd == iconv_t(-1)) return 0;
    std::string in = utf8;
    // Larger than four bytes so that longer text is noticed: five to eight bytes fail the count
    // below, and more make iconv itself fail.
    char out[8];
    char* inp = in.data();
    std::size_t inLeft = in.size();
    char* outp = out;
    std::size_t outLeft = sizeof out;
    const std::size_t r = ::iconv(cd, &inp, &inLeft, &outp, &outLeft);
    ::iconv_close(cd);
    if (r == std::size_t(-1) || inLeft != 0 || sizeof out - outLeft != 4) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(out);
    // The first character goes into the highest byte whatever the byte order of the machine. The
    // casts keep the shifts unsigned.
    return OSType(b[0]) << 24 | OSType(b[1]) << 16 | OSType(b[2]) << 8 | b[3];
}

// Splits the variable at colons and drops empty pieces: ":/a::/b" gives "/a" and "/b". An unset
// variable gives no folders.
std::vector<std::string> AudioComponentFolders() {
    std::vector<std::string> out;
    const char* env = std::getenv("KV_AU_COMPONENT_PATH");
    if (!env) return out;
    std::string text = env;
    std::size_t start = 0;
    while (start <= text.size()) {
        // After the last colon find returns npos, which min turns into the end of the text; start
        // then becomes size + 1 and the loop ends.
        const std::size_t colon = std::min(text.find(':', start), text.size());
        if (colon > start) out.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    return out;
}

std::vector<AudioComponentBundleProblem> AudioComponentBundleProblems() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    // Scanning first makes the answer fit the current path even if no component was looked up
    // before. The caller gets a copy, because a later scan clears the list.
    ScanFolders(r);
    return r.problems;
}

// Null starts at the beginning, and a handle continues after its own place. The scan may run
// between two calls of one walk; it only hides, shows or appends components, so the handle keeps
// its place. A handle that is not in the list ends the walk.
AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* inDesc) {
    if (!inDesc) return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    ScanFolders(r);
    auto it = r.components.begin();
    if (inComponent) {
        while (it != r.components.end() && &*it != inComponent) ++it;
        if (it == r.components.end()) return nullptr;
        ++it;
    }
    for (; it != r.components.end(); ++it)
        if (!it->hidden && Matches(it->desc, *inDesc)) return &*it;
    return nullptr;
}

OSStatus AudioComponentGetDescription(AudioComponent inComponent, AudioComponentDescription* outDesc) {
    if (!inComponent || !outDesc) return kAudio_ParamError;
    *outDesc = inComponent->desc;
    return noErr;
}

// The capacity must include the final zero: "KV Test: Gain AU" has 16 characters and needs 17
// bytes. On refusal the buffer is left untouched.
OSStatus AudioComponentCopyName(AudioComponent inComponent, char* buffer, std::size_t capacity) {
    if (!inComponent || !buffer || inComponent->name.size() + 1 > capacity) return kAudio_ParamError;
    std::memcpy(buffer, inComponent->name.c_str(), inComponent->name.size() + 1);
    return noErr;
}

// Adds a component whose factory is already in memory. Its library stays empty, which keeps
// ScanFolders from hiding it and FactoryOf from loading anything. Registering the same description
// twice makes two entries.
AudioComponent AudioComponentRegister(const AudioComponentDescription* inDesc, const char* inName, UInt32 inVersion,
                                       AudioComponentFactoryFunction inFactory) {
    if (!inDesc || !inFactory) return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    OpaqueAudioComponent c;
    c.desc = *inDesc;
    c.name = inName ? inName : "";
    c.version = inVersion;
    c.factory = inFactory;
    r.components.push_back(std::move(c));
    return &r.components.back();
}

// Makes a unit in steps: find the factory under the lock, call it without the lock so it may use
// the registry itself, then wrap the result in an instance. The output is set to null early, so a
// caller sees no stale handle after a failure.
OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance) {
    if (!outInstance) return kAudio_ParamError;
    *outInstance = nullptr;
    if (!inComponent) return kAudio_ParamError;
    AudioComponentFactoryFunction factory = nullptr;
    {
        std::lock_guard<std::mutex> hold(TheRegistry().lock);
        factory = FactoryOf(*inComponent);
    }
    if (!factory) return kAudioComponentErr_InstanceInvalidated;
    std::unique_ptr<AudioUnitInterface> unit(factory(&inComponent->desc));
    if (!unit) return kAudioComponentErr_InstanceInvalidated;
    auto* instance = new OpaqueAudioComponentInstance;
    instance->component = inComponent;
    instance->unit = std::move(unit);
    // These links are set only after the factory returns, so they are not yet in place while the
    // unit's constructor runs.
    instance->unit->self = instance;
    instance->unit->propertyChanged = AudioUnitPropertyChanged;
    *outInstance = instance;
    return noErr;
}

// Deletes the unit and its property listeners with the instance; the component's library stays
// loaded. Parameter listener entries that name this unit are not removed here.
OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance) {
    if (!inInstance) return kAudio_ParamError;
    delete inInstance;
    return noErr;
}

AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inInstance) {
    return inInstance ? inInstance->component : nullptr;
}

OSStatus AudioUnitInitialize(AudioUnit u) { return u ? u->unit->Initialize() : kAudio_ParamError; }
OSStatus AudioUnitUninitialize(AudioUnit u) { return u ? u->unit->Uninitialize() : kAudio_ParamError; }

// Both output pointers are passed on unchecked; the generic view passes null for outWritable.
OSStatus AudioUnitGetPropertyInfo(AudioUnit u, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                  UInt32* outDataSize, Boolean* outWritable) {
    return u ? u->unit->GetPropertyInfo(id, scope, element, outDataSize, outWritable) : kAudio_ParamError;
}

OSStatus AudioUnitGetProperty(AudioUnit u, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              void* outData, UInt32* ioDataSize) {
    if (!u || !outData || !ioDataSize) return kAudio_ParamError;
    return u->unit->GetProperty(id, scope, element, outData, ioDataSize);
}

OSStatus AudioUnitSetProperty(AudioUnit u, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              const void* inData, UInt32 inDataSize) {
    return u ? u->unit->SetProperty(id, scope, element, inData, inDataSize) : kAudio_ParamError;
}

OSStatus AudioUnitGetParameter(AudioUnit u, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                               AudioUnitParameterValue* outValue) {
    if (!u || !outValue) return kAudio_ParamError;
    return u->unit->GetParameter(id, scope, element, outValue);
}

// Sets the value without telling parameter listeners; AUParameterSet is the call that does both.
OSStatus AudioUnitSetParameter(AudioUnit u, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                               AudioUnitParameterValue value, UInt32 offset) {
    return u ? u->unit->SetParameter(id, scope, element, value, offset) : kAudio_ParamError;
}

// The flags may be null and are passed on as they are, while the time stamp and the buffer list
// are required.
OSStatus AudioUnitRender(AudioUnit u, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 bus,
                         UInt32 frames, AudioBufferList* io) {
    if (!u || !ts || !io) return kAudio_ParamError;
    return u->unit->Render(flags, ts, bus, frames, io);
}

// There is no check for duplicates: a listener added twice is called twice, and one removal takes
// out both.
OSStatus AudioUnitAddPropertyListener(AudioUnit u, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                      void* data) {
    if (!u || !proc) return kAudio_ParamError;
    u->listeners.push_back({id, proc, data});
    return noErr;
}

OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit u, AudioUnitPropertyID id,
                                                     AudioUnitPropertyListenerProc proc, void* data) {
    if (!u || !proc) return kAudio_ParamError;
    auto& l = u->listeners;
    l.erase(std::remove_if(l.begin(), l.end(),
                           [&](const auto& e) { return e.id == id && e.proc == proc && e.data == data; }),
            l.end());
    return noErr;
}

// Units reach this through the propertyChanged pointer set at creation. The listeners are walked
// in place, so a callback must not add or remove property listeners of the same unit.
void AudioUnitPropertyChanged(AudioUnit u, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
    if (!u) return;
    for (const auto& l : u->listeners)
        if (l.id == id) l.proc(l.data, u, id, scope, element);
}

// ---- parameter listeners ----------------------------------------------------------------------

OSStatus AUListenerCreate(AUParameterListenerProc proc, void* userData, AUParameterListenerRef* out) {
    if (!proc || !out) return kAudio_ParamError;
    auto* l = new AUListenerBase;
    l->proc = proc;
    l->userData = userData;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    // Publishing comes after the callback and user data are set, as a notification on another
    // thread may pick the listener up as soon as the lock is free.
    r.listeners.push_back(l);
    *out = l;
    return noErr;
}

OSStatus AUListenerDispose(AUParameterListenerRef l) {
    if (!l) return kAudio_ParamError;
    Registry& r = TheRegistry();
    {
        std::lock_guard<std::mutex> hold(r.lock);
        // Taken out of the registry before it is deleted, so notifications that start later cannot
        // collect it.
        r.listeners.erase(std::remove(r.listeners.begin(), r.listeners.end(), l), r.listeners.end());
    }
    delete l;
    return noErr;
}

// Stores a copy of the parameter, so the caller's may be a temporary, as in the generic view's
// constructor.
OSStatus AUListenerAddParameter(AUParameterListenerRef l, void* object, const AudioUnitParameter* p) {
    if (!l || !p) return kAudio_ParamError;
    l->entries.push_back({object, *p});
    return noErr;
}

// Removes the entries whose object, unit, id, scope and element are all the same as those given;
// the same parameter under another object stays.
OSStatus AUListenerRemoveParameter(AUParameterListenerRef l, void* object, const AudioUnitParameter* p) {
    if (!l || !p) return kAudio_ParamError;
    auto& e = l->entries;
    e.erase(std::remove_if(e.begin(), e.end(),
                           [&](const AUListenerBase::Entry& x) {
                               return x.object == object && x.parameter.mAudioUnit == p->mAudioUnit &&
                                      x.parameter.mParameterID == p->mParameterID &&
                                      x.parameter.mScope == p->mScope && x.parameter.mElement == p->mElement;
                           }),
            e.end());
    return noErr;
}

// Sets first and notifies second, because listeners are given the value read back from the unit.
// If the set fails nobody is told and its error is returned.
OSStatus AUParameterSet(AUParameterListenerRef sender, void* sendingObject, const AudioUnitParameter* p,
                        AudioUnitParameterValue value, UInt32 offset) {
    if (!p) return kAudio_ParamError;
    const OSStatus s = AudioUnitSetParameter(p->mAudioUnit, p->mParameterID, p->mScope, p->mElement, value, offset);
    if (s != noErr) return s;
    return AUParameterListenerNotify(sender, sendingObject, p);
}

// Collects the matching entries under the lock and calls the listeners after releasing it, so a
// callback can use the registry or set a parameter without deadlock.
OSStatus AUParameterListenerNotify(AUParameterListenerRef sender, void* sendingObject, const AudioUnitParameter* p) {
    if (!p || !p->mAudioUnit) return kAudio_ParamError;
    // Copies: a listener may add or remove parameters while it is told.
    std::vector<std::pair<AUListenerBase*, AUListenerBase::Entry>> told;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> hold(r.lock);
        for (AUListenerBase* l : r.listeners) {
            for (const auto& e : l->entries) {
                if (e.parameter.mAudioUnit != p->mAudioUnit) continue;
                // Skips only the sender's entries with the same object: other entries of that
                // listener are still told. A null sender excludes nobody.
                if (l == sender && e.object == sendingObject) continue;
                // With the any-parameter id, every entry for the unit is told, whatever its own
                // id, scope and element.
                const bool any = p->mParameterID == kAUParameterListener_AnyParameter;
                if (!any && (e.parameter.mParameterID != p->mParameterID || e.parameter.mScope != p->mScope ||
                             e.parameter.mElement != p->mElement))
                    continue;
                told.push_back({l, e});
            }
        }
    }
    for (const auto& [l, e] : told) {
        // Read afresh for each entry, so listeners get what the unit holds now and not what the
        // sender asked for. An entry whose value cannot be read is passed over.
        AudioUnitParameterValue v = 0;
        if (AudioUnitGetParameter(e.parameter.mAudioUnit, e.parameter.mParameterID, e.parameter.mScope,
                                  e.parameter.mElement, &v) != noErr)
            continue;
        l->proc(l->userData, e.object, &e.parameter, v);
    }
    return noErr;
}
