#pragma once
// A document made with the scripted ARA host in-process, with hits placed by hand so that
// the view model's answers can be worked out exactly.
#include <cmath>
#include <memory>
#include <vector>

#include "../../ara/tests/document_fixture.h"
#include "skarn/ui/layout.h"
#include "skarn/viewmodel.h"

namespace skarn::testvm {

constexpr double kRate = 48000;

inline std::vector<std::vector<float>> tone(double seconds, float amplitude = 0.3f) {
    std::vector<float> v(size_t(seconds * kRate));
    for (size_t i = 0; i < v.size(); ++i) v[i] = amplitude * float(std::sin(double(i) * 0.05));
    return {v};
}

inline Hit hitAt(double seconds, float peakDb, bool bleed = false) {
    Hit h;
    h.position = int64_t(std::llround(seconds * kRate));
    h.peakDb = peakDb;
    h.rmsDb = peakDb - 3;
    h.bleed = bleed;
    return h;
}

struct Kit {
    testdoc::Doc doc;
    std::vector<int> tracks;
    ViewModel vm;

    // Snare Top and Snare Bottom (group B), Kick In (group A), Bass (no group).
    explicit Kit(double seconds = 10) {
        ui::layout::SetSize(1280, 760);
        tracks = doc.add({{"Snare Top", tone(seconds)}, {"Kick In", tone(seconds)}, {"Snare Bottom", tone(seconds)},
                          {"Bass", tone(seconds)}});
        doc.settle();
        vm.controller = &doc.dc();
        vm.source = source(0);
    }
    SkarnAudioSource* source(int i) const { return doc.source(tracks[size_t(i)]); }
    Group* snare() const { return source(0)->group; }
    void setHits(std::vector<Hit> hits) {
        Group* g = snare();
        {
            std::lock_guard<std::mutex> lock(g->mutex);
            g->hits = std::move(hits);
        }
        doc.dc().rebuildGroup(g, false);
        doc.dc().modelVersion.fetch_add(1);
    }
    void refresh() { vm.refresh(); }
};

}  // namespace skarn::testvm
