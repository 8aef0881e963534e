// Decoding runs on a helper thread and hands converted buffers, in order, to the calling
// thread, which feeds the meter and takes the curve points. Both sides stop at the first
// failure; the failure that comes first in stream order is the one reported.
#include "tamsel/analysis.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "decoder.h"
#include "meter.h"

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

// Bounded hand-over between the decoding and the metering thread. Sample vectors are
// recycled so that a long file does not allocate per buffer.
class Pipe {
public:
    static constexpr std::size_t kDepth = 64;

    // Producer side. Returns false when the consumer has stopped.
    bool push(Item item) {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] { return items_.size() < kDepth || stopped_; });
        if (stopped_) return false;
        items_.push_back(std::move(item));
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
    Item pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !items_.empty(); });
        Item item = std::move(items_.front());
        items_.pop_front();
        space_.notify_one();
        return item;
    }
    void recycle(std::vector<float> v) {
        std::lock_guard lock(mutex_);
        if (spares_.size() < kDepth + 2) spares_.push_back(std::move(v));
    }
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        space_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_, space_;
    std::deque<Item> items_;
    std::vector<std::vector<float>> spares_;
    bool stopped_ = false;
};

void decodeInto(Decoder& decoder, Pipe& pipe) {
    try {
        for (;;) {
            Item item;
            item.samples = pipe.spare();
            DecodeStep step = decoder.next(item.samples, item.count, item.channels, item.rate);
            if (step.kind == DecodeStep::Buffer) {
                if (!pipe.push(std::move(item))) return;
                continue;
            }
            Item last;
            last.kind = step.kind == DecodeStep::End ? Item::End : Item::Failure;
            last.error = std::move(step.error);
            pipe.push(std::move(last));
            return;
        }
    } catch (const std::bad_alloc&) {
        Item last;
        last.kind = Item::Failure;
        last.error = "Dekodierfehler: limit reached: out of memory";
        pipe.push(std::move(last));
    }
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

AnalysisResult analyze_file(const std::string& path) {
    AnalysisResult result;
    auto fail = [&](std::string text) {
        result.report.reset();
        result.error = std::move(text);
        return result;
    };

    std::string error;
    std::unique_ptr<Decoder> decoder = Decoder::open(path, error);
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

    std::unique_ptr<Meter> meter;
    std::uint32_t channels = 0, rate = 0;
    std::uint64_t total = 0, sincePoint = 0, pointEvery = 0;
    double maxMomentary = -std::numeric_limits<double>::infinity();
    double maxShortTerm = -std::numeric_limits<double>::infinity();
    std::vector<float> curve;

    for (;;) {
        Item item = pipe.pop();
        if (item.kind == Item::Failure) return fail(std::move(item.error));
        if (item.kind == Item::End) break;

        if (!meter) {
            channels = item.channels;
            rate = item.rate;
            std::string kind;
            meter = Meter::create(channels, rate, kind);
            if (!meter) return fail("Messung nicht möglich: " + kind);
            pointEvery = rate / 10;
            curve.reserve(1024);
        }
        const std::size_t n = item.count;
        if (n >= channels) {
            std::string kind;
            if (!meter->add(item.samples.data(), n, kind)) return fail("Messfehler: " + kind);
            const std::uint64_t frames = n / channels;
            total += frames;
            sincePoint += frames;
            if (sincePoint >= pointEvery) {
                double value = -std::numeric_limits<double>::infinity();
                if (auto m = meter->momentary()) {
                    if (*m > maxMomentary) maxMomentary = *m;
                    if (total < 3ull * rate) value = *m;
                }
                if (total >= 3ull * rate) {
                    if (auto s = meter->shortTerm()) {
                        value = *s;
                        if (*s > maxShortTerm) maxShortTerm = *s;
                    }
                }
                const float f = float(value);
                curve.push_back(std::isfinite(f) && f > -60.0f ? f : -60.0f);
                sincePoint = 0;
            }
        }
        pipe.recycle(std::move(item.samples));
    }

    if (!meter) return fail("Datei enthält keine Audiodaten");

    LoudnessReport report;
    double samplePeak = 0.0, truePeak = 0.0;
    for (std::uint32_t c = 0; c < channels; ++c) {
        const double sp = meter->samplePeak(c), tp = meter->truePeak(c);
        if (sp > samplePeak) samplePeak = sp;
        if (tp > truePeak) truePeak = tp;
    }
    if (truePeak > 0.0) report.true_peak = 20.0 * std::log10(truePeak);
    if (samplePeak > 0.0) report.sample_peak = 20.0 * std::log10(samplePeak);
    report.file_name = final_component(path);
    if (auto v = meter->integrated(); v && std::isfinite(*v)) report.integrated = v;
    if (auto v = meter->range(); v && std::isfinite(*v)) report.lra = v;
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
