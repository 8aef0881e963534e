/*
 * Finds a plug-in's vendor and VST3 sub-categories in the metadata files of its bundle.
 * FillFileInfo drives the rest: it reads the module info, jumps to a section marker and lets the
 * JSON finders search forward from there, then turns to the property list's bundle identifier if
 * there is still no vendor. The helpers report failure as an empty string, so the steps chain
 * without checks between them: a missing property list gives an empty identifier, and that gives
 * an empty vendor.
 */
#include "pc/bundle_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "lower.h"

namespace pc {

namespace {
// Keys must be lower case and hold the whole label, because VendorFromBundleId lower-cases the
// label and compares for equality.
const std::vector<std::pair<std::string, std::string>>& Known() {
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"fabfilter", "FabFilter"},
        {"wavesaudio", "Waves"},
        {"waves", "Waves"},
        {"izotope", "iZotope"},
        {"soundtoys", "Soundtoys"},
        {"uaudio", "Universal Audio"},
        {"plugin-alliance", "Plugin Alliance"},
        {"pluginalliance", "Plugin Alliance"},
        {"brainworx", "Brainworx"},
        {"native-instruments", "Native Instruments"},
        {"nativeinstruments", "Native Instruments"},
        {"steinberg", "Steinberg"},
        {"xferrecords", "Xfer Records"},
        {"valhalladsp", "Valhalla DSP"},
        {"softube", "Softube"},
        {"slatedigital", "Slate Digital"},
        {"tokyodawn", "Tokyo Dawn Labs"},
        {"acustica", "Acustica Audio"},
        {"acusticaudio", "Acustica Audio"},
        {"apogee", "Apogee"},
        {"antares", "Antares"},
        {"arturia", "Arturia"},
        {"eventide", "Eventide"},
        {"kilohearts", "Kilohearts"},
        {"melda", "MeldaProduction"},
        {"meldaproduction", "MeldaProduction"},
        {"sonnox", "Sonnox"},
        {"sonible", "sonible"},
        {"oeksound", "oeksound"},
        {kOwnBundleLabel, "Kelvane Audio"},
    };
    return table;
}
}  // namespace

std::string ReadFile(const std::string& path, std::size_t limit) {
    // Non-blocking open and a regular-file check: a FIFO named like a metadata file must not
    // hold the caller until something writes to it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    // The check uses the open descriptor, not the path, so it describes the very file that is read
    // below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    // The file's own size bounds the buffer: a small file never costs the whole limit.
    const std::size_t want = std::min<std::size_t>(limit, std::size_t(st.st_size));
    std::string out(want, '\0');
    std::size_t got = 0;
    // read may deliver less than asked, so it is repeated until the buffer is full. It also stops
    // at an error or at an early end, as when the file shrinks after fstat; the resize below then
    // cuts off the unread zero bytes.
    while (got < want) {
        const ssize_t r = ::read(fd, out.data() + got, want - got);
        if (r <= 0) break;
        got += std::size_t(r);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

std::string JsonString(const std::string& text, const std::string& key, std::size_t start, std::size_t* found) {
    // Both quotes are part of the search text, so looking for Vendor does not stop at "Vendor
    // Name".
    const std::string needle = "\"" + key + "\"";
    const std::size_t at = text.find(needle, start);
    if (at == std::string::npos) return {};
    // The search starts behind the key's closing quote, so a colon within the key itself is not
    // taken for the separator.
    const std::size_t colon = text.find(':', at + needle.size());
    if (colon == std::string::npos) return {};
    std::size_t i = colon + 1;
    while (i < text.size() && (text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == ' ')) ++i;
    // Only the first match of the key is considered: if its value is a number, an object or an
    // array, the answer is empty.
    if (i >= text.size() || text[i] != '"') return {};
    // Written only on success; on the empty returns above, the caller's value stays as it was.
    if (found) *found = i;
    std::string value;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
        // The backslash is dropped and the character behind it kept as it stands, so an escaped
        // quote does not end the value: A\"B gives A"B.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i];
    }
    return value;
}

// Each quote toggles between inside and outside a string, and the closing one appends the
// collected text. ["Fx", "EQ"] gives Fx|EQ; the comma and blank lie outside the quotes and are
// skipped.
std::string JsonStringList(const std::string& text, const std::string& key, std::size_t start) {
    const std::size_t at = text.find("\"" + key + "\"", start);
    if (at == std::string::npos) return {};
    const std::size_t open = text.find('[', at);
    if (open == std::string::npos) return {};
    const std::size_t close = text.find(']', open);
    if (close == std::string::npos) return {};
    std::string answer, current;
    bool inside = false;
    for (std::size_t i = open + 1; i < close; ++i) {
        if (text[i] == '"') {
            if (inside) {
                if (!answer.empty()) answer += '|';
                answer += current;
                current.clear();
            }
            inside = !inside;
        } else if (inside) {
            current += text[i];
        }
    }
    return answer;
}

std::string PlistString(const std::string& text, const std::string& key) {
    const std::size_t at = text.find("<key>" + key + "</key>");
    if (at == std::string::npos) return {};
    const std::size_t open = text.find("<string>", at);
    if (open == std::string::npos) return {};
    const std::size_t close = text.find("</string>", open);
    if (close == std::string::npos) return {};
    // 8 is the length of "<string>", so the result starts right behind the opening tag and ends
    // before the closing one.
    return text.substr(open + 8, close - open - 8);
}

// Takes the text between the first and second dot, or up to the end when there is no second:
// com.acme.eq and com.acme both give Acme. An identifier without a dot gives an empty result.
std::string VendorFromBundleId(const std::string& identifier) {
    const std::size_t dot = identifier.find('.');
    if (dot == std::string::npos) return {};
    const std::size_t end = identifier.find('.', dot + 1);
    std::string label = identifier.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
    const std::string lower = Lower(label);
    for (const auto& [known, vendor] : Known())
        if (lower == known) return vendor;
    if (lower == "apple") return "Apple";
    // The empty label, as in "com..x", must leave here because the next line writes to label[0].
    if (lower == "yourcompany" || label.empty()) return {};
    // toupper is undefined for negative values, hence the cast for bytes above 127. The other
    // letters keep the case they had in the identifier.
    label[0] = char(std::toupper(static_cast<unsigned char>(label[0])));
    return label;
}

// subCategories is written only when the effect class marker is found, so otherwise it keeps what
// the caller passed in.
void FillFileInfo(PluginRef& ref, std::string& subCategories) {
    if (ref.format == kVst3) {
        const std::string text = ReadFile(ref.path + "/Contents/Resources/moduleinfo.json", kModuleInfoLimit);
        if (!text.empty()) {
            const std::size_t factory = text.find("\"Factory Info\"");
            // The factory's vendor takes precedence; the one found from the effect class onwards
            // is used only if this leaves the field empty.
            if (factory != std::string::npos) ref.vendor = JsonString(text, "Vendor", factory);
            const std::size_t effect = text.find("\"Audio Module Class\"");
            if (effect != std::string::npos) {
                subCategories = JsonStringList(text, "Sub Categories", effect);
                const std::string v = JsonString(text, "Vendor", effect);
                if (ref.vendor.empty()) ref.vendor = v;
            }
        }
    }
    // Reached for every format, and skipped when the reference already has a vendor.
    if (ref.vendor.empty()) {
        const std::string plist = ReadFile(ref.path + "/Contents/Info.plist", kPlistLimit);
        ref.vendor = VendorFromBundleId(PlistString(plist, "CFBundleIdentifier"));
    }
}

}  // namespace pc
