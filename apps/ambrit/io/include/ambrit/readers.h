#pragma once
// Audio file readers of KV Ambrit: one file in, two float channels out. Plain functions with
// no state; each opens, reads and closes its file before it returns, so any thread may call
// them. Every failure is a std::runtime_error with a fixed English text that the loader shows
// as the file's error.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvane {

// One decoded file. `left` and `right` always have the same length (the frame count); a
// one-channel file has `right` equal to `left`. Full scale is 1.0.
struct WaveAudio {
    std::uint32_t sampleRate = 0;  // Hz, whole number (AIFF and fallback files: rounded)
    std::uint32_t channels = 0;    // as stored in the file, also above 2
    std::vector<float> left;
    std::vector<float> right;
};

// Reads by extension: .wav/.wave/.bwf, .aif/.aiff/.aifc, .flac and .mp3 go to their reader
// first and, when it throws, once more through readCoreAudio; when that fails too, the first
// reader's text is thrown. Every other file goes to readCoreAudio alone. `maxFrames` 0 means
// 1800 s at the file's own rate; a longer file is an error, never cut short.
WaveAudio readAudio(const std::filesystem::path& path, std::uint64_t maxFrames);

// The file name's extension, dot included, every byte through the C library's tolower.
std::string lowerExtension(const std::filesystem::path& path);

// Own RIFF/WAVE reader: PCM 16/24/32, float 32, extensible; 1 or 2 channels, 8000-384000 Hz.
WaveAudio readWave(const std::filesystem::path& path, std::uint64_t maxFrames);
// Own AIFF/AIFC reader: 8-32 bits, NONE/twos/sowt/FL32/fl32, any channel count, 8000-768000 Hz.
WaveAudio readAiff(const std::filesystem::path& path, std::uint64_t maxFrames);
// Whole-file decoders (FFmpeg): FLAC, and MP3 with encoder delay and padding trimmed.
WaveAudio readFlac(const std::filesystem::path& path, std::uint64_t maxFrames);
WaveAudio readMp3(const std::filesystem::path& path, std::uint64_t maxFrames);
// Anything FFmpeg decodes (m4a, caf, ogg, alac, adpcm, 8-bit or RF64 WAV ...), read in
// blocks of 8192 frames; the name given to the platform's audio file service elsewhere.
WaveAudio readCoreAudio(const std::filesystem::path& path, std::uint64_t maxFrames);

namespace detail {
// The first two channels of interleaved samples; "Invalid audio format" when channels or rate is 0.
WaveAudio fromInterleaved(const float* samples, std::uint64_t frames, std::uint32_t channels,
                          std::uint32_t sampleRate);
}  // namespace detail

}  // namespace kelvane
