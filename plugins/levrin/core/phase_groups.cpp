/*
 * Works out which slots of a session belong together with a given slot, and returns them with a
 * label and the reference member first. GroupOf tries the drum rule, which looks at role numbers
 * alone, and falls back to the ids SameSource gives for names and roles. Everything is read from
 * the registry during the call and nothing is cached. An empty member list means no group.
 */
#include "phase_groups.h"

#include <algorithm>

#include "presets.h"
#include "registry.h"

namespace levrin {

namespace {

bool Usable(SessionRegistry& r, int i) {
    return r.slots[i].inUse.load() && i != r.masterIndex.load() && !r.slots[i].isMaster.load();
}

int RoleOf(SessionRegistry& r, int i) { return r.slots[i].role.load(std::memory_order_relaxed); }

// Raises only a to z at the start or after a space, so "lead vox" becomes "Lead Vox"; other bytes
// pass unchanged.
std::string TitleCase(std::string s) {
    bool start = true;
    for (char& c : s) {
        if (start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        start = c == ' ';
    }
    return s;
}

}  // namespace

bool IsNeverGrouped(int role) { return role == 7 || role == 9 || role == 20 || Presets::isBusRole(role); }

bool IsCloseName(std::string_view name) {
    static const char* const close[] = {"di", "d.i", "direct", "direkt", "line", "in",
                                        "top", "oben", "close", "near", "nah", "inside"};
    // Whole words are compared, so "in" does not match a word that merely contains it.
    for (const std::string& w : SourceMatcher::words(SourceMatcher::normalise(name)))
        for (const char* c : close)
            if (w == c) return true;
    return false;
}

PhaseGroup DrumGroupOf(SessionRegistry& r, int slot) {
    PhaseGroup g;
    if (slot < 0 || slot >= SessionRegistry::kSlots) return g;
    const int own = RoleOf(r, slot);
    if (!((own >= 2 && own <= 6) || (own >= 39 && own <= 42))) return g;
    std::vector<int32_t> closeList, overheads;
    for (int i : r.activeSlots()) {
        if (!Usable(r, i)) continue;
        const int role = RoleOf(r, i);
        if (role < 0 || role > 42 || IsNeverGrouped(role)) continue;
        if ((role >= 2 && role <= 5) || (role >= 39 && role <= 42)) closeList.push_back(i);
        else if (role == 6) overheads.push_back(i);
    }
    // Two overheads alone are enough, but close drums without an overhead return empty, which
    // sends GroupOf on to name matching.
    if (overheads.empty() || overheads.size() + closeList.size() < 2) return g;
    g.drums = true;
    g.label = "Drums";
    g.members = overheads;
    g.members.insert(g.members.end(), closeList.begin(), closeList.end());
    g.optional.assign(g.members.size(), 0);
    // The flags run parallel to members. Two overheads and three close slots give 0, 1, 0, 0, 0:
    // only overheads after the first are optional.
    for (size_t k = 1; k < overheads.size(); ++k) g.optional[k] = 1;
    return g;
}

PhaseGroup GroupOf(SessionRegistry& r, int slot) {
    PhaseGroup g;
    if (slot < 0 || slot >= SessionRegistry::kSlots || !Usable(r, slot) || IsNeverGrouped(RoleOf(r, slot))) return g;
    PhaseGroup drums = DrumGroupOf(r, slot);
    if (!drums.members.empty()) return drums;
    // index, roles and names grow in step, so one position describes the same slot in all three
    // and in ids.
    std::vector<int> index, roles;
    std::vector<std::string> names;
    for (int i : r.activeSlots()) {
        if (!Usable(r, i) || IsNeverGrouped(RoleOf(r, i))) continue;
        index.push_back(i);
        names.push_back(r.getName(i));
        roles.push_back(RoleOf(r, i));
    }
    const std::vector<int> ids = SameSource::ids(names, roles);
    const auto own = std::find(index.begin(), index.end(), slot);
    // The registry is read again after the check at the top, so the slot may no longer be in the
    // list.
    if (own == index.end()) return g;
    const int id = ids[static_cast<size_t>(own - index.begin())];
    if (id == 0) return g;
    std::vector<size_t> members;
    for (size_t k = 0; k < index.size(); ++k)
        if (ids[k] == id) members.push_back(k);
    if (members.size() < 2) return g;
    // The reference is the first member with role 37, 39 or 41, else the first with a close name,
    // else simply the first.
    size_t ref = members[0];
    bool found = false;
    for (size_t k : members)
        if (roles[k] == 37 || roles[k] == 39 || roles[k] == 41) {
            ref = k;
            found = true;
            break;
        }
    if (!found)
        for (size_t k : members)
            if (IsCloseName(names[k])) {
                ref = k;
                break;
            }
    g.members.push_back(index[ref]);
    for (size_t k : members)
        if (k != ref) g.members.push_back(index[k]);
    g.label = TitleCase(SameSource::keyOf(names[ref]).key);
    const int rr = roles[ref];
    // These roles override the label taken from the name, whichever of the pair the reference has.
    if (rr == 37 || rr == 38) g.label = "Bass";
    if (rr == 39 || rr == 40) g.label = "Kick";
    if (rr == 41 || rr == 42) g.label = "Snare";
    if (g.label.empty()) g.label = names[ref];
    return g;
}

}  // namespace levrin
