// The FFmpeg decoding layer fed arbitrary files: a whole-file decode either fails and leaves its
// output empty or gives exactly channels x frames samples within the frame limit, and a block
// reader never reports more frames than asked and stays finished once it said so.
#include <cstdint>
#include <string>
#include <vector>

#include "ambrit_reader.h"
#include "fixtures.h"
#include "kv/media.h"

using namespace ambrit_test;

namespace {

// The first byte picks the demuxer, as the readers do for FLAC and MP3; the rest is the file.
const char* const kContainers[] = {"", "flac", "mp3"};

kv::fuzz::Seeds seeds() {
    const Bytes wav = riff(chunk("fmt ", fmtBody(1, 2, 48000, 16)) + chunk("data", pcm16({1, -2, 300, -32768, 32767, 0})));
    Bytes eight = riff(chunk("fmt ", fmtBody(1, 1, 8000, 8)) + chunk("data", Bytes("\x00\x80\xff\x7f", 4)));
    return {
        {"wav-any", Bytes(1, '\0') + wav},
        {"wav-as-flac", Bytes(1, '\1') + wav},
        {"u8-any", Bytes(1, '\0') + eight},
        {"text-as-mp3", Bytes(1, '\2') + Bytes("ID3 not really", 14)},
    };
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string container = kContainers[data[0] % 3];
    const auto& path = kv::fuzz::ambrit::scratchFile(".bin");
    kv::fuzz::ambrit::writeAll(path, data + 1, size - 1);

    kv::media::FrameLimit limit;
    limit.frames = 1u << 18;
    kv::media::Decoded out;
    const auto result = kv::media::decodeWhole(path.string(), container, limit, out);
    if (result == kv::media::WholeResult::Ok) {
        kv::fuzz::require(out.channels > 0 && out.frames <= limit.frames, "decoded beyond the limit or without channels");
        kv::fuzz::require(out.samples.size() == std::size_t(out.channels) * out.frames, "samples are not channels x frames");
    } else {
        kv::fuzz::require(out.samples.empty() && out.frames == 0, "a failed decode left output behind");
    }

    kv::media::AudioFile::OpenError error{};
    auto file = kv::media::AudioFile::open(path.string(), error);
    kv::fuzz::require((file != nullptr) == (error == kv::media::AudioFile::OpenError::None), "open result and error disagree");
    if (!file) return 0;
    kv::fuzz::require(file->channels() > 0 && file->rate() > 0, "an opened file without channels or rate");
    std::vector<float> block(std::size_t(file->channels()) * 1024);
    std::uint64_t total = 0;
    for (int i = 0; i < 512; ++i) {
        const std::int64_t n = file->read(block.data(), 1024);
        kv::fuzz::require(n >= -1 && n <= 1024, "read more frames than asked");
        if (n <= 0) {
            kv::fuzz::require(file->read(block.data(), 1024) <= 0, "a finished file read again");
            break;
        }
        total += std::uint64_t(n);
    }
    (void)total;
    return 0;
}
