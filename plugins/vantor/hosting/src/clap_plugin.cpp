/*
 * Adapts one CLAP plug-in instance to the host's own plug-in interface. Opening a file yields a
 * shared library object, from which an instance is chosen, created and initialised, then given
 * buffers and activated before audio runs. Audio passes through buffers owned by the adapter,
 * which are sized for the prepared block and copied to and from the host's. Requests that the
 * plug-in makes through the host callbacks mostly just set atomic flags, and a later idle call
 * acts on them. That call takes the processing lock, when one is set, before it rebuilds the
 * buffers.
 */
#include "pc/clap_plugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>

#include "clap/ext/thread-check.h"
#include "clap_log.h"
#include "pc/vst3_plugin.h"

namespace pc {

namespace {

// The thread that loaded KV Vantor: the host's main thread.
const std::thread::id gMainThread = std::this_thread::get_id();

// A function-local static is built on first use, so the lock exists even if a library is opened
// during static initialisation.
std::mutex& CacheLock() {
    static std::mutex m;
    return m;
}
// The map is allocated and never freed, so no exit-time destructor can remove it while something
// still uses it. Weak pointers let a library end with its last instance, while its key stays
// behind with an expired pointer.
std::map<std::string, std::weak_ptr<ClapLibrary>>& Cache() {
    static auto* cache = new std::map<std::string, std::weak_ptr<ClapLibrary>>;
    return *cache;
}

// Relies on host_data holding the adapter's own address, which the constructor stores there.
ClapPlugin* Self(const clap_host_t* host) { return static_cast<ClapPlugin*>(host->host_data); }

}  // namespace

// ---- library ----------------------------------------------------------------------------------

std::shared_ptr<ClapLibrary> ClapLibrary::Open(const std::string& path, std::string& error) {
    // Held across the whole lookup, load and init, so two callers asking for the same path cannot
    // both run the entry's init.
    std::lock_guard<std::mutex> guard(CacheLock());
    // Looking up a new path inserts an empty weak pointer, whose lock() gives null, so a first
    // open and an expired one both go on to load and initialise.
    if (auto live = Cache()[path].lock()) return live;
    // The code stays loaded for the life of the process: plug-ins leave threads and atexit
    // handlers behind that an unload would pull from under them.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A file that cannot be loaded and one without the entry symbol take the same path and give
    // the same error.
    const auto* entry = handle ? static_cast<const clap_plugin_entry_t*>(::dlsym(handle, "clap_entry")) : nullptr;
    if (!entry) {
        error = "Not a CLAP file";
        return {};
    }
    if (entry->clap_version.major == 0 || !entry->init || !entry->init(path.c_str())) {
        error = "CLAP plugin failed to start";
        return {};
    }
    // Created only after init succeeded, so the destructor's deinit is always paired with a
    // successful init. Failed opens are not cached and can be tried again.
    std::shared_ptr<ClapLibrary> lib(new ClapLibrary);
    lib->entry = entry;
    Cache()[path] = lib;
    return lib;
}

// Runs when the last instance lets go of the library. It ends the entry but does not unload the
// code, so a later open of the same path calls init again.
ClapLibrary::~ClapLibrary() {
    if (entry && entry->deinit) entry->deinit();
}

// ---- host extensions ------------------------------------------------------------------------

struct ClapPlugin::Timer final : public Steinberg::Linux::ITimerHandler {
    ClapPlugin* owner;
    clap_id id;
    Timer(ClapPlugin* o, clap_id i) : owner(o), id(i) {}
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        if (kv::vst::sameId(iid, kv::vst::iidOf<Steinberg::Linux::ITimerHandler>()) ||
            kv::vst::sameId(iid, kv::vst::iidOf<Steinberg::FUnknown>())) {
            *obj = this;
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // Reference counts are constant because timers_ owns the object, so a release by the run loop
    // never deletes it.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    void PLUGIN_API onTimer() override {
        // timerSupport_ is fetched only after the plug-in's init returns, so a tick for a timer
        // registered during init does nothing until then.
        if (owner->timerSupport_ && owner->timerSupport_->on_timer) owner->timerSupport_->on_timer(owner->plugin_, id);
    }
};

// The tables are static and shared by all instances, so their callbacks capture nothing and find
// their adapter through the host pointer they are given.
const void* ClapPlugin::GetHostExtension(const clap_host_t*, const char* id) {
    // Only raises a flag. Idle clears it and tells the host, so the plug-in's call never runs host
    // code directly.
    static const clap_host_latency_t latency = {
        [](const clap_host_t* h) { Self(h)->latencyChanged_.store(true); }};
    static const clap_host_thread_check_t threadCheck = {
        [](const clap_host_t*) { return std::this_thread::get_id() == gMainThread; },
        [](const clap_host_t*) { return std::this_thread::get_id() != gMainThread; }};
    static const clap_host_log_t log = {[](const clap_host_t*, clap_log_severity, const char*) {}};
    static const clap_host_state_t state = {[](const clap_host_t*) {}};
    static const clap_host_params_t params = {[](const clap_host_t*, clap_param_rescan_flags) {},
                                              [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
                                              [](const clap_host_t*) {}};
    // A rescan asks for a restart, because the restart path reads the port layout again and
    // resizes the buffers to match.
    static const clap_host_audio_ports_t audioPorts = {
        [](const clap_host_t*, uint32_t) { return false; },
        [](const clap_host_t* h, uint32_t) { Self(h)->restartRequested_.store(true); }};
    static const clap_host_gui_t gui = {
        [](const clap_host_t*) {},
        [](const clap_host_t* h, uint32_t w, uint32_t hgt) {
            ClapPlugin* p = Self(h);
            if (p->onResize) p->onResize(int(w), int(hgt));
            return true;
        },
        [](const clap_host_t*) { return false; },
        [](const clap_host_t*) { return false; },
        [](const clap_host_t*, bool) {}};
    // Editors that draw on the host's timers (DPF's) get them from the same run loop as VST3
    // editors.
    static const clap_host_timer_support_t timers = {
        [](const clap_host_t* h, uint32_t period, clap_id* out) {
            ClapPlugin* p = Self(h);
            // Ids are slot indexes. Unregistering empties a slot without erasing it, so later ids
            // keep their meaning: after timers 0 and 1 are made and 0 is removed, the next one is
            // 2.
            const clap_id id = clap_id(p->timers_.size());
            p->timers_.push_back(std::make_unique<Timer>(p, id));
            // The run loop keeps the raw pointer, which stays valid when the vector grows because
            // each timer has its own allocation. A period of 0 is raised to 1. If registration
            // fails the slot is taken back and the id is not written.
            if (HostRunLoop().registerTimer(p->timers_.back().get(), std::max<uint32_t>(period, 1)) != Steinberg::kResultOk) {
                p->timers_.pop_back();
                return false;
            }
            *out = id;
            return true;
        },
        [](const clap_host_t* h, clap_id id) {
            ClapPlugin* p = Self(h);
            // Turns away ids never given out and timers already removed, so a second unregister
            // returns false.
            if (id >= p->timers_.size() || !p->timers_[id]) return false;
            HostRunLoop().unregisterTimer(p->timers_[id].get());
            p->timers_[id].reset();
            return true;
        }};
    // A std::string cannot be built from a null pointer, so a null id is replaced first and then
    // matches none of the names below.
    const std::string ext = id ? id : "";
    if (ext == CLAP_EXT_LATENCY) return &latency;
    if (ext == CLAP_EXT_THREAD_CHECK) return &threadCheck;
    if (ext == CLAP_EXT_LOG) return &log;
    if (ext == CLAP_EXT_STATE) return &state;
    if (ext == CLAP_EXT_PARAMS) return &params;
    if (ext == CLAP_EXT_AUDIO_PORTS) return &audioPorts;
    if (ext == CLAP_EXT_GUI) return &gui;
    if (ext == CLAP_EXT_TIMER_SUPPORT) return &timers;
    return nullptr;
}

// ---- adapter ----------------------------------------------------------------------------------

ClapPlugin::ClapPlugin() {
    host_.clap_version = clap_version_t{1, 2, 10};
    // The plug-in keeps a pointer to host_, and host_ points back here, so the adapter must stay
    // at one address for as long as the plug-in lives.
    host_.host_data = this;
    host_.name = "KV Vantor";
    host_.vendor = "Kelvane Audio";
    host_.url = "https://kelvane.audio";
    host_.version = "1.0.0";
    host_.get_extension = &ClapPlugin::GetHostExtension;
    // Restart and callback requests are only noted here, as the plug-in may make them from a
    // thread where the work itself is not allowed. Idle carries them out.
    host_.request_restart = [](const clap_host_t* h) { Self(h)->restartRequested_.store(true); };
    host_.request_process = [](const clap_host_t*) {};
    host_.request_callback = [](const clap_host_t* h) { Self(h)->callbackRequested_.store(true); };
    inEvents_.ctx = nullptr;
    // The plug-in is offered an empty event list in each process call, while events it sends out
    // are accepted and dropped.
    inEvents_.size = [](const clap_input_events_t*) -> uint32_t { return 0; };
    inEvents_.get = [](const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; };
    outEvents_.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return true; };
}

// The order matters: the editor closes and processing stops while the instance exists, the
// instance is destroyed next, and the library goes last because dropping it may call the entry's
// deinit. Timers the plug-in has unregistered itself are null slots by then, so the loop handles
// only the rest.
ClapPlugin::~ClapPlugin() {
    CloseEditor();
    Deactivate();
    if (plugin_) plugin_->destroy(plugin_);
    for (auto& t : timers_)
        if (t) HostRunLoop().unregisterTimer(t.get());
    plugin_ = nullptr;
    library_.reset();
}

// Does nothing when inactive, so it can be called before any prepare and more than once. Clearing
// processing_ makes the next Process call start_processing again after a new activation.
void ClapPlugin::Deactivate() {
    if (!activated_) return;
    if (processing_.load()) plugin_->stop_processing(plugin_);
    plugin_->deactivate(plugin_);
    processing_.store(false);
    activated_ = false;
}

bool ClapPlugin::Init(const PluginRef& ref, std::string& error) {
    library_ = ClapLibrary::Open(ref.path, error);
    if (!library_) return false;
    const auto* factory =
        static_cast<const clap_plugin_factory_t*>(library_->entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!factory) {
        error = "CLAP file contains no plugins";
        return false;
    }
    const uint32_t count = factory->get_plugin_count(factory);
    const clap_plugin_descriptor_t* chosen = nullptr;
    for (uint32_t i = 0; i < count && !chosen; ++i) {
        const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, i);
        if (!d) continue;
        bool instrument = false, effect = false;
        for (const char* const* f = d->features; f && *f; ++f) {
            instrument |= std::strcmp(*f, "instrument") == 0;
            effect |= std::strcmp(*f, "audio-effect") == 0;
        }
        // Skips pure instruments even when their id was asked for. A plug-in tagged both
        // "instrument" and "audio-effect" stays eligible, as does one with neither tag.
        if (instrument && !effect) continue;
        // Without an id the first eligible plug-in in the file is taken.
        if (ref.id.empty() || (d->id && ref.id == d->id)) chosen = d;
    }
    if (!chosen) {
        error = "Plugin not found in this file";
        return false;
    }
    plugin_ = factory->create_plugin(factory, &host_, chosen->id);
    if (!plugin_) {
        error = "CLAP plugin failed to start";
        return false;
    }
    if (!plugin_->init(plugin_)) {
        // CLAP requires an instance whose init failed to be destroyed. Clearing the pointer keeps
        // the destructor from destroying it a second time.
        plugin_->destroy(plugin_);
        plugin_ = nullptr;
        error = "CLAP plugin failed to start";
        return false;
    }
    // Extensions are queried only after init, as CLAP requires. Any of them may be null, and the
    // methods that use them check for that.
    audioPorts_ = static_cast<const clap_plugin_audio_ports_t*>(plugin_->get_extension(plugin_, CLAP_EXT_AUDIO_PORTS));
    latency_ = static_cast<const clap_plugin_latency_t*>(plugin_->get_extension(plugin_, CLAP_EXT_LATENCY));
    state_ = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    gui_ = static_cast<const clap_plugin_gui_t*>(plugin_->get_extension(plugin_, CLAP_EXT_GUI));
    params_ = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
    timerSupport_ =
        static_cast<const clap_plugin_timer_support_t*>(plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
    // The parameter hides the member of the same name, hence this->. Id, name and vendor come from
    // the chosen descriptor, so a request without an id ends up with the real one.
    this->ref.format = kClap;
    this->ref.path = ref.path;
    this->ref.category = ref.category;
    this->ref.id = chosen->id ? chosen->id : "";
    this->ref.name = chosen->name ? chosen->name : "";
    this->ref.vendor = chosen->vendor ? chosen->vendor : "";
    return true;
}

// Rebuilds one direction's buffers from the plug-in's current port layout. It must run while
// Process cannot, since it frees the memory Process copies through. A stereo port with maxBlock_
// 512 gets two zeroed vectors of 512 floats. Without the audio ports extension there are no
// buffers at all.
void ClapPlugin::SetupPorts(bool input) {
    auto& buffers = input ? inBuffers_ : outBuffers_;
    auto& ports = input ? inPorts_ : outPorts_;
    const uint32_t count = audioPorts_ ? audioPorts_->count(plugin_, input) : 0;
    buffers.assign(count, clap_audio_buffer_t{});
    ports.assign(count, Port{});
    for (uint32_t i = 0; i < count; ++i) {
        clap_audio_port_info_t info{};
        audioPorts_->get(plugin_, i, input, &info);
        Port& port = ports[i];
        port.storage.assign(info.channel_count, std::vector<float>(size_t(maxBlock_), 0.f));
        // The pointers are taken after storage has its final size. Resizing it later would leave
        // them dangling.
        for (auto& ch : port.storage) port.pointers.push_back(ch.data());
        buffers[i].channel_count = info.channel_count;
        buffers[i].data32 = info.channel_count ? port.pointers.data() : nullptr;
        buffers[i].data64 = nullptr;
        buffers[i].latency = 0;
        buffers[i].constant_mask = 0;
    }
}

bool ClapPlugin::Activate() {
    // The range runs from 1 to maxBlock_ because the last piece of a split block can be any length
    // in between.
    if (!plugin_->activate(plugin_, sampleRate_, 1, uint32_t(maxBlock_))) return false;
    activated_ = true;
    return true;
}

bool ClapPlugin::Prepare(double sampleRate, int maxBlock, int) {
    Deactivate();
    // At least 1, which also keeps the splitting loop in Process moving, since it steps by this
    // value.
    maxBlock_ = std::max(maxBlock, 1);
    sampleRate_ = sampleRate;
    SetupPorts(true);
    SetupPorts(false);
    return Activate();
}

int ClapPlugin::Latency() const { return latency_ ? int(latency_->get(plugin_)) : 0; }

void ClapPlugin::Process(float** buffers, int channels, int frames, const Transport& t) {
    if (frames <= 0 || !activated_) return;
    // Processing starts lazily with the first block after activation, so start_processing is
    // called from the thread that runs Process.
    if (!processing_.load(std::memory_order_relaxed)) {
        processing_.store(true);
        plugin_->start_processing(plugin_);
    }
    // A host block longer than the prepared maximum is rendered in prepared-size pieces, each
    // with the transport of its first frame, as the chain engine splits its own blocks. A piece
    // the plug-in fails keeps its input; the pieces after it are still offered.
    for (int offset = 0; offset < frames; offset += maxBlock_) {
        // With maxBlock_ 512, a block of 1200 frames is rendered as 512, 512 and 176.
        const int n = std::min(frames - offset, maxBlock_);
        // When the plug-in has more inputs than the host has channels, the last host channel is
        // repeated: a mono host block feeds both sides of a stereo input. Only port 0 is fed.
        const int last = std::max(channels, 1) - 1;
        if (!inBuffers_.empty() && inBuffers_[0].channel_count > 0)
            for (uint32_t i = 0; i < inBuffers_[0].channel_count; ++i)
                std::memcpy(inPorts_[0].pointers[i], buffers[std::min(int(i), last)] + offset,
                            sizeof(float) * size_t(n));

        clap_event_transport_t transport{};
        transport.header.size = sizeof(transport);
        transport.header.time = 0;
        transport.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        transport.header.type = CLAP_EVENT_TRANSPORT;
        transport.header.flags = 0;
        transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                          CLAP_TRANSPORT_HAS_TIME_SIGNATURE | (t.playing ? CLAP_TRANSPORT_IS_PLAYING : 0);
        // Moves the position on to this piece's first frame. At 120 BPM and 48000 Hz, an offset of
        // 480 frames is 0.01 s, which adds 0.02 beats.
        const double beats = t.ppqPos + double(offset) / sampleRate_ * t.tempo / 60.0;
        transport.song_pos_beats = clap_beattime(std::llround(beats * double(CLAP_BEATTIME_FACTOR)));
        transport.tempo = t.tempo;
        transport.tsig_num = uint16_t(t.numerator);
        transport.tsig_denom = uint16_t(t.denominator);

        clap_process_t process{};
        process.steady_time = steadyTime_;
        process.frames_count = uint32_t(n);
        process.transport = &transport;
        process.audio_inputs = inBuffers_.empty() ? nullptr : inBuffers_.data();
        process.audio_outputs = outBuffers_.empty() ? nullptr : outBuffers_.data();
        process.audio_inputs_count = uint32_t(inBuffers_.size());
        process.audio_outputs_count = uint32_t(outBuffers_.size());
        process.in_events = &inEvents_;
        process.out_events = &outEvents_;
        // Advanced before the call, so a piece that fails still counts and the steady time has no
        // gap or repeat.
        steadyTime_ += n;
        if (plugin_->process(plugin_, &process) == CLAP_PROCESS_ERROR) continue;
        if (outBuffers_.empty() || outBuffers_[0].channel_count == 0) continue;
        // The mirror of the input rule: a mono output is copied to each host channel, and plug-in
        // channels beyond the host's are dropped.
        const int lastOut = int(outBuffers_[0].channel_count) - 1;
        for (int i = 0; i < std::max(channels, 0); ++i)
            std::memcpy(buffers[i] + offset, outPorts_[0].pointers[size_t(std::min(i, lastOut))],
                        sizeof(float) * size_t(n));
    }
}

void ClapPlugin::Idle() {
    // The flag is cleared before the call, so a request made from inside on_main_thread is kept
    // for the next Idle.
    if (callbackRequested_.exchange(false)) plugin_->on_main_thread(plugin_);
    if (latencyChanged_.exchange(false) && onLatencyChanged) onLatencyChanged();
    // A request that arrives while inactive is consumed without effect, as the next Prepare
    // rebuilds the ports anyway. A latency change raised during the restart is reported by the
    // next Idle.
    if (restartRequested_.exchange(false) && activated_) {
        // The restart rebuilds the buffers Process uses: it holds the lock Process runs under.
        std::unique_lock<std::mutex> guard;
        if (processLock) guard = std::unique_lock<std::mutex>(*processLock);
        Deactivate();
        SetupPorts(true);
        SetupPorts(false);
        // If this fails, activated_ stays false and Process returns early, leaving the host's
        // audio as it was.
        Activate();
    }
}

bool ClapPlugin::GetState(std::vector<std::uint8_t>& out) {
    out.clear();
    // A plug-in without the state extension counts as saved, with empty data.
    if (!state_) return true;
    clap_ostream_t stream{};
    stream.ctx = &out;
    stream.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
        auto* v = static_cast<std::vector<std::uint8_t>*>(s->ctx);
        const auto* b = static_cast<const std::uint8_t*>(buffer);
        v->insert(v->end(), b, b + size);
        return int64_t(size);
    };
    return state_->save(plugin_, &stream);
}

