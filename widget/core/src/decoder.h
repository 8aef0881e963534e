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
    // Opens, probes and prepares the decoder; null with the error text on failure.
    static std::unique_ptr<Decoder> open(const std::string& path, std::string& error);
    ~Decoder();

    // Produces the next decoded buffer into samples (grown as needed): count samples of
    // `channels` interleaved channels at `rate`. End when the stream is over.
    DecodeStep next(std::vector<float>& samples, std::size_t& count, std::uint32_t& channels, std::uint32_t& rate);

    struct Impl;

private:
    explicit Decoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tamsel::core
