/*
 * Supplies the groundwork a VST3 module is built on: text and ID conversion, a plug-in factory, a
 * byte stream, and attribute and message objects. UTF-8 text passes through toUtf16 into the
 * fixed-size UTF-16 fields of the interface structs and is cut to fit. A factory is filled through
 * registerClass, after which a host lists its classes by index and creates one by its 16-byte ID.
 * The interface objects answer queryInterface through the shared queryInterfaces template.
 * Functions given to atModuleExit wait in a small table under a mutex until runModuleExitFunctions
 * drains it.
 */
#include <map>
#include <variant>

#include "kv/vst/module_entry.h"

namespace kv::vst {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {
// Guards the table and its count together; slots at exitCount and above hold nothing that is still
// due.
std::mutex exitMutex;
void (*exitFunctions[8])() = {};
int exitCount = 0;
}  // namespace

// Uses a fixed table, so registering allocates nothing. With eight functions pending the next one
// is refused with false, and the caller must then arrange its own cleanup.
bool atModuleExit(void (*fn)()) {
    std::lock_guard lock(exitMutex);
    if (exitCount == int(std::size(exitFunctions))) return false;
    exitFunctions[exitCount++] = fn;
    return true;
}

// Runs the functions in reverse order of registration, so what was set up last is torn down first:
// A, B, C run as C, B, A. The count is read afresh on each pass, so a function registered by a
// running one is picked up too.
void runModuleExitFunctions() {
    for (;;) {
        void (*fn)() = nullptr;
        {
            // The lock ends with this block, before fn runs; otherwise a function that calls
            // atModuleExit would lock the same mutex twice on one thread. Lowering the count here
            // also means that two draining threads cannot take the same entry.
            std::lock_guard lock(exitMutex);
            if (exitCount == 0) return;
            fn = exitFunctions[--exitCount];
        }
        fn();
    }
}

// Above stereo the result is the n lowest speaker bits: n = 6 gives (1 << 6) - 1 = 63. From 64
// channels on the shift would reach the width of the 64-bit mask, which C++ leaves undefined, so
// that case returns a mask with each bit set.
SpeakerArrangement arrangementForChannels(int32 n) {
    if (n <= 0) return SpeakerArr::kEmpty;
    if (n == 1) return SpeakerArr::kMono;
    if (n == 2) return SpeakerArr::kStereo;
    if (n >= 64) return ~SpeakerArrangement(0);
    return (SpeakerArrangement(1) << n) - 1;
}

// Writes two upper-case digits per byte, high half first and in storage order, so the byte 0xA7
// becomes "A7". fromString reads this form back.
std::string Uid::toString() const {
    static const char* hex = "0123456789ABCDEF";
    std::string s(32, '0');
    for (int i = 0; i < 16; ++i) {
        s[i * 2] = hex[bytes[i] >> 4];
        s[i * 2 + 1] = hex[bytes[i] & 15];
    }
    return s;
}

// Accepts exactly 32 hex digits of either case, with no braces or dashes. The value is built in a
// local and copied at the end, so out keeps its old content when the text is refused.
bool Uid::fromString(std::string_view text, Uid& out) {
    if (text.size() != 32) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    Uid u;
    for (int i = 0; i < 16; ++i) {
        const int hi = nibble(text[i * 2]), lo = nibble(text[i * 2 + 1]);
        if (hi < 0 || lo < 0) return false;
        // Two digits make one byte: 'a' and 'F' give 10 * 16 + 15 = 175.
        u.bytes[i] = uint8(hi * 16 + lo);
    }
    out = u;
    return true;
}

// The top bits of the lead byte choose a sequence length of one to four. A byte that fits no
// pattern, or a sequence cut short by the end of the text, becomes U+FFFD and advances by one
// byte, so the loop cannot stall.
std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        uint32 cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 && i + 1 < s.size()) {
            // The lead byte gives five bits and the next one six: C3 A9 becomes (3 << 6) | 0x29 =
            // 0xE9.
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            len = 2;
        } else if ((c >> 4) == 14 && i + 2 < s.size()) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            len = 3;
        } else if ((c >> 3) == 30 && i + 3 < s.size()) {
            cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            len = 4;
        }
        i += len;
        if (cp >= 0x10000) {
            // Code points that do not fit 16 bits become a surrogate pair: U+1F600 leaves 0xF600,
            // whose upper ten bits give 0xD83D and whose lower ten give 0xDE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32 cp = s[i];
        // The length test stands before the reads of s[i + 1], so a high surrogate at the very end
        // does not reach past the view.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            // Reverses the split in toUtf16: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200
            // = 0x1F600. The extra ++i then skips the second half of the pair.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string toUtf8(const char16_t* text) {
    // A null pointer reads as empty text; anything else must end in a zero unit, since the length
    // is found by scanning for it.
    if (!text) return {};
    size_t n = 0;
    while (text[n]) ++n;
    return toUtf8(std::u16string_view(text, n));
}

