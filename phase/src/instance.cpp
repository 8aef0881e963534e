/*
 * Gives an instance one slot on a shared Bus, corrects the delay and polarity of its audio, and
 * runs the job that measures those corrections across tracks. While a job runs, Process records
 * mono audio into its slot's ring; the instance holding the job reads those rings in RunJob,
 * driven by Idle, and solves them with its aligner. Results return through bus_.outcomes: the Idle
 * of each member stores its own and Push hands it to Process. Shared tables are written under
 * bus_.mutex, while mutex_ covers the settings passed to the audio side.
 */
#include "phase/instance.h"

#include <algorithm>
#include <cmath>

#include "phase/names.h"

namespace phase {

Instance::Instance(Bus& bus) : bus_(bus) { slot_ = bus_.Acquire(); }

// The running job is cancelled first and the slot marked free last, after its shared state is
// withdrawn. The compare-exchange clears keptJobOwner only if it still names this slot, since a
// later job may have passed that role on.
Instance::~Instance() {
    CancelAlign();
    int32_t mine = slot_;
    if (slot_ >= 0) bus_.keptJobOwner.compare_exchange_strong(mine, -1);
    if (slot_ >= 0 && slot_ < Bus::kSlots) {
        std::lock_guard<std::mutex> lock(bus_.mutex);
        bus_.slots[slot_].inUse.store(false);
    }
}

// Takes mutex_ only with try_lock, so audio never waits; when the lock is busy, the change is left
// for a later block.
void Instance::Process(float* const* ch, int c, int n, bool playing, int64_t pos) {
    if (n <= 0 || slot_ < 0) return;
    Bus::SlotState& s = bus_.slots[slot_];
    s.playing.store(playing, std::memory_order_relaxed);
    c = std::clamp(c, 1, 2);
    std::atomic<float>* ring = s.ring.load(std::memory_order_relaxed);
    if (pos >= 0 && playing && bus_.runningJobs.load(std::memory_order_relaxed) > 0 && ring) {
        // The block doesn't continue the recorded run. runEnd goes to -1 first, so a reader finds
        // no valid run while runStart changes; then both meet at pos and the run starts empty.
        if (pos != s.runEnd.load(std::memory_order_relaxed)) {
            s.runEnd.store(-1, std::memory_order_release);
            s.runStart.store(pos, std::memory_order_release);
            s.runEnd.store(pos, std::memory_order_release);
        }
        const float scale = 1.0f / float(c);
        for (int i = 0; i < n; ++i) {
            const float m = c == 2 ? (ch[0][i] + ch[1][i]) * scale : ch[0][i];
            // The mask wraps the position into the ring and needs kRing to be a power of two.
            ring[(pos + i) & (Bus::kRing - 1)].store(m, std::memory_order_relaxed);
        }
        // Published after the samples with release order, so a reader that acquires this end also
        // sees the audio before it.
        s.runEnd.store(pos + n, std::memory_order_release);
    }
    // Catches up on a Push that found the lock busy. Derive reads the current values, so anything
    // waiting in pending_ is no newer and its flag is dropped.
    if (pushAgain_.load(std::memory_order_relaxed) && mutex_.try_lock()) {
        pushAgain_.store(false, std::memory_order_relaxed);
        corrector_.Set(Derive());
        pendingFlag_.store(false, std::memory_order_relaxed);
        mutex_.unlock();
    }
    if (pendingFlag_.load(std::memory_order_acquire) && mutex_.try_lock()) {
        corrector_.Set(pending_);
        pendingFlag_.store(false, std::memory_order_relaxed);
        mutex_.unlock();
    }
    if (corrector_.Current().enabled || corrector_.Fading()) corrector_.Process(ch, c, n);
}

// Merges the learned correction with the manual controls. Callers hold mutex_, because SetLearned
// changes learned and learnRate under it. With align off the learned part is dropped, but flip and
// trim still work.
Settings Instance::Derive() const {
    Settings s = learned;
    float D = s.delay;
    bool E = s.enabled, P = s.flip, S = s.spectral;
    // The delay counts samples at the rate it was measured at: 441 learned at 44100 become 480 at
    // 48000.
    if (learnRate > 0 && rate > 0 && std::fabs(learnRate - rate) > 1.0) D = float(double(D) * rate / learnRate);
    if (align.load(std::memory_order_relaxed)) {
        S = S && spectral.load(std::memory_order_relaxed);
    } else {
        E = false;
        D = 0;
        P = false;
        S = false;
    }
    const bool f = flip.load(std::memory_order_relaxed);
    P = P != f;
    // Trim is in milliseconds, so 1 ms at 48000 Hz adds 48 samples. A negative trim can only
    // shorten a learned delay, as the sum stops at 0.
    const float T = float(double(trim.load(std::memory_order_relaxed)) * 0.001 * rate);
    D = std::clamp(D + T, 0.0f, 8184.0f);
    E = E || f || T > 0;
    s.enabled = E;
    s.delay = D;
    s.flip = P;
    s.spectral = S;
    return s;
}

// Hands fresh settings to Process through pending_. On the audio thread a busy lock only sets
// pushAgain_, and the next Process that gets the lock derives the settings itself.
void Instance::Push(bool audioThread) {
    if (audioThread) {
        if (!mutex_.try_lock()) {
            pushAgain_.store(true, std::memory_order_relaxed);
            return;
        }
        pending_ = Derive();
        pendingFlag_.store(true, std::memory_order_release);
        mutex_.unlock();
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = Derive();
    pendingFlag_.store(true, std::memory_order_release);
}

void Instance::SetLearned(const Settings& s, double measuredAt) {
    std::lock_guard<std::mutex> lock(mutex_);
    learned = s;
    learnRate = measuredAt;
}

void Instance::Publish() {
    if (slot_ < 0) return;
    std::lock_guard<std::mutex> lock(bus_.mutex);
    bus_.infos[slot_] = info;
}

// Collects what was left for this slot, then advances the job. Each message is copied and its flag
// cleared under one lock, so it is handled once. The lock is released before Publish, which takes
// the same non-recursive mutex.
void Instance::Idle() {
    if (slot_ >= 0) {
        Bus::Outcome o;
        {
            std::lock_guard<std::mutex> lock(bus_.mutex);
            o = bus_.outcomes[slot_];
            bus_.outcomes[slot_].posted = false;
        }
        if (o.posted) {
            SetLearned(o.settings, rate);
            info = o.info;
            Publish();
            Push();
        }
        Bus::Request r;
        {
            std::lock_guard<std::mutex> lock(bus_.mutex);
            r = bus_.requests[slot_];
            bus_.requests[slot_].posted = false;
        }
        if (r.posted) {
            if (r.flipPolarity) {
                Settings s = learned;
                s.flip = !s.flip;
                SetLearned(s, learnRate);
            }
            info = r.info;
            Publish();
            Push();
        }
    }
    // Only the keeper of the latest job answers: an older kept job would post stale outcomes.
    if (keptJob_ && bus_.masterRequest.load() >= 0 && bus_.keptJobOwner.load() == slot_) HandleMasterRequest();
    if (job_) RunJob();
}

void Instance::SetTrackName(const std::string& name) {
    if (name.empty() || name == trackName_) return;
    trackName_ = name;
    if (slot_ >= 0) {
        std::lock_guard<std::mutex> lock(bus_.mutex);
        bus_.names[slot_] = name;
    }
}

// Drops the job without posting results. jobOwner is released last; otherwise a new job could
// start and then have its live table wiped by this clear.
void Instance::CancelAlign() {
    if (!job_) return;
    job_.reset();
    {
        std::lock_guard<std::mutex> lock(bus_.mutex);
        bus_.live.clear();
    }
    bus_.runningJobs.fetch_sub(1);
    bus_.jobOwner.store(-1);
}

bool Instance::JobRunning() const {
    const int owner = bus_.jobOwner.load();
    return owner >= 0 && owner < Bus::kSlots && bus_.slots[owner].inUse.load();
}

// Works as a toggle across instances: during a job it raises a flag that the owner's RunJob picks
// up.
void Instance::PressAlign() {
    if (JobRunning()) bus_.stopRequest.store(1);
    else StartAlign();
}

AlignOptions Instance::Options(bool final) {
    AlignOptions o;
    o.maxMs = 20.0;
    o.final = final;
    o.minGainDb = 0.3f;
    o.minRatio = 1.4f;
    o.minCoherence = 0.15f;
    o.minSeconds = 5.0f;
    return o;
}

// Claims the single job by swapping its slot into jobOwner, then gathers members and hints. A
// valid holder makes it give up; an invalid one is replaced by a second swap, which fails if
// another instance was faster.
int Instance::StartAlign() {
    if (slot_ < 0) return -1;  // without a slot the claim would read as "no job"
    int32_t expected = -1;
    if (!bus_.jobOwner.compare_exchange_strong(expected, slot_)) {
        const int32_t r = expected;
        if (bus_.Valid(r)) return r;
        int32_t stale = r;
        if (!bus_.jobOwner.compare_exchange_strong(stale, slot_)) return stale;
        bus_.runningJobs.store(0);
    }
    job_ = std::make_unique<Job>();
    job_->rate = rate;
    const std::vector<int> active = bus_.Active();
    std::vector<std::string> names;
    for (int s : active) {
        if (s == slot_) {
            names.push_back(trackName_);
        } else {
            std::lock_guard<std::mutex> lock(bus_.mutex);
            names.push_back(bus_.names[s]);
        }
    }
    const names::Grouping g = names::GroupTracks(names);
    std::string selected;
    {
        std::lock_guard<std::mutex> lock(bus_.mutex);
        selected = bus_.selectedGroup;
    }
    std::vector<int> collected;
    // An empty list means no restriction, also when the selected key matches no current group.
    // Session locks bus_.mutex itself, so the key was copied and the lock released beforehand.
    if (!selected.empty())
        for (const GroupView& v : Session())
            if (v.key == selected)
                for (const Row& r : v.rows) collected.push_back(r.slot);
    // The hint arrays grow in step with members, so one index means the same track in both.
    // Acceptance stops at 16 members.
    for (size_t i = 0; i < active.size() && job_->members.size() < 16; ++i) {
        if (g.eligible[i] < 0) continue;
        if (!collected.empty() && std::find(collected.begin(), collected.end(), active[i]) == collected.end()) continue;
        job_->members.push_back(active[i]);
        job_->hints.eligible.push_back(g.eligible[i]);
        job_->hints.pair.push_back(g.pair[i]);
        job_->hints.kind.push_back(g.kind[i]);
        job_->hints.drumSource.push_back(g.drumSource[i]);
    }
    const int n = int(job_->members.size());
    job_->aligner.Start(n, job_->rate);
    job_->aligner.SetRoles(job_->hints.kind, job_->hints.drumSource);
    job_->windows.assign(size_t(n), std::vector<float>(Bus::kWindow, 0.0f));
    bus_.stopRequest.store(0);
    bus_.secondsHeard.store(0);
    bus_.jobMembers.store(n);
    // Raised last, because Process records once it sees a running job; by now the aligner, windows
    // and counters are ready.
    bus_.runningJobs.fetch_add(1);
    return 0;
}

// Performs one step per Idle call. CancelAlign and FinishAlign both empty job_, so nothing here
// may use it after them.
void Instance::RunJob() {
    Job& j = *job_;
    int64_t newest = -1;
    for (int s : j.members)
        if (bus_.Valid(s)) newest = std::max(newest, bus_.slots[s].runEnd.load());
    // Members over half a second behind don't hold back the others. At 48000 Hz with ends at
    // 480000, 479000 and 100000 the limit is 456000, so common becomes 479000. A limit of -1 still
    // shuts out members whose runEnd is -1.
    int64_t limit = newest - int64_t(j.rate * 0.5);
    if (limit < 0) limit = -1;
    int64_t common = newest;
    for (int s : j.members)
        if (bus_.Valid(s)) {
            const int64_t e = bus_.slots[s].runEnd.load();
            if (e > limit) common = std::min(common, e);
        }
    if (newest >= 0) {
        // Restarts near the common end when playback moved back before the cursor or the cursor
        // fell too far behind.
        if (j.cursor > newest || j.cursor < newest - 253952) j.cursor = common < 8193 ? 0 : common - 8192;
        std::vector<const float*> x(j.members.size());
        // Windows need 8192 samples and advance by 4096, so they overlap by half. From cursor 0
        // with common at 20000 they start at 0, 4096 and 8192, leaving the cursor at 12288. The
        // round limit bounds the work per call.
        for (int round = 0; round < 32 && j.cursor + 8192 <= common; ++round) {
            int present = 0;
            for (size_t m = 0; m < j.members.size(); ++m) {
                const bool ok = bus_.Valid(j.members[m]) && bus_.ReadWindow(j.members[m], j.cursor, j.windows[m].data());
                x[m] = ok ? j.windows[m].data() : nullptr;
                present += ok;
            }
            // Comparing needs two readable members. Only the step is counted as heard time, so the
            // overlap isn't counted twice.
            if (present >= 2) {
                j.aligner.AddWindow(x.data(), j.cursor);
                j.secondsHeard += 4096.0 / j.rate;
            }
            j.cursor += 4096;
        }
    }
    bus_.secondsHeard.store(float(j.secondsHeard));
    bool anyPlaying = false;
    for (int s : j.members)
        if (bus_.Valid(s) && bus_.slots[s].playing.load(std::memory_order_relaxed)) anyPlaying = true;
    j.stoppedTicks = anyPlaying ? 0 : j.stoppedTicks + 1;
    // Reading the flag also clears it. Before 10 heard seconds a stop discards the job; later it
    // finishes with what was heard.
    const bool stop = bus_.stopRequest.exchange(0) != 0;
    if (stop && j.secondsHeard < 10) {
        CancelAlign();
        return;
    }
    bool good = false;
    if (j.secondsHeard >= j.nextLive) {
        good = UpdateLive();
        j.nextLive = j.secondsHeard + 1;
    }
    if (stop || (j.stoppedTicks >= 5 && j.secondsHeard >= 10) || j.secondsHeard >= 120 ||
        (j.secondsHeard >= 60 && good))
        FinishAlign();
}

// Solves provisionally and tells RunJob whether ending early is justified. The key is the slot
// number as text, by which Session finds a row's grade.
bool Instance::UpdateLive() {
    Job& j = *job_;
    const AlignOutcome o = j.aligner.Solve(Options(false), j.hints);
    std::vector<Bus::LiveGroup> live;
    int k = 0;
    bool good = true;
    for (size_t i = 0; i < j.members.size() && i < o.tracks.size(); ++i) {
        const TrackAlign& t = o.tracks[i];
        Bus::LiveGroup g;
        g.key = std::to_string(j.members[i]);
        g.grade = t.cluster >= 0 ? t.grade : 0;
        g.seconds = float(j.secondsHeard);
        g.state = t.cluster >= 0 ? 2 : 1;
        live.push_back(g);
        if (t.cluster >= 0) {
            ++k;
            if (t.grade < 2) good = false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(bus_.mutex);
        bus_.live = std::move(live);
    }
    if (k != j.stableCount) {
        j.stableCount = k;
        j.stableSince = j.secondsHeard;
    }
    if (k < 2) return false;
    const double stableFor = j.secondsHeard - j.stableSince;
    // With five of six tracks clustered since second 52 and their grades at least 2, second 60
    // passes with 8 stable seconds. Lower grades pass only with all members clustered for 10
    // seconds.
    return (good && stableFor >= 5) || (k == int(j.members.size()) && stableFor >= 10);
}

void Instance::FinishAlign() {
    const AlignOutcome o = job_->aligner.Solve(Options(true), job_->hints);
    // Slot 3 with outcomeSeq 0 gives 300001. The id tells equal cluster numbers of different
    // solves apart.
    const int32_t id = slot_ * 100000 + outcomeSeq + 1;
    ++outcomeSeq;
    PostOutcome(o, job_->members, id);
    // The job is kept with its aligner data, so HandleMasterRequest can solve again without new
    // audio; CancelAlign would destroy it.
    keptJob_ = std::move(job_);
    keptJob_->outcomeId = id;
    bus_.keptJobOwner.store(slot_);
    {
        std::lock_guard<std::mutex> lock(bus_.mutex);
        bus_.live.clear();
    }
    bus_.runningJobs.fetch_sub(1);
    bus_.jobOwner.store(-1);
}

void Instance::PostOutcome(const AlignOutcome& o, const std::vector<int32_t>& members, int32_t id) {
    for (size_t i = 0; i < members.size() && i < o.tracks.size(); ++i) {
        const int s = members[i];
        if (!bus_.Valid(s)) continue;
        const TrackAlign& T = o.tracks[i];
        const int c = T.cluster;
        int size = 0;
        if (c >= 0)
            for (const TrackAlign& u : o.tracks) size += u.cluster == c;
        Bus::Outcome out;
        out.posted = true;
        out.settings.enabled = T.enabled;
        out.settings.delay = T.delay;
        out.settings.flip = T.flip;
        out.settings.spectral = T.spectral;
        out.settings.count = T.count;
        for (int k = 0; k < 4; ++k) out.settings.sections[k] = T.sections[k];
        // Here 1 means clustered and 2 not, the reverse of LiveGroup state in UpdateLive.
        out.info.state = c >= 0 ? 1 : 2;
        out.info.cluster = c;
        out.info.groupSize = size;
        out.info.reference = T.reference;
        out.info.offset = T.offset;
        out.info.delay = T.delay;
        out.info.flip = T.flip;
        out.info.sections = T.count;
        out.info.spectral = T.spectral;
        out.info.grade = T.grade;
        out.info.outcomeId = id;
        std::lock_guard<std::mutex> lock(bus_.mutex);
        bus_.outcomes[s] = out;
    }
}

// Makes track a the reference of its cluster. If a valid instance keeps the latest job, that one
// solves again; otherwise the stored infos are re-expressed relative to a and sent as requests.
void Instance::RequestMaster(int a) {
    TrackInfo target;
    if (a == slot_ && slot_ >= 0) {
        target = info;
    } else if (a >= 0 && a < Bus::kSlots && bus_.Valid(a)) {
        std::lock_guard<std::mutex> lock(bus_.mutex);
        target = bus_.infos[a];
    } else {
        return;
    }
    if (target.state != 1 || target.reference) return;
    const int h = bus_.keptJobOwner.load();
    if (bus_.Valid(h)) {
        bus_.masterRequest.store(a);
        if (h == slot_) HandleMasterRequest();
        return;
    }
    for (int l : bus_.Active()) {
        TrackInfo li;
        if (l == slot_) {
            li = info;
        } else {
            std::lock_guard<std::mutex> lock(bus_.mutex);
            li = bus_.infos[l];
        }
        if (li.state != 1 || li.outcomeId != target.outcomeId || li.cluster != target.cluster) continue;
        Bus::Request r;
        r.posted = true;
        r.flipPolarity = target.flip;
        r.info = li;
        r.info.reference = l == a;
        // Offsets of 5 here and 3 for the target give 2, and the target itself gets 0. If the
        // target was flipped, the polarity of all its cluster toggles, so their relation stays the
        // same.
        r.info.offset = li.offset - target.offset;
        r.info.flip = li.flip != target.flip;
        std::lock_guard<std::mutex> lock(bus_.mutex);
        bus_.requests[l] = r;
    }
}

void Instance::HandleMasterRequest() {
    // The exchange takes the request away, so it is answered once even if Idle checks again.
    const int r = bus_.masterRequest.exchange(-1);
    if (!keptJob_) return;
    const auto it = std::find(keptJob_->members.begin(), keptJob_->members.end(), r);
    if (r < 0 || it == keptJob_->members.end()) return;
    // The hint is a member index, not a slot: slot 5 in members 2, 5, 7 becomes 1.
    keptJob_->hints.fixedReference = int32_t(it - keptJob_->members.begin());
    const AlignOutcome o = keptJob_->aligner.Solve(Options(true), keptJob_->hints);
    PostOutcome(o, keptJob_->members, keptJob_->outcomeId);
}

}  // namespace phase
