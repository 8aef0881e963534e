// The Audio Unit component inventory over temporary component folders: declared components,
// tags, bundle signatures, unreadable bundles, folder depth, and the presence test.
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pc/au_inventory.h"

namespace fs = std::filesystem;

namespace {
// Owns one fresh directory for the length of a scope. Keep it as an uncopied local: each copy's
// destructor would remove the same tree.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp replaces the six X characters inside this string, so the template must be a
        // writable std::string and not a literal. It returns a pointer into that string, which
        // `path` copies before `tmpl` ends.
        std::string tmpl = (std::filesystem::temp_directory_path() / "vantor-au-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// Missing parent folders are created first, so a case can name a deep path in one call. The stream
// is a temporary: it is flushed and closed at the end of the statement, before a scan can read the
// file.
void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // Binary mode and the string's own length keep the zero bytes of the binary property list used
    // below.
    std::ofstream(p, std::ios::binary) << text;
}

// The body goes in unescaped, so callers pass ready key and value elements for the top-level
// dictionary.
std::string Plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}
// Builds one entry of an AudioComponents array. `tags` is appended raw inside the dictionary, so
// it must be a complete key with its value, or empty for an entry without tags.
std::string Component(const char* type, const char* sub, const char* manu, const std::string& tags = "") {
    return "<dict><key>type</key><string>" + std::string(type) + "</string><key>subtype</key><string>" + sub +
           "</string><key>manufacturer</key><string>" + manu + "</string>" + tags + "</dict>";
}
// The parameter type takes four characters plus the terminator, so a literal of another length
// does not compile. The first character becomes the top byte: "aufx" gives 0x61756678. The casts
// to uint8_t keep a character above 0x7F from spreading its sign bits over the others.
constexpr std::uint32_t Code(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}
}  // namespace

