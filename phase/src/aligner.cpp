/*
 * Measures the delay and polarity between every two tracks from windows of audio, then turns those
 * pair results into one correction per track. Start must come first because it sizes the spectra,
 * the pair estimators and the attack matcher; SetRoles may follow, and AddWindow then feeds all
 * three with each window. Solve only reads that state: it links pairs that measured well, joins
 * them into clusters, picks a reference in each and places the other members against it. Every
 * delay is positive when the second track of a pair is later, and Reversed restores that rule when
 * a pair is read backwards.
 */
#include "phase/aligner.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace phase {

// Drops all earlier measurements. There is one estimator per unordered pair, so 16 tracks need 16
// * 15 / 2 = 120.
void Aligner::Start(int n, double r) {
    n = std::clamp(n, 0, 16);
    tracks = n;
    rate = r;
    spectra.assign(size_t(n), Spectrum{});
    estimators.clear();
    for (int p = 0; p < n * (n - 1) / 2; ++p) {
        auto e = std::make_unique<Estimator>();
        e->Clear(rate);
        estimators.push_back(std::move(e));
    }
    windows = 0;
    match.Start(n, rate, kWindow, 4096);
}

// Call after Start, which creates the matcher's track states. A vector that is too short leaves
// the remaining tracks without bleed check and with source 0.
void Aligner::SetRoles(const std::vector<int32_t>& kind, const std::vector<int32_t>& drumSource) {
    for (int i = 0; i < tracks; ++i) {
        match.states[size_t(i)].bleedCheck = size_t(i) < kind.size() && kind[size_t(i)] == 1;
        match.states[size_t(i)].source = size_t(i) < drumSource.size() ? drumSource[size_t(i)] : 0;
    }
}

// x holds one pointer per track, each to 8192 samples or null. A null track gets rms 0, the mark
// of a missing window, since its bins still hold the previous spectrum.
void Aligner::AddWindow(const float* const* x, int64_t pos) {
    match.AddWindow(x, pos);
    for (int i = 0; i < tracks; ++i) {
        if (x[i]) maker.Make(x[i], spectra[size_t(i)]);
        else spectra[size_t(i)].rms = 0;
    }
    for (int i = 0; i < tracks; ++i)
        for (int j = i + 1; j < tracks; ++j) estimators[size_t(PairIndex(i, j))]->AddSpectra(spectra[size_t(i)], spectra[size_t(j)]);
    ++windows;
}

// Delay of j against i, where i must be below j because only those pairs have an estimator. The
// spectral result stands when it is clear enough; otherwise the attacks are tried, and the
// spectral result, even an invalid one, is the fallback. eventsAllowed admits attack matches of
// the weaker class.
Result Aligner::Measure(int i, int j, double maxMs, const std::vector<int32_t>& kind, bool eventsAllowed) const {
    const Result R = estimators[size_t(PairIndex(i, j))]->Solve(maxMs);
    // Kinds count only when the vector covers all tracks; a short one is treated as kind 0
    // throughout.
    const bool covered = kind.size() >= size_t(tracks);
    const int ki = covered ? kind[size_t(i)] : 0, kj = covered ? kind[size_t(j)] : 0;
    const bool closeFar = ki == 1 && (kj == 2 || kj == 3);
    const bool farClose = kj == 1 && (ki == 2 || ki == 3);
    // A pair of kind 1 with kind 2 or 3 goes on to the attacks even when its spectra agree well.
    if (R.valid && R.ratio >= 2 && !closeFar && !farClose && R.coherence >= 0.3f) return R;
    const EventMatch::Estimate p = match.Solve(i, j, maxMs);
    // Templates of j found in i give the delay of i against j, so the sign is turned to match p.
    EventMatch::Estimate q = match.Solve(j, i, maxMs);
    q.delay = -q.delay;
    EventMatch::Estimate chosen;
    // With a kind 1 track in such a pair, only templates cut from that track are used, whatever
    // the other direction scored.
    if (closeFar) chosen = p;
    else if (farClose) chosen = q;
    else {
        // Correlation times share ranks the two directions, a failed one counting 0; a tie keeps
        // p.
        const double sp = p.ok ? double(p.correlation) * p.share : 0.0;
        const double sq = q.ok ? double(q.correlation) * q.share : 0.0;
        chosen = sq > sp ? q : p;
    }
    if (!chosen.ok) return R;
    const double f = chosen.correlation, g = chosen.share;
    // Correlation 0.7 with share 0.5 gives 0.35, strong from 8 used attacks on. With share 0.4 it
    // gives 0.28, which passes only as weak, with 20 used attacks and the caller's permission.
    const bool strong = f * g >= 0.3 && chosen.used >= 8;
    const bool weak = f * g >= 0.12 && eventsAllowed && g >= 0.4 && chosen.used >= 20;
    if (!strong && !weak) return R;
    Result e;
    e.valid = true;
    e.events = true;
    e.delay = chosen.delay;
    e.flip = chosen.flip;
    // Puts the share on the ratio scale: 0.5 becomes 3. The reference score in Solve undoes this
    // with (ratio - 1) * 0.25.
    e.ratio = float(1.0 + 4.0 * g);
    e.coherence = float(f);
    e.seconds = R.seconds;
    e.grade = (strong && chosen.used >= 20 && f * g >= 0.45 && R.seconds >= 20) ? 2 : 1;
    return e;
}