// Here size counts UTF-16 units including the terminator, not bytes. Longer text is cut: with size
// 4, "abcdef" is stored as "abc" and a zero. Units after the terminator keep their old content, so
// code that hands out whole structs zeroes them first.
void copyString(char16_t* dst, int32 size, std::string_view utf8) {
    if (!dst || size <= 0) return;
    const std::u16string u = toUtf16(utf8);
    const size_t n = std::min(u.size(), size_t(size - 1));
    std::copy_n(u.data(), n, dst);
    dst[n] = 0;
}

// Follows the same cutting rule for plain char fields, but copies the bytes without conversion, so
// size is in bytes here.
void copyString(char* dst, int32 size, std::string_view text) {
    if (!dst || size <= 0) return;
    const size_t n = std::min(text.size(), size_t(size - 1));
    std::memcpy(dst, text.data(), n);
    dst[n] = 0;
}

// ---- factory

PluginFactory::PluginFactory(const PFactoryInfo& info) : info_(info) {}
PluginFactory::~PluginFactory() {
    if (hostContext_) hostContext_->release();
}

// Registration order is also the index order the class info getters use. The context pointer is
// passed to create unchanged, so whatever it points to must stay valid for as long as the class
// can be created.
void PluginFactory::registerClass(const PClassInfo2& info, CreateFunction create, void* context) {
    classes_.push_back({info, std::move(create), context});
}

tresult PluginFactory::queryInterface(const TUID iid, void** obj) {
    return queryInterfaces<PluginFactory, IPluginFactory, IPluginFactory2, IPluginFactory3>(this, iid, obj);
}

tresult PluginFactory::getFactoryInfo(PFactoryInfo* info) {
    if (!info) return kInvalidArgument;
    *info = info_;
    return kResultOk;
}

int32 PluginFactory::countClasses() { return int32(classes_.size()); }

tresult PluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
    const PClassInfo2& c = classes_[size_t(index)].info;
    std::memcpy(info->cid, c.cid, 16);
    info->cardinality = c.cardinality;
    std::memcpy(info->category, c.category, sizeof info->category);
    std::memcpy(info->name, c.name, sizeof info->name);
    return kResultOk;
}

tresult PluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
    *info = classes_[size_t(index)].info;
    return kResultOk;
}

tresult PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
    const PClassInfo2& c = classes_[size_t(index)].info;
    *info = PClassInfoW{};
    std::memcpy(info->cid, c.cid, 16);
    info->cardinality = c.cardinality;
    std::memcpy(info->category, c.category, sizeof info->category);
    // The strnlen bound keeps the read inside the field even when the name fills it without a
    // terminator.
    copyString(info->name, PClassInfo::kNameSize, std::string_view(c.name, strnlen(c.name, sizeof c.name)));
    info->classFlags = c.classFlags;
    std::memcpy(info->subCategories, c.subCategories, sizeof info->subCategories);
    copyString(info->vendor, PClassInfo2::kVendorSize, std::string_view(c.vendor, strnlen(c.vendor, sizeof c.vendor)));
    copyString(info->version, PClassInfo2::kVersionSize, std::string_view(c.version, strnlen(c.version, sizeof c.version)));
    copyString(info->sdkVersion, PClassInfo2::kVersionSize,
               std::string_view(c.sdkVersion, strnlen(c.sdkVersion, sizeof c.sdkVersion)));
    return kResultOk;
}

