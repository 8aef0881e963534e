/*
 * Builds the list of groups that describes the current session and manages which group is
 * selected. Session combines three sources from the Bus: track names, the stored infos of the last
 * alignment and the live grades of a running job. Clusters found by alignment come first, and
 * tracks outside them are grouped by name. The selection is only a key on the Bus, so it must be
 * matched against a fresh Session result each time.
 */
#include <algorithm>
#include <cmath>

#include "phase/instance.h"
#include "phase/names.h"

namespace phase {

std::vector<Instance::GroupView> Instance::Session() const {
    const std::vector<int> active = bus_.Active();
    std::vector<std::string> names;
    for (int s : active) {
        // Names follow the order of active, so index i refers to the same track in names, rows,
        // roles and the grouping's members.
        if (s == slot_ && !trackName_.empty()) {
            names.push_back(trackName_);
        } else {
            std::lock_guard<std::mutex> lock(bus_.mutex);
            names.push_back(bus_.names[s]);
        }
    }
    const names::Grouping grouping = names::GroupTracks(names);
    std::string selected;
    {
        std::lock_guard<std::mutex> lock(bus_.mutex);
        selected = bus_.selectedGroup;
    }
    std::vector<Bus::LiveGroup> live;
    const int owner = bus_.jobOwner.load();
    // Live grades are taken only while a valid instance owns the job, so entries left by a
    // vanished owner don't show.
    if (bus_.Valid(owner)) {
        std::lock_guard<std::mutex> lock(bus_.mutex);
        live = bus_.live;
    }
    std::vector<Row> rows;
    std::vector<int32_t> roles;
    for (size_t i = 0; i < active.size(); ++i) {
        const int s = active[i];
        Row r;
        r.slot = s;
        r.name = names[i];
        TrackInfo ti;
        if (s == slot_) {
            ti = info;
        } else {
            std::lock_guard<std::mutex> lock(bus_.mutex);
            ti = bus_.infos[s];
        }
        r.state = ti.state;
        r.cluster = ti.cluster;
        r.groupSize = ti.groupSize;
        r.reference = ti.reference;
        r.offset = ti.offset;
        r.delay = ti.delay;
        r.flip = ti.flip;
        r.grade = ti.grade;
        r.sections = ti.sections;
        r.spectral = ti.spectral;
        r.outcomeId = ti.outcomeId;
        r.own = s == slot_;
        const names::Source src = names::Guess(r.name);
        roles.push_back(src.role);
        if (src.role != names::None) {
            r.label = src.label;
            r.order = src.order;
        }
        r.spectralOn = bus_.slots[s].spectralOn.load();
        r.alignOn = bus_.slots[s].alignOn.load();
        const std::string key = std::to_string(s);
        for (const Bus::LiveGroup& g : live)
            if (g.key == key) {
                r.liveGrade = g.grade;
                break;
            }
        rows.push_back(std::move(r));
    }
    std::vector<GroupView> views;
    std::vector<bool> taken(rows.size(), false);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (taken[i] || rows[i].state != 1) continue;
        GroupView v;
        // Cluster numbers repeat between solves, so the outcome id is part of the key. Cluster 0
        // of outcome 300001 gives "align 300001 0".
        v.key = "align " + std::to_string(rows[i].outcomeId) + " " + std::to_string(rows[i].cluster);
        std::vector<int32_t> viewRoles;
        for (size_t j = i; j < rows.size(); ++j) {
            if (taken[j] || rows[j].state != 1 || rows[j].outcomeId != rows[i].outcomeId ||
                rows[j].cluster != rows[i].cluster)
                continue;
            taken[j] = true;
            v.rows.push_back(rows[j]);
            viewRoles.push_back(roles[j]);
        }
        // Counts each role once, so two kicks alone don't make a drum kit, but a kick and a snare
        // do. Roles 1 to 6 are those in SetRole's drum table.
        std::vector<int32_t> distinct = viewRoles;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        int drums = 0;
        for (int32_t r : distinct) drums += r >= 1 && r <= 6;
        // The reference leads, followed by the tracks closest to it in time. This must run before
        // the label and order are chosen, as both read the first row.
        std::stable_sort(v.rows.begin(), v.rows.end(), [](const Row& a, const Row& b) {
            if (a.reference != b.reference) return a.reference;
            return std::fabs(a.offset) < std::fabs(b.offset);
        });
        if (drums >= 2) {
            v.label = drums == int(distinct.size()) ? "DRUM KIT" : "BAND \xC2\xB7 ONE ROOM";
        } else if (distinct.size() == 1 && !v.rows[0].label.empty()) {
            // A cluster with one role takes its label. Mixed roles with fewer than two kinds of
            // drum get a number instead, where cluster 0 reads "GROUP 1".
            v.label = v.rows[0].label;
        } else {
            v.label = "GROUP " + std::to_string(rows[i].cluster + 1);
        }
        v.order = v.rows[0].order;
        v.selectable = v.named = v.aligned = true;
        views.push_back(std::move(v));
    }
    for (const names::Group& g : grouping.groups) {
        GroupView v;
        // Tracks already shown in an aligned view are skipped, and a name group with none left
        // disappears.
        for (int32_t m : g.members)
            if (!taken[size_t(m)]) v.rows.push_back(rows[size_t(m)]);
        if (v.rows.empty()) continue;
        v.key = g.key;
        v.label = g.label;
        v.order = g.order;
        v.named = g.named;
        v.selectable = g.usable;
        views.push_back(std::move(v));
    }
    const float heard = bus_.secondsHeard.load();
    for (GroupView& v : views) {
        v.selected = !selected.empty() && selected == v.key;
        // The weakest grade stands for the whole view, so grades 2 and 1 show 1. The start value 3
        // means nothing lower was found, and negative grades mean no live data. Single tracks get
        // no live grade.
        int least = 3;
        for (const Row& r : v.rows)
            if (r.liveGrade >= 0) least = std::min(least, r.liveGrade);
        if (least < 3 && v.rows.size() >= 2) {
            v.liveGrade = least;
            v.heardSeconds = heard;
        }
    }
    return views;
}

void Instance::SelectGroup(const std::string& key) {
    std::string current;
    {
        std::lock_guard<std::mutex> lock(bus_.mutex);
        current = bus_.selectedGroup;
    }
    std::lock_guard<std::mutex> lock(bus_.mutex);
    // Choosing the group that is already selected clears the selection.
    bus_.selectedGroup = current == key ? std::string() : key;
}

std::string Instance::SelectedLabel() const {
    std::string selected;
    {
        std::lock_guard<std::mutex> lock(bus_.mutex);
        selected = bus_.selectedGroup;
    }
    // Returns an empty label when nothing is selected or the key matches no current view. The lock
    // ends before Session, which locks the same mutex.
    if (selected.empty()) return {};
    for (const GroupView& v : Session())
        if (v.key == selected) return v.label;
    return {};
}

}  // namespace phase
