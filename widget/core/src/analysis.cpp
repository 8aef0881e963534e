// Decoding runs on a helper thread and hands converted buffers, in batches and in order,
// to the calling thread. That thread decides where the curve points fall and passes every
// buffer on to side meters with threads of their own: a few that each K-weight some of the
// channels and sum their loudness readings in batches (momentary and short-term at the
// curve points, the blocks of integrated loudness and loudness range), and a few that each
// follow some of the channels with a vectorised true-peak interpolator. Every meter sees
// the samples in stream order and repeats the loudness library's arithmetic exactly, and
// the channel sums are added up in the library's order at the end, so the readings are
// those of a single library meter. The first failure in stream order is the one reported.
#include "tamsel/analysis.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sched.h>
#include <string_view>
#include <thread>

#include "decoder.h"
#include "meter.h"
#include "windowed_loudness.h"
#include "true_peak.h"

namespace tamsel::core {
namespace {

// One decoded buffer, or the end of the stream (with an error text when it ended badly).
struct Item {
    enum Kind { Buffer, End, Failure } kind = Buffer;
    std::vector<float> samples;  // interleaved
    std::size_t count = 0;       // samples used in `samples`
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::string error;
};

// Frames handed between threads at a time. Decoders deliver buffers of a few hundred
// frames; waking a thread for each of them cost more than the metering itself. Buffers
// keep their own boundaries inside a batch, so every reading is taken where it was.
constexpr std::size_t kBatchFrames = 8192;

// Bounded hand-over between the decoding and the metering thread, in batches of buffers.
// Sample vectors are recycled so that a long file does not allocate per buffer.
class Pipe {
public:
    static constexpr std::size_t kDepth = 8;  // batches

    // Producer side. Returns false when the consumer has stopped.
    bool push(std::vector<Item> batch) {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] { return items_.size() < kDepth || stopped_; });
        if (stopped_) return false;
        items_.push_back(std::move(batch));
        ready_.notify_one();
        return true;
    }
    std::vector<float> spare() {
        std::lock_guard lock(mutex_);
        if (spares_.empty()) return {};
        std::vector<float> v = std::move(spares_.back());
        spares_.pop_back();
        return v;
    }
    bool stopped() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

    // Consumer side.
    std::vector<Item> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !items_.empty(); });
        std::vector<Item> batch = std::move(items_.front());
        items_.pop_front();
        space_.notify_one();
        return batch;
    }
    void recycle(std::vector<float> v) {
        std::lock_guard lock(mutex_);
        if (spares_.size() < kSpares) spares_.push_back(std::move(v));
    }
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        space_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_, space_;
    static constexpr std::size_t kSpares = 256;
    std::deque<std::vector<Item>> items_;
    std::vector<std::vector<float>> spares_;
    bool stopped_ = false;
};

void decodeInto(Decoder& decoder, Pipe& pipe) {
    std::vector<Item> batch;
    std::size_t batchFrames = 0;
    try {
        for (;;) {
            Item item;
            item.samples = pipe.spare();
            DecodeStep step = decoder.next(item.samples, item.count, item.channels, item.rate);
            if (step.kind == DecodeStep::Buffer) {
                batchFrames += item.channels ? item.count / item.channels : 0;
                batch.push_back(std::move(item));
                if (batchFrames >= kBatchFrames) {
                    if (!pipe.push(std::move(batch))) return;
                    batch.clear();
                    batchFrames = 0;
                }
                continue;
            }
            Item last;
            last.kind = step.kind == DecodeStep::End ? Item::End : Item::Failure;
            last.error = std::move(step.error);
            batch.push_back(std::move(last));
            pipe.push(std::move(batch));
            return;
        }
    } catch (const std::exception& e) {
        // Out of memory in practice; the user gets a text rather than a crash.
        Item last;
        last.kind = Item::Failure;
        last.error = std::string("Dekodierfehler: limit reached: ") + e.what();
        batch.push_back(std::move(last));
        pipe.push(std::move(batch));
    }
}

// Cores this process may run on (fewer than the machine's when it is pinned).
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::string final_component(std::string_view path) {
    // Empty and "." components do not count, as in the path rules the page's paths follow.
    std::string_view last;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(pos, end - pos);
        if (!part.empty() && part != ".") last = part;
        pos = end + 1;
    }
    if (last == "..") return {};
    return std::string(last);
}