// Looks for the first registered class with this 16-byte ID; a later duplicate is never reached.
// *obj is nulled before the search, so it holds no stale pointer when nothing matches or create
// yields nothing.
tresult PluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    for (auto& c : classes_) {
        if (std::memcmp(c.info.cid, cid, 16) != 0) continue;
        FUnknown* made = c.create ? c.create(c.context) : nullptr;
        if (!made) return kOutOfMemory;
        // The object arrives with one reference held by this function, and a successful query adds
        // the caller's own. Releasing ours afterwards leaves the caller as owner, or destroys the
        // object if the interface was refused.
        const tresult r = made->queryInterface(iid, obj);
        made->release();
        return r;
    }
    return kNoInterface;
}

tresult PluginFactory::setHostContext(FUnknown* context) {
    // The new reference is taken before the old one is dropped, so setting the same context again
    // cannot destroy it in between. Null clears the context.
    if (context) context->addRef();
    if (hostContext_) hostContext_->release();
    hostContext_ = context;
    return kResultOk;
}

PClassInfo2 makeClassInfo(const Uid& cid, std::string_view category, std::string_view name, uint32 classFlags,
                          std::string_view subCategories, std::string_view vendor, std::string_view version,
                          std::string_view sdkVersion, int32 cardinality) {
    // Zeroing first means the unused tail of each text field is zero, so whole fields can later be
    // copied out without stale bytes.
    PClassInfo2 c{};
    cid.copyTo(c.cid);
    c.cardinality = cardinality;
    copyString(c.category, sizeof c.category, category);
    copyString(c.name, sizeof c.name, name);
    c.classFlags = classFlags;
    copyString(c.subCategories, sizeof c.subCategories, subCategories);
    copyString(c.vendor, sizeof c.vendor, vendor);
    copyString(c.version, sizeof c.version, version);
    copyString(c.sdkVersion, sizeof c.sdkVersion, sdkVersion);
    return c;
}

PFactoryInfo makeFactoryInfo(std::string_view vendor, std::string_view url, std::string_view email, int32 flags) {
    PFactoryInfo f{};
    copyString(f.vendor, sizeof f.vendor, vendor);
    copyString(f.url, sizeof f.url, url);
    copyString(f.email, sizeof f.email, email);
    f.flags = flags;
    return f;
}

// ---- memory stream

MemoryStream::MemoryStream(const void* data, int64 size)
    : view_(static_cast<const uint8*>(data)), viewSize_(size) {
    // A non-null view_ marks the stream as read-only. Null data is therefore pointed at a static
    // byte with size 0, which keeps the stream an empty view instead of turning it into a writable
    // one.
    if (!view_) {
        static const uint8 empty = 0;
        view_ = &empty;
        viewSize_ = 0;
    }
}

tresult MemoryStream::queryInterface(const TUID iid, void** obj) {
    return queryInterfaces<MemoryStream, IBStream>(this, iid, obj);
}

// Reading short is not an error: with 10 bytes and the position at 8, a request for 4 copies 2 and
// returns kResultOk. At or past the end it reports 0 bytes, so callers must look at numBytesRead.
tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
    const int64 left = std::max<int64>(0, size() - pos_);
    const int32 n = int32(std::min<int64>(numBytes, left));
    if (n > 0) std::memcpy(buffer, data() + pos_, size_t(n));
    pos_ += n;
    if (numBytesRead) *numBytesRead = n;
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (view_) return kResultFalse;
    if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
    // Grows only when the write ends past the current size; otherwise bytes are overwritten in
    // place. After a seek beyond the end the gap is filled with zeros: size 4, position 6 and 2
    // bytes written give size 8 with bytes 4 and 5 zero.
    if (pos_ + numBytes > int64(bytes_.size())) bytes_.resize(size_t(pos_ + numBytes));
    if (numBytes > 0) std::memcpy(bytes_.data() + pos_, buffer, size_t(numBytes));
    pos_ += numBytes;
    if (numBytesWritten) *numBytesWritten = numBytes;
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    int64 base = 0;
    if (mode == kIBSeekCur) base = pos_;
    else if (mode == kIBSeekEnd) base = size();
    else if (mode != kIBSeekSet) return kInvalidArgument;
    // The target may lie past the end but not before the start: -4 from the end of 10 bytes gives
    // 6. A refused seek leaves the position as it was.
    const int64 target = base + pos;
    if (target < 0) return kInvalidArgument;
    pos_ = target;
    if (result) *result = pos_;
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
    if (!pos) return kInvalidArgument;
    *pos = pos_;
    return kResultOk;
}

