/*
 * Finds VST3 and CLAP plug-ins in two stages and hands the chosen one to its loader. The first
 * stage walks the search folders and makes an entry per file from its path alone, without loading
 * plug-in code. The second, ListClasses, opens the file of one entry and returns an entry with id,
 * name and vendor for each class it keeps. Results follow the order of the folders, sorted by name
 * within each, and a plug-in reached through two folders is listed twice.
 */
#include "pc/scanner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "pc/bundle_info.h"
#include "pc/clap_plugin.h"
#include "pc/scan_rules.h"
#include "pc/vst3_plugin.h"
#ifdef VANTOR_AUDIO_UNIT
#include "pc/au_plugin.h"
#endif

namespace pc {

namespace fs = std::filesystem;

namespace {

std::string Home() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

// An x86-64 ELF file that can be read: the first bytes say so.
bool IsX86_64Elf(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // Twenty bytes reach just past the machine field at offset 18; a shorter file fails the read
    // and is rejected.
    unsigned char h[20] = {};
    if (!f.read(reinterpret_cast<char*>(h), sizeof h)) return false;
    // Byte 4 is the class (2 for 64-bit), byte 5 the byte order (1 for little-endian) and bytes 18
    // and 19 the machine, low byte first: 0x3E, 0x00 gives 62, x86-64. The literal is split
    // because E is a hex digit and would join the \x7f escape.
    return std::memcmp(h, "\x7f" "ELF", 4) == 0 && h[4] == 2 && h[5] == 1 && (h[18] | h[19] << 8) == 62;
}

// A folder Foo.vst3 is judged by Foo.vst3/Contents/x86_64-linux/Foo.so, a plain file by its own
// header. A path that cannot be examined counts as a file and then fails to open.
bool IsListableVst3(const fs::path& p) {
    std::error_code ec;
    if (fs::is_directory(p, ec))
        return IsX86_64Elf((p / "Contents" / "x86_64-linux" / (p.stem().string() + ".so")).string());
    return IsX86_64Elf(p.string());
}

// An inode number is unique only within its device, so both are needed to recognise a folder
// reached under another path.
struct DirId {
    dev_t dev;
    ino_t ino;
    bool operator==(const DirId& o) const { return dev == o.dev && ino == o.ino; }
};

// Depth-first, names in byte order, packages not entered, links followed; `path` holds the
// folders being walked, so a link back to one of them is not entered again.
void WalkVst3(const fs::path& dir, std::vector<DirId>& path, std::vector<std::string>& out) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    const DirId id{st.st_dev, st.st_ino};
    // Only the ancestors of this folder are compared, which is enough to stop a loop. Two sibling
    // links to the same folder are both walked, and its plug-ins appear under both paths.
    if (std::find(path.begin(), path.end(), id) != path.end()) return;
    path.push_back(id);
    std::vector<fs::path> items;
    std::error_code ec;
    for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec))
        items.push_back(it->path());
    std::sort(items.begin(), items.end());
    for (const fs::path& item : items) {
        if (item.extension() == ".vst3") {
            if (IsListableVst3(item)) out.push_back(item.string());
            continue;
        }
        std::error_code e;
        if (fs::is_directory(item, e)) WalkVst3(item, path, out);
    }
    path.pop_back();
}

PluginRef FileEntry(int format, const std::string& path) {
    PluginRef r;
    r.format = format;
    r.path = path;
    r.name = fs::path(path).stem().string();
    return r;
}

}  // namespace

