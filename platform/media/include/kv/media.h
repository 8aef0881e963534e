#pragma once
// Audio decoding over FFmpeg (libavformat, libavcodec), in two shapes: a whole-file decode into
// one interleaved float buffer, and a file object read in blocks of interleaved float frames.
// Every integer format comes out at full scale 1.0 (the most negative code is exactly -1.0);
// float samples pass as stored, NaN and infinity included. No state is shared between calls,
// so any number of threads may decode different files at once. FFmpeg's console messages are
// silenced on first use.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv::media {

// How many frames a decode may produce: `frames` when not 0, else `seconds` x the stream's
// rate (at least 1 Hz), truncated; no limit when both are 0.
struct FrameLimit {
    std::uint64_t frames = 0;
    double seconds = 0;
    std::uint64_t forRate(double rate) const;
};

struct Decoded {
    std::vector<float> samples;  // interleaved, channels x frames
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;  // Hz, as the stream gives it
    std::uint64_t frames = 0;
};

enum class WholeResult {
    Ok,
    Failed,   // not readable as the asked container, or nothing decoded
    TooLong,  // more frames than the limit; decoding stopped as soon as that was certain
};

// Decodes the first audio stream of the file at `path`. `container` names the FFmpeg demuxer
// to use ("flac", "mp3"); empty lets FFmpeg recognise the file. Encoder delay and padding
// that the container announces (an MP3's Xing/LAME header) are trimmed. On anything but Ok,
// `out` is left empty.
WholeResult decodeWhole(const std::string& path, const std::string& container, const FrameLimit& limit,
                        Decoded& out);

// A file opened for block reading: open, read until 0 frames come back, destroy.
class AudioFile {
public:
    enum class OpenError {
        None,
        NoPath,        // the path is empty
        Unsupported,   // cannot be opened, no audio stream, no decoder, no channels or no rate
        CannotConvert  // the decoder's sample format has no float conversion here
    };
    static std::unique_ptr<AudioFile> open(const std::string& path, OpenError& error);
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    std::uint32_t channels() const;
    double rate() const;  // Hz, the stream's rate

    // Reads up to `frames` interleaved frames into `out` (channels x frames floats). Returns the
    // number read, 0 at the end of the stream, -1 when decoding failed.
    std::int64_t read(float* out, std::uint32_t frames);

    struct Impl;

private:
    explicit AudioFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kv::media