// ---- attribute list and message

struct HostAttributeList::Impl {
    using Value = std::variant<int64, double, std::u16string, std::vector<uint8>>;
    // One map serves the four value types, so an id has a single value and setting it with another
    // type replaces the earlier one.
    std::map<std::string, Value> values;
};

HostAttributeList::HostAttributeList() : impl_(new Impl) {}
HostAttributeList::~HostAttributeList() { delete impl_; }

tresult HostAttributeList::queryInterface(const TUID iid, void** obj) {
    return queryInterfaces<HostAttributeList, IAttributeList>(this, iid, obj);
}
tresult HostAttributeList::setInt(AttrID id, int64 value) {
    if (!id) return kInvalidArgument;
    impl_->values[id] = value;
    return kResultOk;
}
// Gives kResultFalse for a null id, an unknown id and a value of another type alike, without
// converting: an entry stored by setFloat is not readable here. value is written only on success,
// and the other getters follow the same pattern.
tresult HostAttributeList::getInt(AttrID id, int64& value) {
    auto it = id ? impl_->values.find(id) : impl_->values.end();
    if (it == impl_->values.end() || !std::holds_alternative<int64>(it->second)) return kResultFalse;
    value = std::get<int64>(it->second);
    return kResultOk;
}
tresult HostAttributeList::setFloat(AttrID id, double value) {
    if (!id) return kInvalidArgument;
    impl_->values[id] = value;
    return kResultOk;
}
tresult HostAttributeList::getFloat(AttrID id, double& value) {
    auto it = id ? impl_->values.find(id) : impl_->values.end();
    if (it == impl_->values.end() || !std::holds_alternative<double>(it->second)) return kResultFalse;
    value = std::get<double>(it->second);
    return kResultOk;
}
tresult HostAttributeList::setString(AttrID id, const TChar* string) {
    if (!id || !string) return kInvalidArgument;
    size_t n = 0;
    while (string[n]) ++n;
    impl_->values[id] = std::u16string(string, n);
    return kResultOk;
}
tresult HostAttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes) {
    auto it = id ? impl_->values.find(id) : impl_->values.end();
    if (it == impl_->values.end() || !std::holds_alternative<std::u16string>(it->second)) return kResultFalse;
    const auto& s = std::get<std::u16string>(it->second);
    // The size is in bytes, so 8 bytes make 4 units: at most 3 characters and the terminator.
    // Longer strings are cut and still return kResultOk.
    const size_t units = sizeInBytes / sizeof(TChar);
    if (!string || units == 0) return kInvalidArgument;
    const size_t n = std::min(s.size(), units - 1);
    std::copy_n(s.data(), n, string);
    string[n] = 0;
    return kResultOk;
}
tresult HostAttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes) {
    // Null data is accepted together with size 0 and stores an empty block.
    if (!id || (!data && sizeInBytes)) return kInvalidArgument;
    const auto* p = static_cast<const uint8*>(data);
    impl_->values[id] = std::vector<uint8>(p, p + sizeInBytes);
    return kResultOk;
}
tresult HostAttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes) {
    auto it = id ? impl_->values.find(id) : impl_->values.end();
    if (it == impl_->values.end() || !std::holds_alternative<std::vector<uint8>>(it->second)) return kResultFalse;
    const auto& v = std::get<std::vector<uint8>>(it->second);
    // The caller gets a pointer into the list's own storage, not a copy. It holds until this id is
    // set again or the list is destroyed.
    data = v.data();
    sizeInBytes = uint32(v.size());
    return kResultOk;
}

HostMessage::HostMessage() : attributes_(owned<IAttributeList>(new HostAttributeList)) {}
tresult HostMessage::queryInterface(const TUID iid, void** obj) {
    return queryInterfaces<HostMessage, IMessage>(this, iid, obj);
}

}  // namespace kv::vst