// Empty pieces are kept: "a::b" gives "a", "" and "b", and a variable set to nothing gives one
// empty entry. Both folder walks pass over an empty name; an unset variable gives no entries at
// all.
std::vector<std::string> SearchPath(const char* variable) {
    std::vector<std::string> folders;
    const char* env = std::getenv(variable);
    if (!env) return folders;
    const std::string text = env;
    size_t start = 0;
    while (true) {
        const size_t colon = text.find(':', start);
        folders.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return folders;
}

std::vector<std::string> Vst3Folders() {
    std::vector<std::string> folders = SearchPath("VST3_PATH");
    const std::string home = Home();
    if (!home.empty()) folders.push_back((fs::path(home) / ".vst3").string());
    folders.push_back("/usr/lib/vst3");
    folders.push_back("/usr/local/lib/vst3");
    std::error_code ec;
    // The link names the executable of the running process, so inside a host this is the host's
    // own folder. If it cannot be read, the entry is left out.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) folders.push_back((exe.parent_path() / "vst3").string());
    return folders;
}

std::vector<PluginRef> Vst3ListFiles(const std::vector<std::string>& folders) {
    std::vector<std::string> found;
    for (const std::string& f : folders) {
        std::vector<DirId> path;
        WalkVst3(f, path, found);
    }
    std::vector<PluginRef> out;
    for (const std::string& p : found) out.push_back(FileEntry(kVst3, p));
    return out;
}

std::vector<PluginRef> Vst3ListFiles() { return Vst3ListFiles(Vst3Folders()); }

std::vector<std::string> ClapFolders() {
    std::vector<std::string> folders = SearchPath("CLAP_PATH");
    folders.push_back("/usr/lib/clap");
    const std::string home = Home();
    if (!home.empty()) folders.push_back((fs::path(home) / ".clap").string());
    return folders;
}

std::vector<PluginRef> ClapListFiles(const std::vector<std::string>& folders) {
    std::vector<PluginRef> out;
    for (const std::string& folder : folders) {
        std::error_code ec;
        if (folder.empty() || !fs::is_directory(fs::status(folder, ec))) continue;
        std::vector<std::string> taken;
        // Unlike the VST3 walk, this iterator does not enter linked sub-folders, though a link
        // that itself ends in .clap is still listed. Nothing here looks inside the file, so one
        // that is no library shows up only when it is opened.
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".clap") taken.push_back(it->path().string());
        // A folder's own order is whatever the file system gives; byte order keeps runs alike.
        std::sort(taken.begin(), taken.end());
        for (const std::string& p : taken) out.push_back(FileEntry(kClap, p));
    }
    return out;
}

std::vector<PluginRef> ClapListFiles() { return ClapListFiles(ClapFolders()); }

std::vector<PluginRef> Vst3ListClasses(const std::string& path, std::string& error) {
    Vst3HostContext();
    std::vector<PluginRef> out;
    auto module = kv::vst::hosting::Module::create(path, error);
    if (!module) return out;
    for (const auto& c : module->getFactory().classInfos()) {
        if (c.category != kVstAudioEffectClass) continue;
        const std::string sub = c.subCategoriesString();
        // A class marked both Instrument and Fx stays, as does one marked with neither; only a
        // pure instrument is dropped.
        if (sub.find("Instrument") != std::string::npos && sub.find("Fx") == std::string::npos) continue;
        PluginRef r;
        r.format = kVst3;
        r.path = path;
        r.id = c.ID.toString();
        r.name = c.name;
        r.vendor = c.vendor;
        out.push_back(r);
    }
    return out;
}

std::vector<PluginRef> ClapListClasses(const std::string& path, std::string& error) {
    std::vector<PluginRef> out;
    auto lib = ClapLibrary::Open(path, error);
    if (!lib) return out;
    const auto* factory = static_cast<const clap_plugin_factory_t*>(lib->entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!factory) return out;
    for (uint32_t i = 0; i < factory->get_plugin_count(factory); ++i) {
        const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, i);
        if (!d) continue;
        bool instrument = false, effect = false;
        // The feature list ends with a null pointer, and the list pointer itself may be null.
        for (const char* const* f = d->features; f && *f; ++f) {
            instrument |= std::strcmp(*f, "instrument") == 0;
            effect |= std::strcmp(*f, "audio-effect") == 0;
        }
        if (instrument && !effect) continue;
        PluginRef r;
        r.format = kClap;
        r.path = path;
        // Assigning a null pointer to a string is undefined, so missing texts become empty ones.
        r.id = d->id ? d->id : "";
        r.name = d->name ? d->name : "";
        r.vendor = d->vendor ? d->vendor : "";
        out.push_back(r);
    }
    return out;
}

std::vector<PluginRef> ListClasses(const PluginRef& ref, std::string& error) {
    std::vector<PluginRef> out;
    if (ref.format == kAudioUnit)
        out.push_back(ref);
    else if (ref.format == kClap)
        out = ClapListClasses(ref.path, error);
    else if (ref.format == kVst3)
        out = Vst3ListClasses(ref.path, error);
    // The filter and the tidying run here, after the branches, so they apply alike to every
    // format, including an Audio Unit entry that is passed through unopened. An unknown format
    // arrives as an empty list with the error text untouched.
    out.erase(std::remove_if(out.begin(), out.end(), IsOwnPlugin), out.end());
    for (PluginRef& r : out) TidyKelvane(r);
    return out;
}

LoadResult LoadPlugin(const PluginRef& ref, double sampleRate, int maxBlock, int channels) {
    if (ref.format == kVst3) return Vst3Load(ref, sampleRate, maxBlock, channels);
    if (ref.format == kClap) return ClapLoad(ref, sampleRate, maxBlock, channels);
#ifdef VANTOR_AUDIO_UNIT
    if (ref.format == kAudioUnit) return AuLoad(ref, sampleRate, maxBlock, channels);
#endif
    return {nullptr, "Format not supported on this system"};
}

}  // namespace pc