std::vector<float> reduce_curve(const std::vector<float>& points) {
    const std::size_t n = points.size();
    if (n <= kMaxCurvePoints) return points;
    std::vector<float> out(kMaxCurvePoints);
    const double step = double(n) / double(kMaxCurvePoints);
    for (std::size_t i = 0; i < kMaxCurvePoints; ++i) {
        std::size_t a = std::size_t(std::trunc(double(i) * step));
        std::size_t b = std::size_t(std::trunc(double(i + 1) * step));
        b = std::min(b, n);
        b = std::max(b, a + 1);
        float v = -60.0f;
        for (std::size_t k = a; k < b && k < n; ++k)
            if (points[k] > v) v = points[k];  // a NaN never wins
        out[i] = v;
    }
    return out;
}

namespace {

// One meter and the thread that feeds it. The calling thread decides, buffer by buffer,
// where the curve points fall and which peak meter gets which stretch of the stream.
class SideMeter {
public:
    enum class Kind { ShortTerm, Peaks, ChannelPeaks, OwnShortTerm };
    struct Work {
        std::shared_ptr<const std::vector<float>> samples;  // decoded buffer, shared by every meter
        std::size_t count = 0;
        std::uint64_t seq = 0;
        bool shortPoint = false;   // take a short-term reading after this buffer
        bool momentPoint = false;  // take a momentary reading after this buffer
        bool warmup = false;      // history before a new stretch: fills the filters, not counted
        bool end = false;
    };

    SideMeter(Kind kind, std::unique_ptr<Meter> meter, std::uint32_t channels)
        : kind_(kind), meter_(std::move(meter)), channels_(channels), samplePeaks(channels, 0.0),
          truePeaks(channels, 0.0), thread_([this] { run(); }) {}
    // Own true-peak interpolators for the given channels of the stream.
    SideMeter(std::vector<std::uint32_t> own, std::uint32_t channels, std::uint32_t rate)
        : kind_(Kind::ChannelPeaks), channels_(channels), samplePeaks(channels, 0.0), truePeaks(channels, 0.0),
          own_(std::move(own)), peaks_(makePeaks(own_.size(), rate)), thread_([this] { run(); }) {}
    // Loudness of the given channels, summed in batches from an own K-weighted history.
    SideMeter(std::uint32_t channels, std::uint32_t rate, std::vector<std::uint32_t> own)
        : kind_(Kind::OwnShortTerm), channels_(channels),
          shortTerm_(std::make_unique<WindowedLoudness>(channels, rate, std::move(own), true)), thread_([this] { run(); }) {}
    ~SideMeter() { finish(); }

    // Hands over a batch of buffers, in stream order.
    void push(std::vector<Work> batch) {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] { return queue_.size() < kDepth; });
        queue_.push_back(std::move(batch));
        ready_.notify_one();
    }
    void push(Work w) { push(std::vector<Work>{std::move(w)}); }
    void finish() {
        if (!thread_.joinable()) return;
        Work end;
        end.end = true;
        push(std::move(end));
        thread_.join();
    }

    std::vector<double> shortTerms;   // one per short-term point, in order (ShortTerm)
    // OwnShortTerm: the channel sums of every reading, once finished.
    const WindowedLoudness* loudness() const { return shortTerm_.get(); }
    std::optional<std::uint64_t> failedAt;
    std::string failure;

private:
    static constexpr std::size_t kDepth = 32;  // batches
    Kind kind_;
    std::unique_ptr<Meter> meter_;
    std::uint32_t channels_;

public:
    // Peaks of the stretches this meter saw, per channel (linear).
    std::vector<double> samplePeaks, truePeaks;

