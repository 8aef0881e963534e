#pragma once
// Streaming decoder over FFmpeg: the container is recognised by content alone, the first
// audio track is decoded without gapless trimming, and every buffer comes out as
// interleaved 32-bit float. Failures carry the German texts the user sees.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tamsel::core {

struct DecodeStep {
    enum Kind { Buffer, End, Failure } kind = End;
    std::string error;  // Failure only
};

class Decoder {
public:
    // Direct: integer and float PCM in WAV is converted straight from the file's bytes, in
    // larger reads, cut into the same buffers the library's decoder gives. Library: every
    // codec through the library's decoder (the reference the direct path is checked against).
    enum class Path { Direct, Library };

    // Opens, probes and prepares the decoder; null with the error text on failure.
    static std::unique_ptr<Decoder> open(const std::string& path, std::string& error, Path path_ = Path::Direct);
    ~Decoder();

    // Produces the next decoded buffer into samples (grown as needed): count samples of
    // `channels` interleaved channels at `rate`. End when the stream is over.
    DecodeStep next(std::vector<float>& samples, std::size_t& count, std::uint32_t& channels, std::uint32_t& rate);

    // Whether this stream is converted straight from the file's bytes.
    bool direct() const;

    struct Impl;

private:
    explicit Decoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tamsel::core
