/*
 * Fills a bus with invented tracks and canned results, so the panel has something to show without
 * a host session. Each table row stands for one track: the given instance itself plays "Kick Out"
 * and has its result posted as an outcome, while the other rows take slots of their own and have
 * name and result written there. One Idle call follows, and then the mode may add a running job's
 * live view or select the drum kit.
 */
#include "demo.h"

#include <algorithm>
#include <string>

namespace cohera {

namespace {
// A cluster of -1 means the track belongs to none. The spectral field sets the track's switch on
// the bus, whereas the result's own spectral flag follows from sections being above 0.
struct DemoTrack {
    const char* name;
    int cluster;
    float offset;
    bool flip, reference;
    int grade, sections;
    bool spectral;
    int liveGrade;
};

const DemoTrack kTracks[16] = {
    {"Kick In", 0, -118, false, false, 2, 1, true, 2},      {"Kick Out", 0, -96, true, false, 2, 2, true, 2},
    {"Snare Top", 0, -98.5f, false, false, 2, 1, true, 2},  {"Snare Bottom", 0, -95, true, false, 2, 0, true, 1},
    {"Tom 1", 0, -104, false, false, 2, 1, false, 1},       {"Floor Tom", 0, -110, false, false, 2, 0, true, 0},
    {"HH", 0, -87, false, false, 2, 1, true, 2},            {"OH L", 0, 0, false, true, 2, 0, true, 2},
    {"OH R", 0, 0, false, false, 2, 0, true, 2},            {"Room", 0, 41, false, false, 1, 2, true, 1},
    {"Bass DI", 1, 0, false, true, 2, 0, true, 2},          {"Bass Amp", 1, 40, false, false, 2, 1, true, 2},
    {"Gtr L Close", 2, 0, false, true, 1, 0, true, 1},      {"Gtr L Far", 2, 61.4f, false, false, 1, 0, true, 1},
    {"Lead Vox", -1, 0, false, false, 0, 0, true, 0},       {"Pad", -1, 0, false, false, 0, 0, true, 0},
};
// The largest offset of each cluster in kTracks; when an offset there grows past it, this must
// follow, or a delay turns negative.
const float kLatest[3] = {41.0f, 40.0f, 61.4f};
}  // namespace

void LoadDemoSession(phase::Instance& in, int n) {
    phase::Bus& bus = in.GetBus();
    bus.showSamples.store(n == 4);
    in.SetTrackName("Kick Out");
    const int m = n == 4 ? 3 : n;
    std::vector<phase::Bus::LiveGroup> live;
    for (const DemoTrack& t : kTracks) {
        phase::TrackInfo info;
        if (m != 0) {
            info.state = t.cluster >= 0 ? 1 : 2;
            info.cluster = t.cluster;
            info.groupSize = 0;
            info.reference = t.reference;
            info.flip = t.flip;
            info.offset = t.offset;
            // Holds each track back to the latest of its cluster: Kick In gets 41 + 118 = 159,
            // Room gets 0. The test also keeps -1 from indexing kLatest.
            info.delay = t.cluster >= 0 ? kLatest[t.cluster] - t.offset : 0.0f;
            info.grade = t.grade;
            info.sections = t.sections;
            info.spectral = t.sections > 0;
            info.outcomeId = 1;
        }
        int key = -1;
        if (std::string(t.name) == "Kick Out") {
            key = in.Slot();
            if (key >= 0) {
                phase::Bus::Outcome o;
                o.posted = true;
                o.settings.enabled = info.state == 1;
                o.settings.delay = info.delay;
                o.settings.flip = info.flip;
                o.settings.spectral = info.spectral;
                o.settings.count = std::min(info.sections, 4);
                // Fills four sections, at 120, 520, 920 and 1320, whatever count says.
                for (int k = 0; k < 4; ++k) o.settings.sections[k] = {120.0f + 400.0f * float(k), 0.7f, 0};
                o.info = info;
                std::lock_guard<std::mutex> lock(bus.mutex);
                bus.outcomes[key] = o;
            }
        } else {
            key = bus.Acquire();
            // With no slot left the track is dropped, from the live view too.
            if (key < 0) continue;
            {
                std::lock_guard<std::mutex> lock(bus.mutex);
                bus.names[key] = t.name;
                bus.infos[key] = info;
            }
            bus.slots[key].spectralOn.store(t.spectral);
            bus.slots[key].alignOn.store(!(m != 0 && std::string(t.name) == "Room"));
        }
        phase::Bus::LiveGroup g;
        g.key = std::to_string(key);
        g.grade = t.liveGrade;
        g.seconds = 16.0f;
        g.state = t.cluster >= 0 ? 2 : 1;
        live.push_back(g);
    }
    in.Idle();
    if (m == 2) {
        in.PressAlign();
        bus.secondsHeard.store(16.0f);
        std::lock_guard<std::mutex> lock(bus.mutex);
        bus.live = live;
    }
    if (m == 3)
        for (const auto& v : in.Session())
            if (v.aligned && v.label == "DRUM KIT") {
                in.SelectGroup(v.key);
                break;
            }
}

}  // namespace cohera