private:
    static std::vector<TruePeak> makePeaks(std::size_t n, std::uint32_t rate) {
        std::vector<TruePeak> v;
        v.reserve(n);
        for (std::size_t i = 0; i < n; ++i) v.emplace_back(rate);
        return v;
    }

    void run() {
        for (;;) {
            std::vector<Work> batch;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !queue_.empty(); });
                batch = std::move(queue_.front());
                queue_.pop_front();
                space_.notify_one();
            }
            for (Work& w : batch)
                if (!take(w)) return;
        }
    }

    // Meters one buffer; false at the end of the stream.
    bool take(const Work& w) {
        if (w.end) {
            if (shortTerm_) shortTerm_->finish();
            for (std::size_t i = 0; i < own_.size(); ++i) {
                samplePeaks[own_[i]] = peaks_[i].samplePeak();
                truePeaks[own_[i]] = peaks_[i].truePeak();
            }
            return false;
        }
        if (kind_ == Kind::ChannelPeaks) {
            // Straight from the decoded, interleaved buffer: no copy per channel.
            const std::size_t frames = w.count / channels_;
            for (std::size_t i = 0; i < own_.size(); ++i) peaks_[i].add(w.samples->data() + own_[i], frames, channels_);
            return true;
        }
        if (kind_ == Kind::OwnShortTerm) {
            shortTerm_->add(w.samples->data(), w.count / channels_);
            if (w.momentPoint) shortTerm_->mark(WindowedLoudness::Momentary);
            if (w.shortPoint) shortTerm_->mark(WindowedLoudness::ShortTerm);
            return true;
        }
        if (failedAt) return true;
        std::string kind;
        if (!meter_->add(w.samples->data(), w.count, kind)) {
            failedAt = w.seq;
            failure = kind;
            return true;
        }
        if (kind_ == Kind::ShortTerm) {
            if (w.shortPoint) {
                auto v = meter_->shortTerm();
                shortTerms.push_back(v ? *v : -std::numeric_limits<double>::infinity());
            }
        } else if (!w.warmup) {
            // The interpolator's history now holds the real preceding samples, so the
            // peaks of this call are exactly those a single meter would see here.
            for (std::uint32_t c = 0; c < channels_; ++c) {
                samplePeaks[c] = std::max(samplePeaks[c], meter_->lastSamplePeak(c));
                truePeaks[c] = std::max(truePeaks[c], meter_->lastTruePeak(c));
            }
        }
        return true;
    }

    std::mutex mutex_;
    std::condition_variable ready_, space_;
    std::deque<std::vector<Work>> queue_;
    std::vector<std::uint32_t> own_;  // ChannelPeaks: the channels measured here
    std::vector<TruePeak> peaks_;     // one per entry of own_
    std::unique_ptr<WindowedLoudness> shortTerm_;  // OwnShortTerm only
    std::thread thread_;  // last: starts once everything above exists
};

// Hands the stream to the peak meters in stretches of about a second, round robin. Each
// new stretch is preceded by the frames just before it, so the true-peak interpolator
// starts from the real signal rather than from the previous stretch it saw.
class PeakSplitter {
public:
    static constexpr std::size_t kHistoryFrames = 256;  // well above the interpolator's length

    PeakSplitter(std::vector<SideMeter*> meters, std::uint32_t channels, std::uint32_t rate)
        : meters_(std::move(meters)), channels_(channels), stretch_(std::max<std::uint64_t>(rate, 1)) {}

    void push(const SideMeter::Work& work) {
        const std::size_t frames = work.count / channels_;
        if (meters_.size() > 1 && inStretch_ >= stretch_) {
            current_ = (current_ + 1) % meters_.size();
            inStretch_ = 0;
            SideMeter::Work warm;
            warm.samples = history();
            warm.count = warm.samples->size();
            warm.seq = work.seq;
            warm.warmup = true;
            if (warm.count) meters_[current_]->push(std::move(warm));
        }
        meters_[current_]->push(work);
        inStretch_ += frames;
        recent_.push_back(work);
        recentFrames_ += frames;
        while (recent_.size() > 1 && recentFrames_ - recent_.front().count / channels_ >= kHistoryFrames) {
            recentFrames_ -= recent_.front().count / channels_;
            recent_.pop_front();
        }
    }

private:
    std::shared_ptr<const std::vector<float>> history() const {
        auto out = std::make_shared<std::vector<float>>();
        const std::size_t want = std::min<std::size_t>(kHistoryFrames, recentFrames_) * channels_;
        out->reserve(want);
        std::size_t skip = recentFrames_ * channels_ - want;
        for (const auto& w : recent_) {
            const float* p = w.samples->data();
            std::size_t n = w.count;
            const std::size_t s = std::min(skip, n);
            skip -= s;
            out->insert(out->end(), p + s, p + n);
        }
        return out;
    }