// The same measurement seen from the other track: delay and band phases change sign and the band
// powers swap, while polarity, ratio and coherence hold in both directions.
Result Reversed(const Result& r) {
    Result o = r;
    o.delay = -r.delay;
    for (int k = 0; k < kBands; ++k) {
        o.bandPhase[k] = -r.bandPhase[k];
        o.bandPowerA[k] = r.bandPowerB[k];
        o.bandPowerB[k] = r.bandPowerA[k];
    }
    return o;
}

// Measures a pair in either order and, unlike the result table in Solve, lets weak attack matches
// through. It solves the pair again on each call, so it costs more than a table lookup.
Result Aligner::Directed(int a, int b, double maxMs, const std::vector<int32_t>& kind) const {
    if (a < b) return Measure(a, b, maxMs, kind, true);
    return Reversed(Measure(b, a, maxMs, kind, true));
}

namespace {

struct Link {
    int i = 0, j = 0;
    Result result;
    double weight = 0;
};

}  // namespace

// Builds links, clusters, a reference per cluster and the placements, in that order, as each step
// reads the one before. Tracks without a link keep the default TrackAlign, and with fewer than two
// tracks all do.
AlignOutcome Aligner::Solve(const AlignOptions& o, const AlignHints& hints) const {
    const int n = tracks;
    AlignOutcome out;
    out.tracks.assign(size_t(std::max(n, 0)), TrackAlign{});
    if (n < 2) return out;
    const size_t N = size_t(n);
    auto covers = [&](const std::vector<int32_t>& v) { return v.size() >= size_t(n); };
    // Without a full hint vector every pair may join; with one, both tracks need the same value
    // and it must not be negative.
    auto eligibleOk = [&](int a, int b) {
        if (!covers(hints.eligible)) return true;
        return hints.eligible[size_t(a)] == hints.eligible[size_t(b)] && hints.eligible[size_t(a)] >= 0;
    };
    std::vector<Result> results(size_t(n * n));
    auto res = [&](int i, int j) -> Result& { return results[size_t(i * n + j)]; };
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            // Weak attack matches are kept out here, so they can never create a link or join two
            // clusters.
            const Result R = Measure(i, j, o.maxMs, hints.kind, false);
            res(i, j) = R;
            res(j, i) = Reversed(R);
            out.seconds = std::max(out.seconds, R.seconds);
        }
    // Attack results pass without the thresholds here, whereas a link must meet them whatever its
    // source.
    auto accepted = [&](const Result& R, int a, int b) {
        if (!R.valid || !eligibleOk(a, b)) return false;
        return R.events || (R.ratio >= o.minRatio && R.coherence >= o.minCoherence && R.seconds >= o.minSeconds);
    };
    std::vector<Link> links;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            // The ratio is capped at 10 so that one very sharp peak can't outweigh poor coherence:
            // ratio 25 at coherence 0.5 weighs 5, not 12.5.
            const Result& R = res(i, j);
            if (eligibleOk(i, j) && R.valid && R.ratio >= o.minRatio && R.coherence >= o.minCoherence &&
                R.seconds >= o.minSeconds)
                links.push_back({i, j, R, std::min(double(R.ratio), 10.0) * R.coherence});
        }
    // Strongest first, so the trees below are built from the best links; the stable sort keeps
    // equal weights in pair order and the result repeatable.
    std::stable_sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.weight > b.weight; });

    std::vector<int> parent(N);
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int x) {
        while (parent[size_t(x)] != x) {
            parent[size_t(x)] = parent[size_t(parent[size_t(x)])];
            x = parent[size_t(x)];
        }
        return x;
    };
    std::vector<std::vector<std::pair<int, int>>> adj(N);  // (neighbour, link index)
    // Builds a maximum spanning forest. A link inside an existing tree would close a loop and is
    // left out of adj, but it stays in links for the counts and scores.
    for (size_t l = 0; l < links.size(); ++l) {
        const int ri = find(links[l].i), rj = find(links[l].j);
        if (ri == rj) continue;
        parent[size_t(ri)] = rj;
        adj[size_t(links[l].i)].push_back({links[l].j, int(l)});
        adj[size_t(links[l].j)].push_back({links[l].i, int(l)});
    }

    std::vector<double> delay(N, 0.0), weightSum(N, 0.0);
    std::vector<int> sign(N, 1), cluster(N, -1), grade(N, 2), nlinks(N, 0);
    std::vector<float> coherence(N, 0.0f);
    // Values reached over link L from u.
    auto across = [&](const Link& L, int u, double du, int su, double& dv, int& sv) {
        // Link delays run from i to j: with u at 10 and a link delay of 3, the neighbour lands at
        // 13 when u is i and at 7 when u is j.
        dv = u == L.i ? du + L.result.delay : du - L.result.delay;
        sv = L.result.flip ? -su : su;
    };
    int clusters = 0;
    for (int j = 0; j < n; ++j) {
        if (cluster[size_t(j)] != -1 || adj[size_t(j)].empty()) continue;
        const int c = clusters++;
        cluster[size_t(j)] = c;
        // Walks the tree from its lowest track, which sits at delay 0 with sign 1; these values
        // are provisional until the reference is known.
        std::vector<int> stack{j};
        while (!stack.empty()) {
            const int u = stack.back();
            stack.pop_back();
            for (auto [v, li] : adj[size_t(u)]) {
                if (cluster[size_t(v)] != -1) continue;
                const Link& L = links[size_t(li)];
                cluster[size_t(v)] = c;
                across(L, u, delay[size_t(u)], sign[size_t(u)], delay[size_t(v)], sign[size_t(v)]);
                coherence[size_t(v)] = L.result.coherence;
                grade[size_t(v)] = L.result.grade;
                // Coherence 0 means not set yet, so the starting track takes over the values of
                // its first link.
                if (coherence[size_t(u)] == 0) {
                    coherence[size_t(u)] = L.result.coherence;
                    grade[size_t(u)] = L.result.grade;
                }
                stack.push_back(v);
            }
        }
    }
    out.clusters = clusters;
    // Counts every link, including those the trees left out, since agreement with many tracks is
    // what marks a good reference.
    for (const Link& L : links) {
        ++nlinks[size_t(L.i)];
        ++nlinks[size_t(L.j)];
        weightSum[size_t(L.i)] += L.weight;
        weightSum[size_t(L.j)] += L.weight;
    }

    for (int c = 0; c < clusters; ++c) {
        std::vector<int> members;
        for (int t = 0; t < n; ++t)
            if (cluster[size_t(t)] == c) members.push_back(t);
        std::vector<double> scoreCache(N, -1e30);
        std::vector<bool> scored(N, false);
        // Rates r as reference: the coherence of its direct measurements, plus or minus half the
        // coherence of each link between two tracks it reached, depending on whether the three
        // delays and signs agree. Cached because each call measures the whole cluster.
        auto score = [&](int r) {
            if (scored[size_t(r)]) return scoreCache[size_t(r)];
            double s = 0;
            std::vector<Result> D(N);
            std::vector<bool> marked(N, false);
            for (int b : members) {
                if (b == r) continue;
                D[size_t(b)] = Directed(r, b, o.maxMs, hints.kind);
                const Result& d = D[size_t(b)];
                if (!d.valid) continue;
                if (d.events) {
                    s += std::min((double(d.ratio) - 1.0) * 0.25, 1.0) * d.coherence;
                    marked[size_t(b)] = true;
                } else if (d.ratio >= o.minRatio && d.coherence >= o.minCoherence) {
                    s += d.coherence;
                    marked[size_t(b)] = true;
                }
            }
            for (const Link& L : links) {
                if (!marked[size_t(L.i)] || !marked[size_t(L.j)] || L.i == r || L.j == r) continue;
                const Result &Di = D[size_t(L.i)], &Dj = D[size_t(L.j)];
                // The tolerance is 0.25 ms, 12 samples at 48 kHz. With delays from r of 10 and 25,
                // a link delay of 14 is off by 1 and agrees.
                if (std::fabs((double(Dj.delay) - Di.delay) - L.result.delay) <= 12.0 * rate / 48000.0)
                    s += (L.result.flip == (Di.flip != Dj.flip) ? 0.5 : -0.5) * L.result.coherence;
                else
                    s -= 0.5 * L.result.coherence;
            }
            scored[size_t(r)] = true;
            scoreCache[size_t(r)] = s;
            return s;
        };
        const bool kindAll = covers(hints.kind);
        int ref = members[0];
        // A kind 2 track beats any other kind, and two of them compete by score. Otherwise more
        // links win, then more than 5 % extra weight, and within 5 % the earlier track.
        for (int m : members) {
            if (m == ref) continue;
            const bool mo = kindAll && hints.kind[size_t(m)] == 2, ro = kindAll && hints.kind[size_t(ref)] == 2;
            if (kindAll && mo != ro) {
                if (mo) ref = m;
            } else if (mo && ro) {
                if (score(m) > score(ref)) ref = m;
            } else {
                if (nlinks[size_t(m)] > nlinks[size_t(ref)]) ref = m;
                else if (nlinks[size_t(m)] == nlinks[size_t(ref)]) {
                    if (weightSum[size_t(m)] > 1.05 * weightSum[size_t(ref)] ||
                        (std::fabs(weightSum[size_t(m)] - weightSum[size_t(ref)]) <= 0.05 * weightSum[size_t(ref)] &&
                         delay[size_t(m)] < delay[size_t(ref)]))
                        ref = m;
                }
            }
        }
        // The caller's choice overrides all of this, but only in the cluster that contains it.
        if (hints.fixedReference >= 0 && hints.fixedReference < n && cluster[size_t(hints.fixedReference)] == c)
            ref = hints.fixedReference;

        // Placement from the reference.
        std::vector<double> pd = delay;
        std::vector<int> ps = sign;
        std::vector<bool> visited(N, false), direct(N, false);
        visited[size_t(ref)] = true;
        std::vector<int> stack{ref};
        // Neighbours of the reference use their link. Tracks further away are measured against the
        // reference directly where that is accepted, because delay errors add up along a chain of
        // links.
        while (!stack.empty()) {
            const int u = stack.back();
            stack.pop_back();
            for (auto [v, li] : adj[size_t(u)]) {
                if (visited[size_t(v)]) continue;
                visited[size_t(v)] = true;
                const Link& L = links[size_t(li)];
                if (u == ref) {
                    across(L, u, pd[size_t(u)], ps[size_t(u)], pd[size_t(v)], ps[size_t(v)]);
                    direct[size_t(v)] = true;
                } else {
                    const Result D = Directed(ref, v, o.maxMs, hints.kind);
                    if (accepted(D, ref, v)) {
                        pd[size_t(v)] = pd[size_t(ref)] + D.delay;
                        ps[size_t(v)] = D.flip ? -ps[size_t(ref)] : ps[size_t(ref)];
                        coherence[size_t(v)] = D.coherence;
                        grade[size_t(v)] = D.grade;
                        direct[size_t(v)] = true;
                    } else {
                        across(L, u, pd[size_t(u)], ps[size_t(u)], pd[size_t(v)], ps[size_t(v)]);
                    }
                }
                stack.push_back(v);
            }
        }
        const bool pairAll = covers(hints.pair);
        // Members not placed directly may still be measured against a directly placed track of the
        // reference's pair. The first accepted one in track order wins, and the grade can't exceed
        // that of the track it leans on.
        if (pairAll && hints.pair[size_t(ref)] > 0) {
            const int pr = hints.pair[size_t(ref)];
            for (int m : members) {
                if (m == ref || direct[size_t(m)] || hints.pair[size_t(m)] == pr) continue;
                for (int p : members) {
                    if (p == ref || hints.pair[size_t(p)] != pr || !direct[size_t(p)]) continue;
                    const Result D = Directed(p, m, o.maxMs, hints.kind);
                    if (!accepted(D, p, m)) continue;
                    pd[size_t(m)] = pd[size_t(p)] + D.delay;
                    ps[size_t(m)] = D.flip ? -ps[size_t(p)] : ps[size_t(p)];
                    coherence[size_t(m)] = D.coherence;
                    grade[size_t(m)] = std::min(D.grade, grade[size_t(p)]);
                    direct[size_t(m)] = true;
                    break;
                }
            }
        }
        if (covers(hints.drumSource)) {
            // What is left hangs on its strongest link to a directly placed track of the same
            // drum. direct stays false here, so no later member builds on such a placement.
            for (int m : members) {
                const int drum = hints.drumSource[size_t(m)];
                if (m == ref || direct[size_t(m)] || drum <= 0) continue;
                const Link* best = nullptr;
                int other = -1;
                for (const Link& L : links) {
                    int oth = L.i == m ? L.j : (L.j == m ? L.i : -1);
                    if (oth < 0 || !direct[size_t(oth)] || hints.drumSource[size_t(oth)] != drum) continue;
                    if (!best || L.weight > best->weight) {
                        best = &L;
                        other = oth;
                    }
                }
                if (!best) continue;
                across(*best, other, pd[size_t(other)], ps[size_t(other)], pd[size_t(m)], ps[size_t(m)]);
                coherence[size_t(m)] = best->result.coherence;
                grade[size_t(m)] = std::min(best->result.grade, grade[size_t(other)]);
            }
        }
        for (int m : members) {
            delay[size_t(m)] = pd[size_t(m)];
            sign[size_t(m)] = ps[size_t(m)];
        }
        if (pairAll) {
            // Tracks of a pair must move together, so all take the delay and sign of one: the
            // reference if it belongs to the pair, else the member with the most links.
            for (int t : members) {
                const int pn = hints.pair[size_t(t)];
                if (pn <= 0) continue;
                int rep = -1;
                if (hints.pair[size_t(ref)] == pn) rep = ref;
                else
                    for (int m : members)
                        if (hints.pair[size_t(m)] == pn && (rep < 0 || nlinks[size_t(m)] > nlinks[size_t(rep)])) rep = m;
                delay[size_t(t)] = delay[size_t(rep)];
                sign[size_t(t)] = sign[size_t(rep)];
            }
        }
        // lead is how much later than the reference the latest member is, never below 0. The
        // weakest grade in the cluster becomes the grade of all.
        double lead = 0;
        int g = 2;
        for (int m : members) {
            lead = std::max(lead, delay[size_t(m)] - delay[size_t(ref)]);
            g = std::min(g, grade[size_t(m)]);
        }
        std::vector<Spectral> fits(N);
        std::vector<bool> fitted(N, false);
        double gainSum = 0;
        int fitCount = 0;
        if (o.final) {
            for (int t : members) {
                if (t == ref) continue;
                if (pairAll && hints.pair[size_t(ref)] > 0 && hints.pair[size_t(t)] == hints.pair[size_t(ref)]) continue;
                // Band phases are residuals at the pair's own delay and sign, so they are fitted
                // only when these match the final placement, the delay within half a sample.
                const Result& R = res(ref, t);
                if (!R.valid || R.events || R.grade <= 0) continue;
                if (std::fabs(double(R.delay) - (delay[size_t(t)] - delay[size_t(ref)])) > 0.5) continue;
                if (R.flip != (sign[size_t(t)] != sign[size_t(ref)])) continue;
                fits[size_t(t)] = FitAllPass(R, rate, members.size() == 2);
                fitted[size_t(t)] = true;
                gainSum += fits[size_t(t)].gainDb;
                ++fitCount;
            }
        }
        for (int t : members) {
            TrackAlign& a = out.tracks[size_t(t)];
            a.cluster = c;
            a.reference = t == ref;
            a.offset = float(delay[size_t(t)] - delay[size_t(ref)]);
            a.coherence = coherence[size_t(t)];
            a.grade = g;
            a.links = nlinks[size_t(t)];
            a.enabled = g > 0;
            // Everyone waits for the latest track: offsets 0, 30 and -12 give lead 30 and delays
            // 30, 0 and 42.
            a.delay = float(std::max(lead - double(a.offset), 0.0));
            a.flip = sign[size_t(t)] != sign[size_t(ref)];
            // One decision for the whole cluster, taken on the average gain of its fits; without a
            // fit it is off.
            a.spectral = fitCount > 0 && o.minGainDb <= gainSum / fitCount;
            std::vector<AllPass> take;
            // Sections of kind 0 go to the fitted track and those of kind 1 to the reference. The
            // reference takes them only in a cluster of two, as with more members its filter would
            // alter its phase against the others too.
            if (t != ref) {
                if (fitted[size_t(t)])
                    for (const AllPass& s : fits[size_t(t)].sections)
                        if (s.kind == 0) take.push_back(s);
            } else if (members.size() == 2) {
                const int other = members[0] == ref ? members[1] : members[0];
                if (fitted[size_t(other)])
                    for (const AllPass& s : fits[size_t(other)].sections)
                        if (s.kind == 1) take.push_back(s);
            }
            a.count = 0;
            // Sections beyond the fourth are dropped, in the order the fit gave them.
            for (const AllPass& s : take) {
                if (a.count >= 4) break;
                a.sections[a.count] = {s.freq, s.q, 0};
                ++a.count;
            }
        }
    }
    return out;
}

}  // namespace phase
