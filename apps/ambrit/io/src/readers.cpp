/*
 * Turns an audio file into a WaveAudio with a left and a right float vector, whatever the channel
 * count of the source. readAudio chooses a reader by lower-cased extension and tries readCoreAudio
 * as a second chance when that reader throws. WAV and AIFF are parsed here by walking their chunks
 * first and converting samples afterwards, so chunk order does not matter; FLAC, MP3 and the rest
 * are decoded by kv::media and split by detail::fromInterleaved. The readers share no state, and a
 * maxFrames of 0 means half an hour at the file's own rate.
 */
#include "ambrit/readers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "kv/media.h"

namespace kelvane {
namespace {

// The texts are compared word for word by the tests. The switch cases that call this have no
// break, which works only because it never returns.
[[noreturn]] void fail(const char* text) { throw std::runtime_error(text); }

// Frames per read in readWave and readCoreAudio; a stereo 32-bit WAV needs a buffer of 8192 x 8 =
// 65536 bytes.
constexpr std::uint64_t kBlockFrames = 8192;
// Used when maxFrames is 0. readWave writes the same 1800 out in integer arithmetic, so the two
// have to change together.
constexpr double kDefaultSeconds = 1800;

// In all four helpers the cast comes before the shift: a byte of 0x80 moved up by 24 bits as a
// plain int would leave the range of int.
std::uint32_t le16(const unsigned char* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint32_t be16(const unsigned char* p) { return std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]); }
std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

// An error counts as size 0, which makes the region in the WAV and AIFF readers empty and so ends
// in their "Unsupported ... format" texts.
std::uint64_t fileSize(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : std::uint64_t(size);
}

// Reads exactly n bytes at pos; false on a short read.
bool readAt(std::ifstream& in, std::uint64_t pos, void* out, std::uint64_t n) {
    // seekg does nothing on a stream whose failbit is set, so the state left by an earlier short
    // read has to go first.
    in.clear();
    in.seekg(std::streamoff(pos));
    if (!in) return false;
    in.read(static_cast<char*>(out), std::streamsize(n));
    return std::uint64_t(in.gcount()) == n;
}

// Compares exactly four bytes and minds case, so the trailing space of "fmt " is part of the
// identifier.
bool isId(const unsigned char* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// The standard sub-format identifier of extensible WAVE after its two-byte code.
constexpr unsigned char kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

// The result keeps its dot and is empty when there is no extension. tolower is undefined for
// negative values other than EOF, hence the unsigned char for bytes above 0x7F.
std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

namespace detail {
// samples must hold frames x channels floats. Channels after the second are dropped, yet
// out.channels keeps the source's count, so it can be larger than the two vectors suggest.
WaveAudio fromInterleaved(const float* samples, std::uint64_t frames, std::uint32_t channels,
                          std::uint32_t sampleRate) {
    if (channels == 0 || sampleRate == 0) fail("Invalid audio format");
    WaveAudio out;
    out.sampleRate = sampleRate;
    out.channels = channels;
    out.left.resize(frames);
    out.right.resize(frames);
    // With one channel the offset is 0 and the right side repeats the left.
    const std::uint64_t second = channels > 1 ? 1 : 0;
    for (std::uint64_t i = 0; i < frames; ++i) {
        out.left[i] = samples[i * channels];
        out.right[i] = samples[i * channels + second];
    }
    return out;
}
}  // namespace detail

// Walks the whole chunk list before judging the format, so "fmt " may follow "data". The last "fmt
// " and the first "data" count.
WaveAudio readWave(const std::filesystem::path& path, std::uint64_t maxFrames) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) fail("Cannot open WAV");
    unsigned char head[12];
    if (!readAt(in, 0, head, 12) || !isId(head, "RIFF") || !isId(head + 8, "WAVE")) fail("Unsupported WAV header");
    const std::uint64_t size = fileSize(path);
    const std::uint32_t riffSize = le32(head + 4);
    const bool sizeUnknown = riffSize == 0 || riffSize == 0xFFFFFFFFu;
    // The RIFF size leaves out its own 8-byte header, and the sum is done in 64 bits so that it
    // cannot wrap. A size of 52 gives a region of 60 bytes; anything after that is ignored, and a
    // size beyond the file is cut to the file.
    const std::uint64_t regionEnd = sizeUnknown ? size : std::min<std::uint64_t>(std::uint64_t(riffSize) + 8, size);
    // 12 bytes of file header and one 8-byte chunk header are the least that can hold a chunk.
    if (regionEnd < 20) fail("Unsupported WAV format");