TEST(AuInventory, FourCharacterCodesAreFourMacRomanBytes) {
    // Code 0 stands for text that is not four Mac Roman characters. Length is judged after
    // conversion: the "Ok" case has five UTF-8 bytes but four characters, giving 4f 6b 8e 21.
    // Literals are split after a hex escape because the escape would otherwise swallow the
    // following a, b and c as hex digits.
    struct Case {
        const char* text;
        std::uint32_t code;
    } cases[] = {
        {"aufx", 0x61756678}, {"appl", 0x6170706c}, {"????", 0x3f3f3f3f}, {"abc", 0},
        {"abcde", 0},          {"Ok\xc3\xa9!", 0x4f6b8e21},  // é is one byte (0x8E) in Mac Roman
        {"\xe2\x82\xac" "abc", 0xdb616263},                  // € is 0xDB in Mac Roman
        {"\xe4\xb8\xad" "abc", 0},                           // no CJK in Mac Roman
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(FourCharCodeFromText(c.text), c.code) << c.text;
}

TEST(AuInventory, ComponentFoldersAreReadOneLevelDeep) {
    TempDir dir;
    const fs::path root = dir.path / "Components";
    // The integer between the two strings must be dropped, leaving "Dynamics|Compressor" with no
    // gap.
    const std::string tags =
        "<key>tags</key><array><string>Dynamics</string><integer>3</integer><string>Compressor</string></array>";
    // The stray string between the two dictionaries must be skipped without losing the entry after
    // it.
    Write(root / "Squash.component/Contents/Info.plist",
          Plist("<key>AudioComponents</key><array>" + Component("aufx", "Sqsh", "Acme", tags) + "<string>x</string>" +
                Component("aumf", "Dly1", "Acme") + "</array>"));
    // One folder below the root is still read, and the bundle extension matches in capitals too.
    Write(root / "Sub/Deep.COMPONENT/Contents/Info.plist",
          Plist("<key>AudioComponents</key><array>" + Component("aufx", "Deep", "Acme") + "</array>"));
    // Two folders below the root is too deep. The comparison of the whole id set further down
    // proves that Too2 was left out.
    Write(root / "Sub/Sub2/Too.component/Contents/Info.plist",
          Plist("<key>AudioComponents</key><array>" + Component("aufx", "Too2", "Acme") + "</array>"));
    // With no component list, the bundle's signature is recorded instead, and that is enough for
    // the scan not to count it as unreadable.
    Write(root / "Old.component/Contents/Info.plist", Plist("<key>CFBundleSignature</key><string>Olds</string>"));
    // A binary property list reads like an XML one.
    {
        plist_t dict = plist_new_dict();
        plist_t arr = plist_new_array();
        plist_t entry = plist_new_dict();
        plist_dict_set_item(entry, "type", plist_new_string("aufx"));
        plist_dict_set_item(entry, "subtype", plist_new_string("Bin1"));
        plist_dict_set_item(entry, "manufacturer", plist_new_string("Bnry"));
        // Appending and setting hand the node over to its container, so freeing `dict` at the end
        // releases the whole tree. Freeing `entry` or `arr` as well would be a double free.
        plist_array_append_item(arr, entry);
        plist_dict_set_item(dict, "AudioComponents", arr);
        char* bin = nullptr;
        uint32_t len = 0;
        plist_to_bin(dict, &bin, &len);
        // The length must be passed, because a binary list contains zero bytes that would cut a
        // plain C string short.
        Write(root / "Binary.component/Contents/Info.plist", std::string(bin, len));
        free(bin);
        plist_free(dict);
    }
    const pc::DiskComponents inv = pc::ScanDisk({root.string()});
    EXPECT_EQ(inv.ids, (std::set<std::string>{pc::AuId(Code("aufx"), Code("Sqsh"), Code("Acme")),
                                              pc::AuId(Code("aumf"), Code("Dly1"), Code("Acme")),
                                              pc::AuId(Code("aufx"), Code("Deep"), Code("Acme")),
                                              pc::AuId(Code("aufx"), Code("Bin1"), Code("Bnry"))}));
    EXPECT_EQ(inv.tags.at(pc::AuId(Code("aufx"), Code("Sqsh"), Code("Acme"))), "Dynamics|Compressor");
    // A component declared without tags gets no map entry at all, rather than an empty text.
    EXPECT_EQ(inv.tags.count(pc::AuId(Code("aumf"), Code("Dly1"), Code("Acme"))), 0u);
    EXPECT_EQ(inv.signatures, (std::set<std::uint32_t>{Code("Olds")}));
    EXPECT_FALSE(inv.unreadable);
}

// An installed component must not be reported missing because its bundle could not be understood.
// Each case therefore expects the `unreadable` flag, and IsPresent answering true for a maker that
// no bundle names.
TEST(AuInventory, BundlesWithoutAUsableInventoryMakeEveryComponentPresent) {
    struct Case {
        const char* what;
        std::string plist;  // empty: a plain file named like a bundle
        bool fifo = false;
    } cases[] = {
        {"signature ????", Plist("<key>CFBundleSignature</key><string>?\?\?\?</string>")},
        {"no signature", Plist("<key>CFBundleName</key><string>x</string>")},
        {"empty component list", Plist("<key>AudioComponents</key><array/>")},
        {"not a property list", "garbage"},
        {"a plain file", ""},
        {"a pipe named Info.plist", "", true},
    };
    for (const Case& c : cases) {
        // A new folder for each case, since a bundle left from an earlier one would set
        // `unreadable` by itself.
        TempDir dir;
        const fs::path bundle = dir.path / "X.component";
        // Tested before the empty text, because the pipe case has an empty `plist` too. Opening a
        // pipe for reading normally blocks until a writer appears, so a scan that simply opened it
        // would hang here.
        if (c.fifo) {
            fs::create_directories(bundle / "Contents");
            ASSERT_EQ(::mkfifo((bundle / "Contents/Info.plist").c_str(), 0600), 0);
        } else if (c.plist.empty()) {
            Write(bundle, "plain");
        } else {
            Write(bundle / "Contents/Info.plist", c.plist);
        }
        const pc::DiskComponents inv = pc::ScanDisk({dir.path.string()});
        EXPECT_TRUE(inv.unreadable) << c.what;
        pc::AudioComponentDescription d;
        d.componentType = Code("aufx");
        // "Nobo" occurs in none of the property lists, so neither a declared id nor a signature
        // can explain the answer.
        d.componentManufacturer = Code("Nobo");
        EXPECT_TRUE(pc::IsPresent(d, inv)) << c.what;
    }
}

TEST(AuInventory, PresenceFollowsTheOrderOfItsTests) {
    // `unreadable` has to stay false here, or the two absent cases would count as present.
    pc::DiskComponents inv;
    inv.ids.insert(pc::AuId(Code("aufx"), Code("Sqsh"), Code("Acme")));
    inv.signatures.insert(Code("Olds"));
    // Acme is known only through one declared id, which does not cover its other subtypes. Olds is
    // known as a signature, which covers its units whatever their type and subtype. Apple's code
    // and flag 4 are enough without any entry on disk.
    struct Case {
        const char* what;
        std::uint32_t type, sub, manu, flags;
        bool present;
    } cases[] = {
        {"declared on disk", Code("aufx"), Code("Sqsh"), Code("Acme"), 0, true},
        {"another subtype of the maker", Code("aufx"), Code("Othr"), Code("Acme"), 0, false},
        {"Apple's", Code("aufx"), Code("Othr"), Code("appl"), 0, true},
        {"a version-3 unit", Code("aufx"), Code("Othr"), Code("Gone"), 4, true},
        {"a bundle signature", Code("aumf"), Code("Any1"), Code("Olds"), 0, true},
        {"gone", Code("aufx"), Code("Othr"), Code("Gone"), 0, false},
    };
    for (const Case& c : cases) {
        pc::AudioComponentDescription d{c.type, c.sub, c.manu, c.flags, 0};
        EXPECT_EQ(pc::IsPresent(d, inv), c.present) << c.what;
    }
    EXPECT_TRUE(pc::ScanDisk().ids.empty());  // Linux has no component folders
}
