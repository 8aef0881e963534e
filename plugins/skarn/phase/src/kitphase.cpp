/*
 * Finds how far each track lags the earliest track it is related to, and applies the resulting
 * correction to samples. The analysis feeds the same windows to both pair estimators, ranks the
 * usable pair results and joins tracks into trees, strongest link first. Walking a tree adds up
 * delays and polarities, its earliest member becomes the key, and all-pass sections are fitted
 * where a direct measurement against the key agrees. Working data is local to the call; only the
 * cancel flag and the progress value are shared with other threads. Applying a result shifts
 * first, then filters the shifted output in place.
 */
#include "skarn/kitphase.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "phase/allpass.h"
#include "skarn/kit_aligner.h"

namespace skarn {

// Advances up to 0.001 samples count as none. A key track has no advance and no inversion from the
// analysis, so it needs a copy only when all-pass sections were assigned to it.
bool needsPhaseCache(const KitTrackPhase& r) {
    if (!r.phaseOn || (r.status != 2 && r.status != 3)) return false;
    return r.advance > 0.001f || r.invert || (r.allPassOn && r.sectionCount > 0);
}

void lowerWorkerPriority() {
    sched_param p{};
    // SCHED_BATCH accepts only priority 0. The return values are ignored, so a refused call leaves
    // the thread running as before.
    p.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &p);
    // Nice values are per thread on Linux when addressed by thread id.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
}

namespace {
struct Link {
    int a, b;
    phase::Result r;
    double score;
};
}  // namespace