    std::uint32_t tag = 0, channels = 0, rate = 0, blockAlign = 0, bits = 0;
    bool haveData = false;
    std::uint64_t dataPos = 0, dataSize = 0;
    for (std::uint64_t pos = 12; pos + 8 <= regionEnd;) {
        unsigned char ch[8];
        if (!readAt(in, pos, ch, 8)) fail("Chunk header");
        std::uint64_t chunkSize = le32(ch + 4);
        const std::uint64_t body = pos + 8;
        // Even with an unknown RIFF size a data size that fits is kept, so the chunks after it are
        // still walked. With a known RIFF size, 0xFFFFFFFF gets no such leniency and fails as
        // truncated.
        if (sizeUnknown && isId(ch, "data") && !haveData) {
            // A recording that never finished its header: the data runs to the end of the file.
            if (chunkSize == 0 || chunkSize == 0xFFFFFFFFu || body + chunkSize > regionEnd)
                chunkSize = regionEnd > body ? regionEnd - body : 0;
        } else if (body + chunkSize > regionEnd) {
            fail("Truncated WAV");
        }
        if (isId(ch, "fmt ")) {
            if (chunkSize < 16) fail("WAV format");
            unsigned char f[40];
            // Reads what the chunk has, up to 40 bytes. For a shorter chunk the end of f stays
            // uninitialised, which is why the extensible branch tests chunkSize before it looks at
            // byte 24 and beyond.
            if (!readAt(in, body, f, std::min<std::uint64_t>(chunkSize, 40))) fail("WAV format");
            tag = le16(f);
            channels = le16(f + 2);
            rate = le32(f + 4);
            blockAlign = le16(f + 12);
            bits = le16(f + 14);
            // Extensible format: the real code sits at byte 24, followed by 14 fixed bytes. Once
            // tag is replaced, the checks below treat both forms alike.
            if (tag == 0xFFFE) {
                if (chunkSize < 40 || std::memcmp(f + 26, kSubFormatTail, sizeof kSubFormatTail) != 0)
                    fail("Unsupported WAV format");
                tag = le16(f + 24);
            }
        } else if (isId(ch, "data") && !haveData) {
            haveData = true;
            dataPos = body;
            dataSize = chunkSize;
        }
        // Bodies are padded to an even length that the size does not count: a 3-byte body at 20
        // puts the next header at 24.
        pos = body + chunkSize + (chunkSize & 1);
    }
    // Without a "fmt " chunk tag is still 0 and matches neither kind. The block align must be
    // tightly packed, 6 for stereo 24-bit, which also rules out a division by zero below.
    const bool pcm = tag == 1 && (bits == 16 || bits == 24 || bits == 32);
    const bool flt = tag == 3 && bits == 32;
    if (!haveData || (channels != 1 && channels != 2) || rate < 8000 || rate > 384000 || !(pcm || flt) ||
        blockAlign != channels * bits / 8)
        fail("Unsupported WAV format");

    // The division drops a trailing partial frame: 18 bytes at 4 per frame give 4 frames.
    const std::uint64_t frames = dataSize / blockAlign;
    const std::uint64_t limit = maxFrames ? maxFrames : std::uint64_t(rate) * 1800;
    // Checked before the output is sized, so a huge data size costs no memory.
    if (frames > limit) fail("WAV memory budget exceeded");

    WaveAudio out;
    out.sampleRate = rate;
    out.channels = channels;
    out.left.resize(frames);
    out.right.resize(frames);
    if (frames == 0) return out;