bool ClapPlugin::SetState(const std::vector<std::uint8_t>& in) {
    if (!state_) return true;
    struct Reader {
        const std::vector<std::uint8_t>* bytes;
        size_t pos;
    } reader{&in, 0};
    clap_istream_t stream{};
    stream.ctx = &reader;
    stream.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
        auto* r = static_cast<Reader*>(s->ctx);
        // Hands out at most what is left, so a plug-in reading in small or oversized chunks gets 0
        // once the data is used up, which marks the end of the stream.
        const size_t n = std::min<size_t>(size_t(size), r->bytes->size() - r->pos);
        if (n) std::memcpy(buffer, r->bytes->data() + r->pos, n);
        r->pos += n;
        return int64_t(n);
    };
    return state_->load(plugin_, &stream);
}

bool ClapPlugin::HasEditor() { return gui_ && gui_->is_api_supported(plugin_, CLAP_WINDOW_API_X11, false); }

bool ClapPlugin::OpenEditor(void* parent, int& width, int& height) {
    // Only an embedded X11 window is accepted, and only one editor at a time.
    if (!gui_ || !gui_->is_api_supported(plugin_, CLAP_WINDOW_API_X11, false) || editorOpen_) return false;
    if (!gui_->create(plugin_, CLAP_WINDOW_API_X11, false)) return false;
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = clap_xwnd(reinterpret_cast<std::uintptr_t>(parent));
    if (!gui_->set_parent(plugin_, &window)) {
        // The GUI already exists at this point, so it is destroyed here. CloseEditor would skip it
        // because editorOpen_ is still false.
        gui_->destroy(plugin_);
        return false;
    }
    uint32_t w = 0, h = 0;
    // If the plug-in gives no size, the caller's width and height are left as they were.
    if (gui_->get_size(plugin_, &w, &h)) {
        width = int(w);
        height = int(h);
    }
    gui_->show(plugin_);
    editorOpen_ = true;
    return true;
}

void ClapPlugin::CloseEditor() {
    if (!editorOpen_) return;
    gui_->hide(plugin_);
    gui_->destroy(plugin_);
    editorOpen_ = false;
}

// On either failure the local shared pointer is the only owner, so returning destroys the adapter
// and undoes whatever was set up.
LoadResult ClapLoad(const PluginRef& ref, double sampleRate, int maxBlock, int) {
    auto plugin = std::make_shared<ClapPlugin>();
    std::string error;
    if (!plugin->Init(ref, error)) return {nullptr, error};
    if (!plugin->Prepare(sampleRate, maxBlock, 0)) return {nullptr, "CLAP plugin failed to activate"};
    return {plugin, {}};
}

}  // namespace pc