std::vector<KitTrackPhase> KitPhase::analyse(const std::vector<KitTrackInput>& tracks, double rate,
                                             const std::atomic<bool>* cancel, std::atomic<float>* progress) {
    std::vector<KitTrackPhase> out(tracks.size());
    std::vector<int> sel;
    // The limit of 16 matches the clamp in Aligner::Start, which keeps the indices of both in
    // step. Tracks left out keep status 0.
    for (size_t i = 0; i < tracks.size() && sel.size() < 16; ++i) {
        const KitTrackInput& t = tracks[i];
        if (t.trigger || t.length <= 8192 || t.channels.empty()) continue;
        sel.push_back(int(i));
    }
    const int n = int(sel.size());
    if (n < 2) return out;

    int64_t first = INT64_MAX, last = INT64_MIN;
    for (int s : sel) {
        first = std::min(first, tracks[size_t(s)].offset);
        last = std::max(last, tracks[size_t(s)].offset + tracks[size_t(s)].length);
    }
    const int64_t span = last - first;
    // Windows overlap by half. A span of 40960 samples gives 8 hops and so 9 positions.
    int64_t hops = (span - 8192) / 4096;
    if (span - 8192 < 0) hops = -1;
    const int64_t positions = hops + 1;
    if (positions < 4) return out;
    const int64_t windows = std::min<int64_t>(positions, 1600);

    DrumPairs pairs;
    pairs.init(tracks, sel, rate);
    phase::Aligner aligner;
    aligner.Start(n, rate);
    std::vector<std::vector<float>> mono(static_cast<size_t>(n), std::vector<float>(8192));
    std::vector<const float*> table(static_cast<size_t>(n));

    for (int64_t k = 0; k < windows; ++k) {
        if (cancel && cancel->load()) return {};
        int64_t p = k;
        // Long material is sampled in bursts of 8 adjacent positions spread over the song. With
        // 10001 positions there are 1600 windows in 200 bursts and the stride is 9993 / 199 = 50,
        // so window 8 reads position 50. Up to 1600 positions the stride comes out as 8 and each
        // position is read once.
        if (positions >= 9) {
            const int64_t bursts = (windows + 7) / 8;
            int64_t stride = (hops - 7) / std::max<int64_t>(bursts - 1, 1);
            if (stride < 8) stride = 8;
            p = std::min((k % 8) + stride * (k / 8), hops);
        }
        const int64_t start = first + p * 4096;
        int present = 0;
        for (int t = 0; t < n; ++t) {
            const KitTrackInput& in = tracks[size_t(sel[size_t(t)])];
            // Converts the song position into an index in this track. A track takes part only if
            // it covers the whole window, because a partly filled one would distort the
            // correlation.
            const int64_t d = start - in.offset;
            if (d < 0 || in.length < d + 8192) {
                table[size_t(t)] = nullptr;
                continue;
            }
            float* m = mono[size_t(t)].data();
            std::fill(m, m + 8192, 0.0f);
            for (const float* ch : in.channels)
                for (int i = 0; i < 8192; ++i) m[i] += ch[d + i];
            table[size_t(t)] = m;
            ++present;
        }
        if (present >= 2) {
            aligner.AddWindow(table);
            pairs.add(table);
        }
        // The last 5 percent are left for linking and fitting.
        if (progress) progress->exchange(float(double(k + 1) / double(windows) * 0.95));
    }

    std::vector<Link> links;
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b) {
            phase::Result r = aligner.PairResult(a, b, 20.0);
            if (pairs.isPair(a, b)) {
                pairs.solve(a, b, 20.0, r);
                if (!r.valid) continue;
                // The added 1000 ranks links within a drum group ahead of the rest, whose score is
                // at most 10 times the coherence. These links also skip the quality thresholds
                // below.
                links.push_back({a, b, r, std::min(double(r.ratio), 10.0) * r.coherence + 1000});
            } else {
                if (!r.valid || r.ratio < 1.4f || r.coherence < 0.15f || r.seconds < 3.0f) continue;
                links.push_back({a, b, r, std::min(double(r.ratio), 10.0) * r.coherence});
            }
        }
    // The stable sort keeps equal scores in pair order, so the same input gives the same trees.
    std::stable_sort(links.begin(), links.end(), [](const Link& x, const Link& y) { return x.score > y.score; });

    std::vector<int> parent(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) parent[size_t(i)] = i;
    auto find = [&](int x) {
        while (parent[size_t(x)] != x) {
            parent[size_t(x)] = parent[size_t(parent[size_t(x)])];
            x = parent[size_t(x)];
        }
        return x;
    };
    std::vector<std::vector<const Link*>> adj(static_cast<size_t>(n));
    std::vector<Link> kept;
    kept.reserve(links.size());
    for (const Link& l : links) {
        const int ra = find(l.a), rb = find(l.b);
        // Both ends are already connected through stronger links. Skipping this one leaves a
        // single path between two tracks, so their delays cannot contradict each other.
        if (ra == rb) continue;
        parent[size_t(ra)] = rb;
        kept.push_back(l);
    }
    // adj holds pointers into kept, so kept must not change from here until the walk is over.
    for (const Link& l : kept) {
        adj[size_t(l.a)].push_back(&l);
        adj[size_t(l.b)].push_back(&l);
    }

    std::vector<int> component(static_cast<size_t>(n), -1), sign(static_cast<size_t>(n), 1), light(static_cast<size_t>(n), 2);
    std::vector<double> delay(static_cast<size_t>(n), 0.0), coherence(static_cast<size_t>(n), 0.0);
    int groups = 0;
    for (int t = 0; t < n; ++t) {
        if (component[size_t(t)] != -1 || adj[size_t(t)].empty()) continue;
        const int g = groups++;
        component[size_t(t)] = g;
        std::vector<int> stack{t};
        while (!stack.empty()) {
            const int u = stack.back();
            stack.pop_back();
            for (const Link* l : adj[size_t(u)]) {
                const int v = l->a == u ? l->b : l->a;
                if (component[size_t(v)] != -1) continue;
                const double d = l->r.delay;
                // A link stores the delay of b against a, so it is subtracted when walked from b
                // to a. With 0 to 1 at 12 and 1 to 2 at -20, the delays are 0, 12 and -8.
                delay[size_t(v)] = l->a == u ? delay[size_t(u)] + d : delay[size_t(u)] - d;
                sign[size_t(v)] = l->r.flip ? -sign[size_t(u)] : sign[size_t(u)];
                component[size_t(v)] = g;
                coherence[size_t(v)] = l->r.coherence;
                light[size_t(v)] = l->r.grade;
                // The track a walk starts from has no link leading to it and takes coherence and
                // grade from the first link followed.
                if (coherence[size_t(u)] == 0) {
                    coherence[size_t(u)] = l->r.coherence;
                    light[size_t(u)] = l->r.grade;
                }
                stack.push_back(v);
            }
        }
    }

    for (int g = 0; g < groups; ++g) {
        std::vector<int> members;
        for (int i = 0; i < n; ++i)
            if (component[size_t(i)] == g) members.push_back(i);
        // The smallest delay makes the key, which keeps the advances from being negative; on a tie
        // the lower index wins. Delays of 0, 12 and -8 give advances of 8, 20 and 0.
        int key = members.front();
        for (int m : members)
            if (delay[size_t(m)] < delay[size_t(key)]) key = m;
        for (int m : members) {
            KitTrackPhase& r = out[size_t(sel[size_t(m)])];
            r.status = m == key ? 2 : 3;
            r.group = g;
            r.advance = float(std::max(delay[size_t(m)] - delay[size_t(key)], 0.0));
            r.invert = sign[size_t(m)] != sign[size_t(key)];
            r.light = light[size_t(m)];
            r.coherence = float(coherence[size_t(m)]);
            // A red light keeps its status and group but gets no correction.
            if (r.light <= 0) {
                r.advance = 0;
                r.invert = false;
            }
        }
        double sum = 0;
        int count = 0;
        for (int m : members) {
            if (m == key) continue;
            // The tree may have reached this member through other tracks. A fit is made only if
            // the direct measurement agrees with the summed delay within half a sample and with
            // the polarity.
            const phase::Result r = aligner.PairResult(key, m, 20.0);
            const bool inverted = sign[size_t(m)] != sign[size_t(key)];
            if (!r.valid || r.grade <= 0 || std::fabs(r.delay - (delay[size_t(m)] - delay[size_t(key)])) > 0.5 ||
                r.flip != inverted)
                continue;
            const phase::Spectral fit = phase::FitAllPass(r, rate, members.size() == 2);
            for (const phase::AllPass& s : fit.sections) {
                KitTrackPhase& to = out[size_t(sel[size_t(s.kind == 1 ? key : m)])];
                // The key can collect sections from several members, so the limit of the array has
                // to be checked for each one.
                if (to.sectionCount >= 4) continue;
                to.sections[to.sectionCount++] = {s.freq, s.q};
            }
            out[size_t(sel[size_t(m)])].fitGainDb = fit.gainDb;
            sum += fit.gainDb;
            ++count;
        }
        // The whole group is switched by the mean gain of its fitted members: 0.5 and 0.2 dB
        // average 0.35 and switch it on.
        const bool on = count > 0 && sum / count >= 0.3;
        for (int m : members) {
            KitTrackPhase& r = out[size_t(sel[size_t(m)])];
            if (r.light <= 0) r.sectionCount = 0;
            r.allPassOn = on && r.sectionCount > 0;
        }
    }
    for (int i = 0; i < n; ++i)
        if (component[size_t(i)] == -1) out[size_t(sel[size_t(i)])].status = 1;
    if (progress) progress->exchange(1.0f);
    return out;
}