    const std::uint32_t bytes = bits / 8;
    std::vector<unsigned char> buffer(kBlockFrames * blockAlign);
    // 2 to the power -(bits - 1), so the most negative code becomes exactly -1; 1/32768 for 16
    // bits. Float samples do not use it.
    const double scale = 1.0 / double(std::uint64_t(1) << (bits - 1));
    std::uint64_t done = 0;
    in.clear();
    // One seek is enough because the loop reads on from where it stopped; nothing in it may move
    // the stream.
    in.seekg(std::streamoff(dataPos));
    while (done < frames) {
        const std::uint64_t n = std::min(frames - done, kBlockFrames);
        in.read(reinterpret_cast<char*>(buffer.data()), std::streamsize(n * blockAlign));
        if (std::uint64_t(in.gcount()) != n * blockAlign) fail("Truncated samples");
        for (std::uint64_t i = 0; i < n; ++i) {
            float s[2];
            for (std::uint32_t c = 0; c < channels; ++c) {
                const unsigned char* p = buffer.data() + i * blockAlign + c * bytes;
                if (flt) {
                    const std::uint32_t raw = le32(p);
                    // With the sign masked off, anything above the largest finite float is
                    // infinity or NaN: 0xFF800000 becomes 0x7F800000 and is refused.
                    if ((raw & 0x7FFFFFFFu) > 0x7F7FFFFFu) fail("Nonfinite samples");
                    std::memcpy(&s[c], &raw, 4);
                } else {
                    // A 24-bit FF FF FF gives 0x00FFFFFF, moves up to 0xFFFFFF00 and comes back as
                    // -1. For 32 bits both shifts are 0.
                    std::uint32_t raw = 0;
                    for (std::uint32_t b = 0; b < bytes; ++b) raw |= std::uint32_t(p[b]) << (8 * b);
                    raw <<= 32 - bits;  // sign in the top bit, then an arithmetic shift back
                    const std::int32_t v = std::int32_t(raw) >> (32 - bits);
                    s[c] = float(double(v) * scale);
                }
            }
            out.left[done + i] = s[0];
            out.right[done + i] = channels > 1 ? s[1] : s[0];
        }
        done += n;
    }
    return out;
}

namespace {
// 80-bit IEEE extended, big-endian.
double extendedToDouble(const unsigned char* p) {
    // The mantissa carries its leading 1 explicitly, so the power is the exponent less the bias
    // 16383 and less 63 more, 16446 in all. For 44100 the exponent is 16398 and the mantissa 44100
    // x 2^48, giving 44100 x 2^48 x 2^-48. An all-ones exponent ends as infinity or 0, and
    // readAiff's rate range refuses both.
    const bool negative = p[0] & 0x80;
    const int exponent = int((std::uint32_t(p[0] & 0x7F) << 8) | p[1]);
    std::uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i) mantissa = mantissa << 8 | p[i];
    if (exponent == 0 && mantissa == 0) return 0;
    const double v = std::ldexp(double(mantissa), exponent - 16446);
    return negative ? -v : v;
}
}  // namespace

