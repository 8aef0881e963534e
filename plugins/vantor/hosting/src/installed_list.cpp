// The installed list: file entries with their metadata and category, finished by the scan rules.
#include <utility>

#include "pc/bundle_info.h"
#include "pc/scan_rules.h"
#include "pc/scanner.h"
#ifdef VANTOR_AUDIO_UNIT
#include <cstring>

#include "pc/au_inventory.h"
#endif

namespace pc {

// Builds one list from VST3, CLAP and, where compiled in, Audio Unit entries.
std::vector<PluginRef> ListInstalledPlugins() {
    std::vector<PluginRef> found;
    for (const auto& list : {Vst3ListFiles(), ClapListFiles()}) {
        // Taken by value because the elements of a braced list are const. The copy is filled in,
        // then moved out.
        for (PluginRef r : list) {
            std::string sub;
            FillFileInfo(r, sub);
            r.category = Categorize(sub, r.name);
            found.push_back(std::move(r));
        }
    }
#ifdef VANTOR_AUDIO_UNIT
    // Audio Units arrive with their category already set.
    for (PluginRef& r : AuListPlugins()) found.push_back(std::move(r));
#endif
    return FinishInstalledList(std::move(found));
}

}  // namespace pc

#ifdef VANTOR_AUDIO_UNIT
namespace pc {

std::vector<PluginRef> AuListPlugins() {
    // Read once before the loops, so each component is checked against the same inventory.
    const DiskComponents inventory = ScanDisk();
    std::vector<PluginRef> out;
    for (const OSType type : {kAudioUnitType_Effect, kAudioUnitType_MusicEffect}) {
        AudioComponentDescription want;
        want.componentType = type;
        for (AudioComponent c = AudioComponentFindNext(nullptr, &want); c; c = AudioComponentFindNext(c, &want)) {
            AudioComponentDescription d;
            // Registered components that the disk inventory does not confirm are left out.
            if (AudioComponentGetDescription(c, &d) != noErr || !IsPresent(d, inventory)) continue;
            char name[512];
            // Ends the buffer when the name cannot be read, so the search below has a valid
            // string.
            if (AudioComponentCopyName(c, name, sizeof name) != noErr) name[0] = 0;
            PluginRef r;
            r.format = kAudioUnit;
            r.id = AuId(d.componentType, d.componentSubType, d.componentManufacturer);
            // Splits at the first ": ", so "Maker: Echo: Two" gives vendor "Maker" and name "Echo:
            // Two". Without one, the vendor stays empty.
            const char* colon = std::strstr(name, ": ");
            if (colon) {
                r.vendor.assign(name, std::size_t(colon - name));
                r.name = colon + 2;
            } else {
                r.name = name;
            }
            // Looked up by the id built above. Without tags the name is all Categorize has to go
            // on.
            const auto tags = inventory.tags.find(r.id);
            r.category = Categorize(tags == inventory.tags.end() ? std::string() : tags->second, r.name);
            out.push_back(std::move(r));
        }
    }
    return out;
}

}  // namespace pc
#endif