// x and y must be separate buffers, since the interpolation reads up to 15 samples behind the
// output position. phaseOn and status are not consulted here; needsPhaseCache tests them.
void KitPhase::apply(const float* x, float* y, int64_t count, const KitTrackPhase& r, double rate) {
    if (count <= 0) return;
    const double sign = r.invert ? -1.0 : 1.0;
    double a = double(r.advance);
    if (!std::isfinite(a) || a < 0) a = 0;
    if (a >= double(count)) {
        std::fill(y, y + count, 0.0f);
        return;
    }
    const int64_t whole = int64_t(std::floor(a));
    const double frac = a - double(whole);
    // A nearly whole advance is copied without interpolation, with silence after the last input
    // sample.
    if (frac < 1e-4) {
        for (int64_t i = 0; i < count; ++i) y[i] = whole + i < count ? float(x[whole + i] * sign) : 0.0f;
    } else {
        double hd[32], sum = 0;
        for (int k = 0; k < 32; ++k) {
            // 32-tap sinc under a Blackman window, centred on the fractional read position. For an
            // advance of 10.25, tap 15 reads x[j + 10] at distance -0.25 and tap 16 reads x[j +
            // 11] at 0.75.
            const double t = (k - 15) - frac;
            const double s = std::fabs(t) < 1e-9 ? 1.0 : std::sin(M_PI * t) / (M_PI * t);
            const double u = (t + 16) / 32;
            hd[k] = double(float(s * (0.42 - 0.5 * std::cos(2 * M_PI * u) + 0.08 * std::cos(4 * M_PI * u))));
            sum += s * (0.42 - 0.5 * std::cos(2 * M_PI * u) + 0.08 * std::cos(4 * M_PI * u));
        }
        float h[32];
        // Dividing by the sum gives the filter a gain of exactly one at DC, up to rounding,
        // whatever the fraction.
        for (int k = 0; k < 32; ++k) h[k] = float(hd[k] / sum);
        for (int64_t j = 0; j < count; ++j) {
            double acc = 0;
            for (int k = 0; k < 32; ++k) {
                const int64_t i = whole + j + k - 15;
                if (i >= 0 && i < count) acc += double(h[k]) * double(x[i]);
            }
            y[j] = float(float(acc) * sign);
        }
    }
    if (!r.allPassOn) return;
    const int32_t sections = std::clamp(r.sectionCount, 0, 4);
    for (int32_t s = 0; s < sections; ++s) {
        double f = r.sections[s].frequency, q = r.sections[s].q;
        if (!std::isfinite(f)) f = 1000;
        if (!std::isfinite(q)) q = 0.7;
        // Keeps the frequency between 10 Hz and just under half the rate, 23520 Hz at 48 kHz, so
        // that sin(w) stays positive and the filter stable.
        f = f < 10 ? 10.0 : std::min(f, 0.49 * rate);
        const double w = 2 * M_PI * f / rate;
        const double alpha = std::sin(w) / (2 * std::max(q, 0.1));
        // The numerator is the denominator in reverse order, so the section changes phase but not
        // level at each frequency.
        const double b0 = (1 - alpha) / (1 + alpha), b1 = -2 * std::cos(w) / (1 + alpha), b2 = 1;
        const double a1 = b1, a2 = b0;
        // Each section starts from silence and filters the output of the one before it.
        double z1 = 0, z2 = 0;
        for (int64_t i = 0; i < count; ++i) {
            const double in = y[i];
            const double o = b0 * in + z1;
            z1 = b1 * in - a1 * o + z2;
            z2 = b2 * in - a2 * o;
            y[i] = float(o);
        }
    }
}

}  // namespace skarn