// More lenient than readWave about length: a chunk reaching past the end is no error in itself,
// and the frame count is cut to what the file holds. Here the last COMM and the last SSND count.
WaveAudio readAiff(const std::filesystem::path& path, std::uint64_t maxFrames) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) fail("Cannot open AIFF");
    unsigned char head[12];
    if (!readAt(in, 0, head, 12) || !isId(head, "FORM") || !(isId(head + 8, "AIFF") || isId(head + 8, "AIFC")))
        fail("Unsupported AIFF header");
    const bool aifc = isId(head + 8, "AIFC");
    const std::uint64_t size = fileSize(path);
    const std::uint64_t regionEnd = std::min<std::uint64_t>(std::uint64_t(be32(head + 4)) + 8, size);

    // Stays in force for plain AIFF, and for an AIFC whose COMM is too short to name a
    // compression.
    char compression[4] = {'N', 'O', 'N', 'E'};
    std::uint32_t channels = 0, commFrames = 0, sampleBits = 0;
    double rate = 0;
    bool haveSsnd = false, boundBySize = true;
    std::uint64_t samplePos = 0, sampleBytes = 0;
    if (regionEnd >= 20) {
        for (std::uint64_t pos = 12; pos + 8 <= regionEnd;) {
            unsigned char ch[8];
            if (!readAt(in, pos, ch, 8)) fail("AIFF chunk header");
            const std::uint64_t chunkSize = be32(ch + 4);
            if (isId(ch, "COMM")) {
                if (chunkSize < 18) fail("AIFF COMM");
                unsigned char c[22];
                if (!readAt(in, pos + 8, c, std::min<std::uint64_t>(chunkSize, 22))) fail("AIFF COMM");
                channels = be16(c);
                commFrames = be32(c + 2);
                sampleBits = be16(c + 6);
                rate = extendedToDouble(c + 8);
                if (aifc && chunkSize >= 22) std::memcpy(compression, c + 18, 4);
            } else if (isId(ch, "SSND")) {
                if (chunkSize < 8) fail("AIFF SSND");
                unsigned char s[8];
                if (!readAt(in, pos + 8, s, 8)) fail("AIFF SSND");
                const std::uint64_t offset = be32(s);
                haveSsnd = true;
                // Samples start after the chunk header (8 bytes), the offset and block size fields
                // (8) and the offset itself.
                samplePos = pos + 16 + offset;
                // Compared before subtracting, because the unsigned difference would wrap. A chunk
                // of 14 bytes with offset 4 leaves 2 sample bytes; an offset beyond the chunk
                // leaves only the file size and commFrames as bounds.
                boundBySize = offset <= chunkSize - 8;
                sampleBytes = boundBySize ? chunkSize - 8 - offset : 0;
            }
            pos += 8 + chunkSize + (chunkSize & 1);
        }
    }
    const bool floats = std::memcmp(compression, "FL32", 4) == 0 || std::memcmp(compression, "fl32", 4) == 0;
    const bool littleEndian = std::memcmp(compression, "sowt", 4) == 0;
    if (!floats && !littleEndian && std::memcmp(compression, "NONE", 4) != 0 && std::memcmp(compression, "twos", 4) != 0)
        fail("Compressed AIFC is not supported");
    if (channels < 1 || !haveSsnd || !(rate >= 8000 && rate <= 768000)) fail("Unsupported AIFF format");
    const std::uint32_t bits = floats ? 32 : sampleBits;
    if (bits < 8 || bits > 32) fail("Unsupported AIFF bit depth");
    // Odd depths take whole bytes: 20 bits are stored in 3.
    const std::uint64_t bytes = (bits + 7) / 8;
    const std::uint64_t frameBytes = bytes * channels;

    // samplePos comes from the file and may lie past its end, where the subtraction would wrap.
    std::uint64_t available = size > samplePos ? size - samplePos : 0;
    if (boundBySize) available = std::min(available, sampleBytes);
    const std::uint64_t frames = std::min<std::uint64_t>(available / frameBytes, commFrames);
    // Uses the unrounded rate: 8000.5 Hz allows 14400900 frames.
    const std::uint64_t limit = maxFrames ? maxFrames : std::uint64_t(std::max(rate, 1.0) * kDefaultSeconds);
    if (frames > limit) fail("Audio file is too long");

    std::vector<unsigned char> data(frames * frameBytes);
    if (frames && !readAt(in, samplePos, data.data(), data.size())) fail("AIFF data is truncated");

    WaveAudio out;
    out.sampleRate = std::uint32_t(std::lround(rate));
    out.channels = channels;
    out.left.resize(frames);
    out.right.resize(frames);
    // Moves the sample's top byte to the top of 32 bits, which puts the sign in place and lets one
    // scale of 2^-31 serve every width. An 8-bit 0x40 becomes 0x40000000, which is 0.5.
    const std::uint32_t shift = std::uint32_t(32 - 8 * bytes);
    auto sample = [&](const unsigned char* p) -> float {
        std::uint32_t raw = 0;
        // Floats are big-endian and pass unchecked, so NaN and infinity are kept here while
        // readWave refuses them.
        if (floats) {
            raw = be32(p);
            float f;
            std::memcpy(&f, &raw, 4);
            return f;
        }
        for (std::uint64_t b = 0; b < bytes; ++b)
            raw |= std::uint32_t(p[b]) << (littleEndian ? 8 * b : 8 * (bytes - 1 - b));
        return float(double(std::int32_t(raw << shift)) * (1.0 / 2147483648.0));
    };
    for (std::uint64_t i = 0; i < frames; ++i) {
        const unsigned char* f = data.data() + i * frameBytes;
        out.left[i] = sample(f);
        out.right[i] = channels > 1 ? sample(f + bytes) : out.left[i];
    }
    return out;
}

