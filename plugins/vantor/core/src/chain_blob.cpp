// The chain blob: which plug-in sits in which slot, its bypass and its own state.
#include "pc/chain_engine.h"

namespace pc {

namespace {

// "VPC1" with the first character in the most significant byte.
constexpr std::uint32_t kMagic = 0x56504331u;

// A cursor that checks bounds on every read. ok_ never returns to true after a failure, so a
// record's fields can be read in a row and checked once, in State. pos_ never exceeds size_, which
// keeps the unsigned size_ - pos_ from wrapping.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint32_t U32() {
        if (size_ - pos_ < 4) {
            ok_ = false;
            return 0;
        }
        const std::uint8_t* p = data_ + pos_;
        pos_ += 4;
        // Bytes 01 02 00 00 give 1 + 512 = 513. Each byte is widened before its shift, since a
        // plain byte would become a signed int and could overflow at 24 bits.
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
    std::string String() {
        const std::uint32_t n = U32();
        // The length is held against the remaining bytes before the string is built, so a huge
        // length allocates nothing.
        if (!ok_ || n > size_ - pos_) {
            ok_ = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return s;
    }
    // The state comes last: any failure so far or a short state ends the read.
    bool State(std::vector<std::uint8_t>& out) {
        const std::uint32_t n = U32();
        if (!ok_ || n > size_ - pos_) return false;
        out.assign(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return true;
    }
    std::size_t pos() const { return pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

void PutString(std::vector<std::uint8_t>& out, const std::string& s) {
    PutU32(out, std::uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

}  // namespace

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // The magic 0x56504331 therefore goes out as 31 43 50 56, and U32 puts it together again.
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

std::vector<SavedSlot> ChainEngine::Save() const {
    std::vector<SavedSlot> out;
    for (int c = 0; c < kChains; ++c)
        for (int s = 0; s < kSlots; ++s) {
            const Slot& slot = At(c, s);
            if (!slot.ref.occupied()) continue;
            SavedSlot r;
            r.chain = c;
            r.slot = s;
            r.ref = slot.ref;
            r.bypass = slot.bypass.load();
            // The stored state goes in first, so a slot without an instance still saves what it
            // was given. A loaded instance then receives the same vector for its current state.
            r.state = slot.state;
            if (slot.plugin) slot.plugin->GetState(r.state);
            out.push_back(std::move(r));
        }
    return out;
}

// Writes a 12-byte header (magic, version, count) and then the records. A record with empty
// strings and no state takes 36 bytes. The field order must stay in step with Deserialize.
std::vector<std::uint8_t> ChainEngine::Serialize(const std::vector<SavedSlot>& slots) {
    std::vector<std::uint8_t> out;
    PutU32(out, kMagic);
    PutU32(out, 1);
    PutU32(out, std::uint32_t(slots.size()));
    for (const SavedSlot& r : slots) {
        PutU32(out, std::uint32_t(r.chain));
        PutU32(out, std::uint32_t(r.slot));
        PutU32(out, std::uint32_t(r.ref.format));
        PutString(out, r.ref.path);
        PutString(out, r.ref.id);
        PutString(out, r.ref.name);
        PutString(out, r.ref.vendor);
        PutU32(out, r.bypass ? 1 : 0);
        PutU32(out, std::uint32_t(r.state.size()));
        out.insert(out.end(), r.state.begin(), r.state.end());
    }
    return out;
}

bool ChainEngine::Deserialize(const std::uint8_t* data, std::size_t size, std::vector<SavedSlot>& out,
                              std::size_t* end) {
    if (!data || size < 4) return false;
    Reader in(data, size);
    if (in.U32() != kMagic) return false;
    // Cleared only once the magic matches; a header cut off after it returns false with out empty.
    out.clear();
    if (size < 12) return false;
    in.U32();  // version: any value is read
    const std::uint32_t count = in.U32();
    // count only limits the loop: if it is too large, the first record that runs out of bytes ends
    // the read.
    for (std::uint32_t i = 0; i < count; ++i) {
        SavedSlot r;
        // The casts bring negative numbers back unchanged. Ranges are not checked here; Restore
        // skips records outside the grid.
        r.chain = std::int32_t(in.U32());
        r.slot = std::int32_t(in.U32());
        r.ref.format = std::int32_t(in.U32());
        r.ref.path = in.String();
        r.ref.id = in.String();
        r.ref.name = in.String();
        r.ref.vendor = in.String();
        r.bypass = in.U32() != 0;
        if (!in.State(r.state)) return false;
        out.push_back(std::move(r));
    }
    // Set only on full success, so a caller can go on reading data stored behind the blob.
    if (end) *end = in.pos();
    return true;
}

void ChainEngine::Restore(const std::vector<SavedSlot>& slots) {
    ClearAll();
    for (const SavedSlot& r : slots) {
        // As unsigned, a negative index becomes very large (-1 is 4294967295), so one comparison
        // rejects both ends of the range.
        if (std::uint32_t(r.chain) >= std::uint32_t(kChains) || std::uint32_t(r.slot) >= std::uint32_t(kSlots)) continue;
        Load(r.chain, r.slot, r.ref, r.state, r.bypass);
    }
}

}  // namespace pc