    std::vector<SideMeter*> meters_;
    std::uint32_t channels_;
    std::uint64_t stretch_;
    std::size_t current_ = 0;
    std::uint64_t inStretch_ = 0;
    std::deque<SideMeter::Work> recent_;
    std::size_t recentFrames_ = 0;
};

}  // namespace

AnalysisResult analyze_file(const std::string& path, AnalysisTuning tuning) {
    AnalysisResult result;
    auto fail = [&](std::string text) {
        result.report.reset();
        result.error = std::move(text);
        return result;
    };

    std::string error;
    std::unique_ptr<Decoder> decoder =
        Decoder::open(path, error, tuning.library_only ? Decoder::Path::Library : Decoder::Path::Direct);
    if (!decoder) return fail(std::move(error));

    Pipe pipe;
    std::thread worker([&] { decodeInto(*decoder, pipe); });
    struct Joiner {
        Pipe& pipe;
        std::thread& t;
        ~Joiner() {
            pipe.stop();
            if (t.joinable()) t.join();
        }
    } joiner{pipe, worker};

    // This thread feeds the momentary/integrated/range meter; a side meter takes half of
    // the short-term readings and mono side meters the channel peaks, on threads of their own.
    std::unique_ptr<Meter> meter;  // the library's, on the reference path only
    bool started = false;
    std::vector<std::unique_ptr<SideMeter>> sides;  // loudness first, then peaks
    std::size_t loudnessSides = 1;
    std::optional<PeakSplitter> splitter;
    std::uint32_t channels = 0, rate = 0;
    std::uint64_t total = 0, sincePoint = 0, pointEvery = 0, seq = 0;
    double maxMomentary = -std::numeric_limits<double>::infinity();
    double maxShortTerm = -std::numeric_limits<double>::infinity();
    bool ownShortTurn = true;
    std::vector<float> curve;
    std::vector<std::size_t> shortSlots;   // curve indices that wait for a short-term value
    std::vector<std::size_t> momentSlots;  // curve indices that wait for a momentary value

    // Work for the side meters is handed over in batches of about kBatchFrames.
    std::vector<SideMeter::Work> shortBatch, peakBatch;
    std::size_t batchFrames = 0;
    auto flushSides = [&] {
        if (!shortBatch.empty()) {
            for (std::size_t i = 1; i < loudnessSides; ++i) sides[i]->push(shortBatch);
            sides.front()->push(std::move(shortBatch));
        }
        if (!peakBatch.empty())
            for (std::size_t i = loudnessSides; i < sides.size(); ++i) sides[i]->push(peakBatch);
        shortBatch.clear();
        peakBatch.clear();
        batchFrames = 0;
    };

    auto sideFailure = [&](std::uint64_t before) -> std::optional<std::string> {
        flushSides();
        for (auto& s : sides) s->finish();
        const SideMeter* first = nullptr;
        for (auto& s : sides)
            if (s->failedAt && *s->failedAt < before && (!first || *s->failedAt < *first->failedAt)) first = s.get();
        if (first) return "Messfehler: " + first->failure;
        return std::nullopt;
    };

    std::vector<Item> batch;
    std::size_t nextInBatch = 0;
    for (;;) {
        if (nextInBatch == batch.size()) {
            batch = pipe.pop();  // never empty
            nextInBatch = 0;
        }
        Item item = std::move(batch[nextInBatch++]);
        if (item.kind == Item::Failure) {
            if (auto f = sideFailure(seq)) return fail(std::move(*f));
            return fail(std::move(item.error));
        }
        if (item.kind == Item::End) break;

        if (!started) {
            started = true;
            channels = item.channels;
            rate = item.rate;
            std::string kind;
            if (!Meter::accepts(channels, rate, kind)) return fail("Messung nicht möglich: " + kind);
            const unsigned cores = usableCores();
            if (tuning.library_only) {
                meter = Meter::create(channels, rate, kind, Meter::Role::Loudness);
                if (!meter) return fail("Messung nicht möglich: " + kind);
                auto shortTerm = Meter::create(channels, rate, kind, Meter::Role::ShortTerm);
                if (!shortTerm) return fail("Messung nicht möglich: " + kind);
                sides.push_back(std::make_unique<SideMeter>(SideMeter::Kind::ShortTerm, std::move(shortTerm), channels));
            } else {
                // The counted channels are dealt out to a few loudness threads; each
                // filters and sums its own, and the sums are added up at the end.
                std::vector<std::uint32_t> counted;
                for (std::uint32_t c = 0; c < channels; ++c)
                    if (WindowedLoudness::counted(c, channels)) counted.push_back(c);
                // One thread filters two channels about as fast as one (each sample waits on
                // the last), so with few cores a single thread takes them all.
                const std::size_t threads = std::min<std::size_t>(
                    counted.size(), tuning.loudness_threads ? tuning.loudness_threads
                                                            : cores <= 2 ? 1u : std::clamp(cores / 2, 1u, 4u));
                for (std::size_t i = 0; i < threads; ++i) {
                    std::vector<std::uint32_t> own;
                    for (std::size_t k = i; k < counted.size(); k += threads) own.push_back(counted[k]);
                    sides.push_back(std::make_unique<SideMeter>(channels, rate, std::move(own)));
                }
                loudnessSides = sides.size();
            }
            if (tuning.library_only) {
                // Stretches of the stream go to several of the library's peak meters.
                const unsigned peakMeters =
                    tuning.peak_meters ? tuning.peak_meters : std::clamp(cores > 3 ? cores - 3 : 1u, 1u, 4u);
                std::vector<SideMeter*> peaks;
                for (unsigned i = 0; i < peakMeters; ++i) {
                    auto m = Meter::create(channels, rate, kind, Meter::Role::Peaks);
                    if (!m) return fail("Messung nicht möglich: " + kind);
                    sides.push_back(std::make_unique<SideMeter>(SideMeter::Kind::Peaks, std::move(m), channels));
                    peaks.push_back(sides.back().get());
                }
                splitter.emplace(std::move(peaks), channels, rate);
            } else {
                // The channels are dealt out to a few threads; each follows its channels
                // through the whole stream, so no interpolator ever needs a warm-up.
                const unsigned threads = std::min(
                    channels, tuning.peak_meters ? tuning.peak_meters : std::clamp(cores > 2 ? cores - 2 : 1u, 1u, 4u));
                for (unsigned i = 0; i < threads; ++i) {
                    std::vector<std::uint32_t> own;
                    for (std::uint32_t c = i; c < channels; c += threads) own.push_back(c);
                    sides.push_back(std::make_unique<SideMeter>(std::move(own), channels, rate));
                }
            }
            pointEvery = rate / 10;
            curve.reserve(1024);
        }
        const std::size_t n = item.count;
        if (n < channels) {  // an empty buffer
            pipe.recycle(std::move(item.samples));
            continue;
        }
        std::string kind;
        // A buffer that is no whole number of frames (the channel count changed) is
        // refused as the library's meter refuses it.
        const bool whole = n % channels == 0;
        if (!whole) kind = "NoMem";
        if (!whole || (meter && !meter->add(item.samples.data(), n, kind))) {
            if (auto f = sideFailure(seq)) return fail(std::move(*f));
            return fail("Messfehler: " + kind);
        }
        const std::uint64_t frames = n / channels;
        total += frames;
        sincePoint += frames;
        SideMeter::Work work;
        work.count = n;
        work.seq = seq++;
        if (sincePoint >= pointEvery) {
            double value = -std::numeric_limits<double>::infinity();
            if (!tuning.library_only) {
                // Summed on the side in batches; the value is filled in at the end.
                work.momentPoint = true;
                if (total < 3ull * rate) momentSlots.push_back(curve.size());
            } else if (auto m = meter->momentary()) {
                if (*m > maxMomentary) maxMomentary = *m;  // a NaN never wins
                value = *m;
            }
            if (total >= 3ull * rate) {
                // The short-term side sums its readings in batches. With the library's
                // meters only, every other reading is taken here instead; this meter holds
                // the same 3 s of filtered samples, and the two threads share the cost.
                if (ownShortTurn && tuning.library_only) {
                    auto st = meter->shortTerm();
                    value = st ? *st : -std::numeric_limits<double>::infinity();
                    if (value > maxShortTerm) maxShortTerm = value;
                } else {
                    work.shortPoint = true;
                    value = -std::numeric_limits<double>::infinity();
                    shortSlots.push_back(curve.size());
                }
                ownShortTurn = !ownShortTurn;
            }
            curve.push_back(value);
            sincePoint = 0;
        }
        // The decoded buffer itself goes to every side meter; the last to finish with it
        // hands it back to the decoder.
        work.samples = std::shared_ptr<const std::vector<float>>(
            new std::vector<float>(std::move(item.samples)), [&pipe](const std::vector<float>* v) {
                pipe.recycle(std::move(*const_cast<std::vector<float>*>(v)));
                delete v;
            });
        shortBatch.push_back(work);
        work.shortPoint = false;
        work.momentPoint = false;
        if (splitter) {
            splitter->push(work);
        } else {
            peakBatch.push_back(std::move(work));
        }
        batchFrames += frames;
        if (batchFrames >= kBatchFrames) flushSides();
    }

    if (!started) return fail("Datei enthält keine Audiodaten");
    if (auto f = sideFailure(seq)) return fail(std::move(*f));

    // The loudness threads' channel sums, added up as one meter adds them.
    std::vector<const WindowedLoudness*> parts;
    for (std::size_t i = 0; i < loudnessSides; ++i)
        if (sides[i]->loudness()) parts.push_back(sides[i]->loudness());
    auto loudnessOfEach = [](std::vector<double> energies) {
        for (double& e : energies) e = e <= 0.0 ? -HUGE_VAL : loudnessOf(e);
        return energies;
    };
    const std::vector<double> shortTerms =
        parts.empty() ? sides.front()->shortTerms : loudnessOfEach(WindowedLoudness::energies(parts, WindowedLoudness::ShortTerm));
    const std::vector<double> momentaries =
        parts.empty() ? std::vector<double>{} : loudnessOfEach(WindowedLoudness::energies(parts, WindowedLoudness::Momentary));
    // Momentary readings come one per curve point; the first ones are the curve's values.
    for (double m : momentaries)
        if (m > maxMomentary) maxMomentary = m;  // a NaN never wins
    for (std::size_t i = 0; i < momentSlots.size() && i < momentaries.size(); ++i)
        curve[momentSlots[i]] = float(momentaries[i]);
    for (std::size_t i = 0; i < shortSlots.size() && i < shortTerms.size(); ++i) {
        curve[shortSlots[i]] = float(shortTerms[i]);
        if (shortTerms[i] > maxShortTerm) maxShortTerm = shortTerms[i];
    }
    for (float& v : curve) v = std::isfinite(v) && v > -60.0f ? v : -60.0f;

    LoudnessReport report;
    double samplePeak = 0.0, truePeak = 0.0;
    for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::size_t i = loudnessSides; i < sides.size(); ++i) {
            // The meter never reports a true peak below the sample peak; keep that here.
            const double sp = sides[i]->samplePeaks[c];
            const double tp = std::max(sides[i]->truePeaks[c], sp);
            if (sp > samplePeak) samplePeak = sp;
            if (tp > truePeak) truePeak = tp;
        }
    }
    if (truePeak > 0.0) report.true_peak = 20.0 * std::log10(truePeak);
    if (samplePeak > 0.0) report.sample_peak = 20.0 * std::log10(samplePeak);
    report.file_name = final_component(path);
    std::optional<double> integrated, range;
    if (meter) {
        integrated = meter->integrated();
        range = meter->range();
    } else {
        integrated = gatedLoudness(WindowedLoudness::energies(parts, WindowedLoudness::GatingBlock));
        range = loudnessRange(WindowedLoudness::energies(parts, WindowedLoudness::RangeBlock));
    }
    if (integrated && std::isfinite(*integrated)) report.integrated = integrated;
    if (range && std::isfinite(*range)) report.lra = range;
    if (std::isfinite(maxMomentary)) report.max_momentary = maxMomentary;
    if (std::isfinite(maxShortTerm)) report.max_short_term = maxShortTerm;
    report.curve = reduce_curve(curve);
    report.sample_rate = rate;
    report.channels = channels;
    report.duration_secs = rate ? double(total) / double(rate) : 0.0;
    result.report = std::move(report);
    return result;
}

}  // namespace tamsel::core
