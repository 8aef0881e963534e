/*
 * Finds sharp onsets in several tracks and measures how much earlier or later each one appears in
 * the other tracks. AddWindow feeds overlapping windows through Detect and into a ring per track,
 * then passes each onset to Measure once enough audio has arrived after it. Measure correlates a
 * short template around the onset with the other tracks and stores hits per ordered pair of
 * tracks. Solve turns the hits of one pair into a single delay and polarity. Start must come
 * first, as it sizes the buffers.
 */
#include "phase/event_match.h"

#include <algorithm>
#include <cmath>

namespace phase {

namespace {
int32_t PowerOfTwoAtLeast(int64_t n) {
    int32_t p = 1;
    while (p < n) p *= 2;
    return p;
}
}  // namespace

void EventMatch::Start(int n, double r, int w, int h) {
    tracks = std::max(0, n);
    rate = r;
    window = w;
    hop = h;
    // At 48000 Hz: pre 240, templateLen 2160, maxLag 960, edge 48, segmentLen 4080 and fftSize
    // 4096. The segment is the template with maxLag spare samples on both sides, so shifting the
    // template across it never runs past its end and the circular correlation does not wrap.
    pre = int32_t(std::lround(0.005 * rate));
    templateLen = pre + int32_t(std::lround(0.04 * rate));
    maxLag = int32_t(std::lround(0.02 * rate));
    edge = int32_t(std::lround(0.001 * rate));
    segmentLen = templateLen + 2 * maxLag;
    fftSize = PowerOfTwoAtLeast(segmentLen);
    // A power of two, because ring positions are wrapped with a mask.
    ringSize = PowerOfTwoAtLeast(2 * int64_t(segmentLen + window));
    fft.Init(fftSize);
    states.assign(size_t(tracks), TrackState{});
    for (TrackState& s : states) s.ring.assign(size_t(ringSize), 0.0f);
    hits.assign(size_t(tracks) * size_t(tracks), {});
    specT_.assign(size_t(fftSize), {});
    specS_.assign(size_t(fftSize), {});
    template_.assign(size_t(templateLen), 0.0f);
    segment_.assign(size_t(segmentLen), 0.0f);
    energy_.assign(size_t(segmentLen) + 1, 0.0);
    ncc_.assign(size_t(2 * maxLag) + 1, 0.0);
    position = 0;
    reset = true;
}

// Follows a 40 Hz high-passed signal with a 1 ms and a 50 ms envelope. An onset starts where the
// fast one exceeds three times the slow one, an absolute floor and a tenth of the track's peak so
// far. Filter state carries over between calls, so samples before first must already have been
// processed.
void EventMatch::Detect(TrackState& s, const float* x, int64_t p0, int first) {
    const double c = std::exp(-2.0 * M_PI * 40.0 / rate);
    const double gf = std::exp(-1.0 / (0.001 * rate)), gs = std::exp(-1.0 / (0.05 * rate));
    const int64_t refractory = int64_t(0.06 * rate), growth = int64_t(0.01 * rate);
    for (int j = first; j < window; ++j) {
        const int64_t p = p0 + j;
        s.hp = c * (s.hp + double(x[j]) - s.previous);
        s.previous = x[j];
        s.fast = gf * s.fast + (1.0 - gf) * std::fabs(s.hp);
        s.slow = gs * s.slow + (1.0 - gs) * std::fabs(s.hp);
        s.peak = std::max(s.peak, s.fast);
        // For 10 ms after an onset its strength follows the rising envelope. Both copies are
        // updated, since pending is what gets measured and history is what other tracks are
        // compared with.
        if (p <= s.peakUntil) {
            if (!s.pending.empty()) s.pending.back().strength = std::max(s.pending.back().strength, float(s.fast));
            if (!s.history.empty()) s.history.back().strength = std::max(s.history.back().strength, float(s.fast));
        }
        const bool cond = s.fast > 1e-4 && s.fast > 3.0 * s.slow && s.fast > 0.1 * s.peak;
        if (cond && !s.inOnset && p - s.lastOnset > refractory) {
            s.pending.push_back({p, float(s.fast)});
            s.history.push_back({p, float(s.fast)});
            s.lastOnset = p;
            s.peakUntil = p + growth;
            ++s.onsetCount;
        }
        // Updated even when the refractory time blocked an onset, so the condition must drop and
        // rise again before a new one can count.
        s.inOnset = cond;
    }
}

void EventMatch::AddWindow(const float* const* x, int64_t pos) {
    // A negative pos means the window follows on from the last one. Any other position than the
    // expected one breaks the run: waiting onsets and ring contents are dropped, but hits already
    // measured stay.
    if (pos < 0) {
        pos = position;
    } else {
        if (!reset && pos != position) {
            for (TrackState& s : states) {
                s.pending.clear();
                s.history.clear();
                s.active = false;
                s.ringEnd = -1;
            }
            reset = true;
        }
        position = pos;
    }
    // Consecutive windows overlap, so only the last hop samples are new. A track that was inactive
    // takes the whole window.
    const int fresh = reset ? 0 : window - hop;
    for (int i = 0; i < tracks; ++i) {
        TrackState& s = states[size_t(i)];
        if (!x[i]) {
            s.pending.clear();
            s.history.clear();
            s.active = false;
            s.ringEnd = -1;
            continue;
        }
        const int first = s.active ? fresh : 0;
        Detect(s, x[i], pos, first);
        for (int j = first; j < window; ++j) s.ring[size_t((pos + j) & (ringSize - 1))] = x[i][j];
        if (!s.active) s.ringStart = pos;
        s.ringEnd = pos + window;
        s.active = true;
    }
    // A second loop, because crosstalk checks and Measure read other tracks, whose rings and
    // histories must already include this window.
    const int64_t near = int64_t(0.01 * rate);
    for (int i = 0; i < tracks; ++i) {
        TrackState& s = states[size_t(i)];
        if (!s.active) continue;
        std::vector<Onset> keep;
        for (const Onset& on : s.pending) {
            const int64_t a = on.position - pre - maxLag;
            // The segment would begin before the run, or in a part of the ring that is about to be
            // overwritten, so the onset is dropped.
            if (a < s.ringStart || a < s.ringEnd - ringSize + window) continue;
            // The end of the segment has not arrived yet, so the onset waits for a later window.
            if (a + segmentLen > s.ringEnd) {
                keep.push_back(on);
                continue;
            }
            bool crosstalk = false;
            if (s.bleedCheck && s.peak > 0) {
                // Strengths are compared relative to each track's own peak. An onset at 0.2 of its
                // peak gives rel = 0.25, so another track's onset at 0.4 of its peak within 10 ms
                // marks it as crosstalk. Tracks with the same positive source are not compared.
                const double rel = double(on.strength) / s.peak * 1.25;
                for (int l = 0; l < tracks && !crosstalk; ++l) {
                    if (l == i) continue;
                    const TrackState& o = states[size_t(l)];
                    if (!o.bleedCheck || !(o.peak > 0)) continue;
                    if (s.source > 0 && o.source == s.source) continue;
                    for (const Onset& h : o.history)
                        if (std::llabs(h.position - on.position) <= near && double(h.strength) / o.peak > rel) {
                            crosstalk = true;
                            break;
                        }
                }
            }
            if (!crosstalk) Measure(i, a, on.strength);
        }
        s.pending = std::move(keep);
    }
    // History outlasts the onsets still waiting in pending, which need it for the crosstalk check.
    const int64_t oldest = pos - window - segmentLen;
    for (TrackState& s : states)
        s.history.erase(std::remove_if(s.history.begin(), s.history.end(),
                                       [&](const Onset& o) { return o.position < oldest; }),
                        s.history.end());
    position = pos + hop;
    reset = false;
}

// Here a is the start of the segment, so the template starts at a + maxLag, which is pre samples
// before the onset. Hits go to the list for row i, column t.
void EventMatch::Measure(int i, int64_t a, float strength) {
    const TrackState& s = states[size_t(i)];
    const double rel = s.peak > 0 ? std::min(double(strength) / s.peak, 1.0) : 0.0;
    double E = 0;
    for (int m = 0; m < templateLen; ++m) {
        template_[size_t(m)] = RingAt(s, a + maxLag + m);
        E += double(template_[size_t(m)]) * double(template_[size_t(m)]);
    }
    if (E < 1e-12) return;
    std::fill(specT_.begin(), specT_.end(), Complexf{});
    for (int m = 0; m < templateLen; ++m) specT_[size_t(m)].re = template_[size_t(m)];
    fft.Forward(specT_.data());
    const double sqrtE = std::sqrt(E);
    for (int t = 0; t < tracks; ++t) {
        if (t == i) continue;
        const TrackState& o = states[size_t(t)];
        std::vector<Hit>& list = hits[size_t(i * tracks + t)];
        if (!o.active || a < o.ringStart || o.ringEnd < a + segmentLen || a < o.ringEnd - ringSize ||
            list.size() >= 4000)
            continue;
        energy_[0] = 0;
        std::fill(specS_.begin(), specS_.end(), Complexf{});
        for (int m = 0; m < segmentLen; ++m) {
            segment_[size_t(m)] = RingAt(o, a + m);
            // Running sums give the energy under the template at any offset by one subtraction.
            energy_[size_t(m) + 1] = energy_[size_t(m)] + double(segment_[size_t(m)]) * double(segment_[size_t(m)]);
            specS_[size_t(m)].re = segment_[size_t(m)];
        }
        fft.Forward(specS_.data());
        for (int k = 0; k < fftSize; ++k) {
            const Complexf T = specT_[size_t(k)], S = specS_[size_t(k)];
            // conj(T) * S
            specS_[size_t(k)] = {T.re * S.re + T.im * S.im, T.re * S.im - T.im * S.re};
        }
        fft.Inverse(specS_.data());
        const int nLag = 2 * maxLag;
        double u = -1;
        int m = 0;
        for (int B = 0; B <= nLag; ++B) {
            const double Es = std::max(energy_[size_t(B + templateLen)] - energy_[size_t(B)], 0.0);
            const double root = std::sqrt(Es);
            // Normalised to about -1..1, which relies on Fft::Inverse dividing by the size.
            // Near-silent slices score 0 instead of dividing by almost nothing.
            ncc_[size_t(B)] = root > 1e-9 ? double(specS_[size_t(B)].re) / (root * sqrtE) : 0.0;
            if (std::fabs(ncc_[size_t(B)]) > u) {
                u = std::fabs(ncc_[size_t(B)]);
                m = B;
            }
        }
        // A maximum near either end of the range may belong to a peak outside it, so it is not
        // used.
        if (!(edge < m && m < nLag - edge) || u < 0.05) continue;
        const double yl = std::fabs(ncc_[size_t(m - 1)]), yr = std::fabs(ncc_[size_t(m + 1)]);
        const double d = yl - 2.0 * u + yr;
        const double frac = d != 0 ? std::clamp(0.5 * (yl - yr) / d, -0.5, 0.5) : 0.0;
        // Offset maxLag means no delay: at 48000 Hz, m = 1000 gives lag 40, so track t is later
        // than track i. The weight favours clear, strong onsets: u = 0.8 and rel = 0.5 give 0.16.
        list.push_back({float(m - maxLag + frac), ncc_[size_t(m)] < 0 ? -1.0f : 1.0f, float(std::min(u, 1.0)),
                        float(u * u * rel * rel)});
    }
}

// Finds the most popular lag in a smoothed histogram, then averages the hits around it, so stray
// hits do not pull the delay. On an early return ok is not set, though total and used may be.
EventMatch::Estimate EventMatch::Solve(int row, int col, double maxMs) const {
    Estimate e;
    if (row < 0 || col < 0 || row >= tracks || col >= tracks) return e;
    const std::vector<Hit>& list = hits[size_t(row * tracks + col)];
    e.total = int32_t(list.size());
    if (row == col || list.size() < 8) return e;
    const double L = std::min(maxMs * 0.001 * rate, double(maxLag - 1));
    const double g = 2.0 * rate / 48000.0, sigma = 6.0 * rate / 48000.0;
    const int count = int(2.0 * L / g);
    if (count < 0) return e;
    std::vector<double> h(size_t(count) + 1, 0.0);
    for (const Hit& hit : list) {
        const double y = (double(hit.lag) + L) / g;
        const double bf = std::floor(y);
        const double f = y - bf;
        const long b = long(bf);
        // Each hit is shared between its two nearest bins. At 48000 Hz with L = 959, lag 40 gives
        // y = 499.5, so bins 499 and 500 get half the weight each.
        if (b >= 0 && b <= count) h[size_t(b)] += (1.0 - f) * hit.weight;
        if (b >= -1 && b < count) h[size_t(b + 1)] += f * hit.weight;
    }
    const int K = int(std::ceil(3.0 * sigma / g));
    double bestH = -1;
    int mode = 0;
    for (int b = 0; b <= count; ++b) {
        double H = 0;
        for (int k = -K; k <= K; ++k)
            if (b + k >= 0 && b + k <= count) H += std::exp(-0.5 * std::pow(k * g / sigma, 2)) * h[size_t(b + k)];
        if (H > bestH) {
            bestH = H;
            mode = b;
        }
    }
    const double m = mode * g - L;
    if (std::fabs(m) > L - edge) return e;
    int used = 0;
    double sw = 0, swl = 0, sws = 0, swc = 0, swAll = 0;
    for (const Hit& hit : list) {
        swAll += hit.weight;
        // Averages the original lags within 2 sigma, 12 samples at 48000 Hz, so the result is
        // finer than the histogram bins.
        if (std::fabs(double(hit.lag) - m) <= 2.0 * sigma) {
            ++used;
            sw += hit.weight;
            swl += double(hit.weight) * hit.lag;
            sws += double(hit.weight) * hit.sign;
            swc += double(hit.weight) * hit.correlation;
        }
    }
    e.used = used;
    if (used < 4 || sw <= 0 || swAll <= 0) return e;
    e.ok = true;
    e.delay = float(swl / sw);
    // A weighted vote: the polarity with more total weight wins.
    e.flip = sws < 0;
    e.correlation = float(swc / sw);
    e.share = float(sw / swAll);
    return e;
}

}  // namespace phase