namespace {
// Shared by FLAC and MP3; `cannot` is the text for a failed decode. The samples belong to d and
// are copied out before it goes.
WaveAudio decodeWhole(const std::filesystem::path& path, std::uint64_t maxFrames, const char* container,
                      const char* cannot) {
    kv::media::Decoded d;
    switch (kv::media::decodeWhole(path.string(), container, {maxFrames, kDefaultSeconds}, d)) {
    case kv::media::WholeResult::Ok: break;
    case kv::media::WholeResult::Failed: fail(cannot);
    case kv::media::WholeResult::TooLong: fail("Audio file is too long");
    }
    return detail::fromInterleaved(d.samples.data(), d.frames, d.channels, d.rate);
}
}  // namespace

WaveAudio readFlac(const std::filesystem::path& path, std::uint64_t maxFrames) {
    return decodeWhole(path, maxFrames, "flac", "Cannot decode FLAC");
}

WaveAudio readMp3(const std::filesystem::path& path, std::uint64_t maxFrames) {
    return decodeWhole(path, maxFrames, "mp3", "Cannot decode MP3");
}

// Reads block by block and tests the limit after each one, so an overlong file stops early instead
// of being decoded to its end.
WaveAudio readCoreAudio(const std::filesystem::path& path, std::uint64_t maxFrames) {
    kv::media::AudioFile::OpenError error;
    auto file = kv::media::AudioFile::open(path.string(), error);
    if (!file) {
        switch (error) {
        case kv::media::AudioFile::OpenError::NoPath: fail("Cannot open audio file");
        case kv::media::AudioFile::OpenError::CannotConvert: fail("Cannot convert audio format");
        default: fail("Unsupported audio format");
        }
    }
    const std::uint32_t channels = file->channels();
    const double rate = file->rate();
    if (channels == 0 || !(rate > 0)) fail("Unsupported audio format");
    const std::uint64_t limit = maxFrames ? maxFrames : std::uint64_t(std::max(rate, 1.0) * kDefaultSeconds);
    std::vector<float> all, block(kBlockFrames * channels);
    std::uint64_t total = 0;
    for (;;) {
        const std::int64_t n = file->read(block.data(), std::uint32_t(kBlockFrames));
        // A negative count is a failure and 0 is the end of the file.
        if (n < 0) fail("Audio decoding failed");
        if (n == 0) break;
        all.insert(all.end(), block.begin(), block.begin() + std::ptrdiff_t(std::uint64_t(n) * channels));
        total += std::uint64_t(n);
        if (total > limit) fail("Audio file is too long");
    }
    // An empty file is an error here, while readWave and readAiff return zero frames for one.
    if (total == 0) fail("Audio file is empty");
    return detail::fromInterleaved(all.data(), total, channels, std::uint32_t(std::lround(rate)));
}

WaveAudio readAudio(const std::filesystem::path& path, std::uint64_t maxFrames) {
    const std::string ext = lowerExtension(path);
    WaveAudio (*first)(const std::filesystem::path&, std::uint64_t) = nullptr;
    if (ext == ".wav" || ext == ".wave" || ext == ".bwf") first = readWave;
    else if (ext == ".aif" || ext == ".aiff" || ext == ".aifc") first = readAiff;
    else if (ext == ".flac") first = readFlac;
    else if (ext == ".mp3") first = readMp3;
    // With no reader of its own, the file goes straight to the fallback and the fallback's error
    // text reaches the caller.
    if (!first) return readCoreAudio(path, maxFrames);
    std::string firstError;
    try {
        return first(path, maxFrames);
    } catch (const std::exception& e) {
        // Copied because e ends with the handler, and the second attempt runs after it. Every
        // std::exception leads there, a missing file or an exceeded limit included.
        firstError = e.what();
    }
    try {
        return readCoreAudio(path, maxFrames);
    } catch (...) {
        // The own reader's text says more about the file than the fallback's.
        throw std::runtime_error(firstError);
    }
}

}  // namespace kelvane
