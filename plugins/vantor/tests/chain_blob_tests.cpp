// The chain blob: crafted blobs read record by record, and save, restore and save again
// through the engine with plug-ins made in the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fake_plugin.h"
#include "pc/chain_engine.h"

using pc::ChainEngine;
using pc::PluginRef;
using pc::SavedSlot;
using Bytes = std::vector<std::uint8_t>;

namespace {

// "fake:GAIN_DB" loads a FakePlugin; anything else fails with "no such plug-in".
pc::LoadResult FakeGainLoader(const PluginRef& ref, double rate, int block, int channels) {
    double gain = 0;
    // sscanf returns 1 only when the prefix matches and a number follows, so a path such as
    // "/nowhere/Gone.clap" takes the failure return below.
    if (std::sscanf(ref.path.c_str(), "fake:%lf", &gain) == 1) {
        auto p = std::make_shared<vantor_test::FakePlugin>(gain, 0);
        p->ref = ref;
        // The plug-in is prepared before it is handed over, so the engine receives one that
        // already knows its rate, block size and channel count.
        p->Prepare(rate, block, channels);
        return {p, {}};
    }
    return {nullptr, "no such plug-in"};
}

// Builds blobs word by word.
struct Blob {
    // Each method appends to or trims the bytes and returns the builder itself, so a case can be
    // written as one chain of calls in the order of the fields.
    Bytes b;
    Blob& u32(std::uint32_t v) {
        pc::PutU32(b, v);
        return *this;
    }
    // Strings and states share one layout: a 32-bit byte count, then the bytes without a
    // terminator.
    Blob& str(const std::string& s) {
        u32(std::uint32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Adds bytes with no count before them, for a magic typed as text or for rubbish after the
    // last record.
    Blob& raw(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // The header takes 12 bytes. The count is written as given and need not match the records that
    // follow, which the cases with too many or too few rely on.
    Blob& head(std::uint32_t count, std::uint32_t version = 1) { return u32(0x56504331u).u32(version).u32(count); }
    // A whole record: chain, slot, VST3, path, id, name, vendor, bypass, state.
    Blob& record(std::uint32_t chain, std::uint32_t slot, const std::string& path, std::uint32_t bypass = 0,
                 const std::string& state = "st") {
        return u32(chain).u32(slot).u32(0).str(path).str("id").str("Name").str("Vendor").u32(bypass).str(state);
    }
    // Takes bytes off the end to make a truncated blob; n must not exceed the current size, as the
    // subtraction is unsigned.
    Blob& cut(size_t n) {
        b.resize(b.size() - n);
        return *this;
    }
};

// A slot that no crafted record resembles, put into the output beforehand to tell a list that was
// left alone from one that was cleared or refilled.
SavedSlot Sentinel() {
    SavedSlot s;
    s.chain = 3;
    s.ref.path = "kept";
    return s;
}

}  // namespace

TEST(ChainBlob, CraftedBlobsAreReadRecordByRecordAndShortFieldsRejectTheWhole) {
    // With path "p" this is 51 bytes: 12 for chain, slot and format, 5, 6, 8 and 10 for the four
    // strings, 4 for the bypass and 6 for the state. A good blob with one record therefore ends at
    // 63.
    const size_t oneRecord = Blob().record(0, 0, "p").b.size();
    // The magic is the dividing line: without it the output is not touched, and once it has
    // matched the old content is gone even if the version or count is missing. Records read before
    // a failure stay in the output although the result is false. Cutting 1 byte leaves a state
    // shorter than its length says, and cutting 6 removes the length as well. The huge lengths
    // would wrap round if added to a 32-bit position.
    struct Case {
        const char* what;
        Bytes bytes;
        bool ok;
        size_t records;     // records in the output afterwards
        bool untouched;     // the output still holds the sentinel
        size_t end;         // end position when ok
    } cases[] = {
        {"empty", {}, false, 1, true, 0},
        {"three bytes", Bytes{0x31, 0x43, 0x50}, false, 1, true, 0},
        {"wrong magic", Blob().u32(0x56504332u).u32(1).u32(0).b, false, 1, true, 0},
        {"magic stored most significant first", Blob().raw("VPC1").u32(1).u32(0).b, false, 1, true, 0},
        {"magic alone", Blob().u32(0x56504331u).b, false, 0, false, 0},
        {"magic and version, no count", Blob().u32(0x56504331u).u32(1).b, false, 0, false, 0},
        {"count 0 in 12 bytes", Blob().head(0).b, true, 0, false, 12},
        {"any version", Blob().head(1, 0xDEADBEEF).record(1, 2, "p").b, true, 1, false, 12 + oneRecord},
        {"count above the records present", Blob().head(2).record(0, 0, "p").b, false, 1, false, 0},
        {"huge count without records", Blob().head(0xFFFFFFFFu).b, false, 0, false, 0},
        {"count below the records present", Blob().head(1).record(0, 0, "p").record(0, 1, "q").b, true, 1, false,
         12 + oneRecord},
        {"trailing bytes ignored", Blob().head(1).record(0, 0, "p").raw("xyz").b, true, 1, false, 12 + oneRecord},
        {"state cut short", Blob().head(1).record(0, 0, "p").cut(1).b, false, 0, false, 0},
        {"state length missing", Blob().head(1).record(0, 0, "p").cut(6).b, false, 0, false, 0},
        {"path length past the end",
         Blob().head(1).u32(0).u32(0).u32(0).u32(0xFFFFFFF0u).str("id").str("n").str("v").u32(0).str("s").b, false, 0,
         false, 0},
        {"path length missing", Blob().head(1).u32(0).u32(0).u32(0).b, false, 0, false, 0},
        {"state length huge", Blob().head(1).u32(0).u32(0).u32(0).str("p").str("i").str("n").str("v").u32(0)
                                  .u32(0x7FFFFFFFu).b, false, 0, false, 0},
        {"second record short keeps the first", Blob().head(2).record(0, 0, "p").record(0, 1, "q").cut(3).b, false, 1,
         false, 0},
    };
    for (const Case& c : cases) {
        std::vector<SavedSlot> out{Sentinel()};
        // No row ends at 12345, so finding it afterwards proves that a failed read did not write
        // the position.
        size_t end = 12345;
        const bool ok = ChainEngine::Deserialize(c.bytes.data(), c.bytes.size(), out, &end);
        EXPECT_EQ(ok, c.ok) << c.what;
        // This has to stop the test on a mismatch, because the first element is read next.
        ASSERT_EQ(out.size(), c.records) << c.what;
        if (!out.empty()) {
            EXPECT_EQ(out[0].ref.path, c.untouched ? "kept" : "p") << c.what;
        }
        EXPECT_EQ(end, c.ok ? c.end : 12345u) << c.what << " (no end position on failure)";
    }
}

TEST(ChainBlob, RecordFieldsComeBackAsWrittenWithAnEmptyCategory) {
    SavedSlot a;
    a.chain = 1;
    a.slot = 7;
    // The last field, the category, is set on purpose: it is not part of a record and must come
    // back empty.
    a.ref = {1, "/usr/lib/clap/X.clap", "com.x.y", "N\xC3\xA9", "V", "EQ"};
    a.bypass = true;
    // The zero byte shows that the state is carried by length and not as terminated text.
    a.state = {0, 1, 2, 255};
    SavedSlot b;
    b.chain = -1;  // read back as written, skipped only by Restore
    b.slot = 8;
    b.ref.format = 2;
    b.ref.id = "aufx 0000 0000";
    const Bytes blob = ChainEngine::Serialize({a, b});
    // Least significant byte first from the magic on.
    EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "1CPV");
    std::vector<SavedSlot> out;
    size_t end = 0;
    ASSERT_TRUE(ChainEngine::Deserialize(blob.data(), blob.size(), out, &end));
    EXPECT_EQ(end, blob.size());
    ASSERT_EQ(out.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const SavedSlot& w = i ? b : a;
        EXPECT_EQ(out[i].chain, w.chain);
        EXPECT_EQ(out[i].slot, w.slot);
        EXPECT_EQ(out[i].ref.format, w.ref.format);
        EXPECT_EQ(out[i].ref.path, w.ref.path);
        EXPECT_EQ(out[i].ref.id, w.ref.id);
        EXPECT_EQ(out[i].ref.name, w.ref.name);
        EXPECT_EQ(out[i].ref.vendor, w.ref.vendor);
        EXPECT_EQ(out[i].ref.category, "");
        EXPECT_EQ(out[i].bypass, w.bypass);
        EXPECT_EQ(out[i].state, w.state);
    }
    // Writing the list that was read gives the same bytes even though the category was lost, since
    // the blob never held it.
    EXPECT_EQ(ChainEngine::Serialize(out), blob);
}

TEST(ChainBlob, RestoreClearsEverySlotThenLoadsUsableRecordsWithTheLaterOneWinning) {
    // The word 0xFFFFFFFF reads back as chain -1, and valid chains are 0 to 3 with slots 0 to 7,
    // so only the record for chain 2, slot 5 survives in the second row.
    struct Case {
        const char* what;
        Bytes blob;
        std::vector<std::pair<int, int>> loaded;  // occupied slots afterwards
        std::string nameAt00;
    } cases[] = {
        {"count 0 empties all chains", Blob().head(0).b, {}, ""},
        {"chain 4, slot 8 and chain -1 are skipped",
         Blob().head(4).record(4, 0, "fake:0").record(0, 8, "fake:0").record(0xFFFFFFFFu, 0, "fake:0")
             .record(2, 5, "fake:1").b,
         {{2, 5}},
         ""},
        {"later record for a slot wins",
         Blob().head(2).u32(0).u32(0).u32(0).str("fake:0").str("").str("First").str("").u32(0).str("")
             .u32(0).u32(0).u32(0).str("fake:0").str("").str("Second").str("").u32(1).str("").b,
         {{0, 0}},
         "Second"},
    };
    for (const Case& c : cases) {
        ChainEngine e(FakeGainLoader);
        e.Prepare(48000, 256, 2);
        // Fills a whole chain that no valid record in the table names, so slots still occupied
        // afterwards would show that Restore had only overwritten instead of clearing first.
        for (int s = 0; s < 8; ++s) e.Load(3, s, PluginRef{0, "fake:-3", "", "Old", "", ""});
        std::vector<SavedSlot> list;
        ASSERT_TRUE(ChainEngine::Deserialize(c.blob.data(), c.blob.size(), list)) << c.what;
        e.Restore(list);
        std::vector<std::pair<int, int>> occupied;
        for (int ch = 0; ch < 4; ++ch)
            for (int s = 0; s < 8; ++s) {
                const pc::SlotInfo i = e.Info(ch, s);
                // A slot counts as occupied by its reference and not by whether its plug-in
                // loaded, so a record that failed to load would be seen too. Scanning by chain and
                // then slot gives the order the expected lists use.
                if (!i.path.empty() || !i.id.empty()) occupied.push_back({ch, s});
            }
        EXPECT_EQ(occupied, c.loaded) << c.what;
        EXPECT_EQ(e.Info(0, 0).name, c.nameAt00) << c.what;
    }
}

TEST(ChainBlob, SaveRestoreSaveKeepsPluginsBypassStateAndUnloadableRecordsByteForByte) {
    ChainEngine e(FakeGainLoader);
    e.Prepare(48000, 256, 2);
    e.Load(0, 0, PluginRef{0, "fake:-6", "cid", "Gain", "Maker", "Tools"});
    // No state is given here, only a bypass, so this slot saves whatever state the plug-in itself
    // reports.
    e.Load(1, 3, PluginRef{0, "fake:2.5", "", "Gain", "", ""}, std::nullopt, true);
    // A plug-in that is gone: its reference, bypass and state are kept as given.
    const Bytes foreign{9, 8, 7, 0, 255};
    // The loader rejects this path, so the slot has no plug-in to ask for a state, and saving can
    // only repeat what was passed in.
    e.Load(3, 7, PluginRef{1, "/nowhere/Gone.clap", "com.gone", "Gone", "Nobody", ""}, foreign, true);
    EXPECT_FALSE(e.Info(3, 7).loaded);

    const Bytes blob = ChainEngine::Serialize(e.Save());
    // A second engine starts empty, so everything checked below can only have come through the
    // blob.
    ChainEngine f(FakeGainLoader);
    f.Prepare(48000, 256, 2);
    std::vector<SavedSlot> list;
    ASSERT_TRUE(ChainEngine::Deserialize(blob.data(), blob.size(), list));
    f.Restore(list);

    ASSERT_TRUE(f.Info(0, 0).loaded);
    // The cast holds because this loader makes no other kind of plug-in, and the check for a
    // loaded slot above stops the test before a null pointer is used.
    EXPECT_DOUBLE_EQ(static_cast<vantor_test::FakePlugin*>(f.Plugin(0, 0).get())->gainDb(), -6);
    EXPECT_EQ(f.Info(0, 0).id, "cid");
    EXPECT_FALSE(f.Info(0, 0).bypass);
    ASSERT_TRUE(f.Info(1, 3).loaded);
    EXPECT_TRUE(f.Info(1, 3).bypass);
    EXPECT_DOUBLE_EQ(static_cast<vantor_test::FakePlugin*>(f.Plugin(1, 3).get())->gainDb(), 2.5);
    EXPECT_FALSE(f.Info(3, 7).loaded);
    EXPECT_EQ(f.Info(3, 7).error, "no such plug-in");
    // Comparing the bytes also covers what the checks above leave out, such as the vendor texts
    // and the foreign state of the plug-in that is gone.
    EXPECT_EQ(ChainEngine::Serialize(f.Save()), blob);
}
