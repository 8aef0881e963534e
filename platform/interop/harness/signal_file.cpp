/*
 * Loads and stores multichannel audio as a Signal of doubles, in a format picked from the path's
 * extension alone. readSignal and writeSignal both switch on kindOf: the raw kinds go to the
 * readRaw and writeRaw templates, while WAV leaves the switch for the JUCE code below it. Failures
 * come back as false with a message in error, and no state is kept between calls.
 */
#include "signal_file.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <bit>
#include <cstring>
#include <fstream>

namespace interop {

static_assert(std::endian::native == std::endian::little, "raw files are read and written as native floats");

namespace {

enum class Kind { F32, F64, Wav, Unknown };

Kind kindOf(const std::string& path) {
    // Lower-cased so that .WAV and .wav count as the same kind.
    const auto ext = juce::File(path).getFileExtension().toLowerCase();
    if (ext == ".f32") return Kind::F32;
    if (ext == ".f64") return Kind::F64;
    if (ext == ".wav") return Kind::Wav;
    return Kind::Unknown;
}

// The frame count comes from the file size: with 2 channels of float a frame is 8 bytes, so 24
// bytes give 3 frames and 20 are refused. An empty file passes as 0 frames. The channel count must
// be positive, as it is a factor of the divisor.
template <typename T>
bool readRaw(const std::string& path, int channels, Signal& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Cannot open " + path;
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t frameBytes = sizeof(T) * size_t(channels);
    if (bytes.size() % frameBytes != 0) {
        error = path + ": " + std::to_string(bytes.size()) + " bytes are not whole frames of " +
                std::to_string(channels) + " channels of " + std::to_string(sizeof(T) * 8) + "-bit floats";
        return false;
    }
    const size_t frames = bytes.size() / frameBytes;
    out.channels.assign(size_t(channels), std::vector<double>(frames));
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < size_t(channels); ++c) {
            T v;
            // In stereo float, frame 1 of channel 1 starts at byte (1 * 2 + 1) * 4 = 12. memcpy
            // avoids reading the char buffer through a pointer to T.
            std::memcpy(&v, bytes.data() + (i * size_t(channels) + c) * sizeof(T), sizeof(T));
            out.channels[c][i] = double(v);
        }
    return true;
}

template <typename T>
bool writeRaw(const std::string& path, const Signal& s, std::string& error) {
    std::vector<T> data(s.frames() * s.channels.size());
    // Each channel is indexed up to the length of the first, so all must be equally long. T
    // narrows the doubles to float for .f32.
    for (size_t i = 0; i < s.frames(); ++i)
        for (size_t c = 0; c < s.channels.size(); ++c) data[i * s.channels.size() + c] = T(s.channels[c][i]);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size() * sizeof(T)));
    out.close();
    // Tested after close so that a failed last flush counts too; a failed open also ends up here.
    if (!out) {
        error = "Cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace

bool isSignalFileName(const std::string& path) { return kindOf(path) != Kind::Unknown; }

bool readSignal(const std::string& path, int rawChannels, Signal& out, std::string& error) {
    // Drops old channels and resets rate to 0, which readRaw leaves as it is.
    out = {};
    switch (kindOf(path)) {
        case Kind::F32: return readRaw<float>(path, rawChannels, out, error);
        case Kind::F64: return readRaw<double>(path, rawChannels, out, error);
        case Kind::Unknown: error = path + ": unknown audio file type (use .f32, .f64 or .wav)"; return false;
        case Kind::Wav: break;
    }
    juce::File file(path);
    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (!stream->openedOk()) {
        error = "Cannot open " + path;
        return false;
    }
    juce::WavAudioFormat wav;
    // With true, JUCE deletes the stream itself when it cannot make a reader, so releasing it here
    // does not leak.
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream.release(), true));
    if (!reader || reader->numChannels == 0) {
        error = path + ": not a WAV file JUCE can read";
        return false;
    }
    juce::AudioBuffer<float> buffer(int(reader->numChannels), int(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    out.rate = reader->sampleRate;
    out.channels.assign(size_t(buffer.getNumChannels()), std::vector<double>(size_t(buffer.getNumSamples())));
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i) out.channels[size_t(c)][size_t(i)] = buffer.getSample(c, i);
    return true;
}

bool writeSignal(const std::string& path, const Signal& s, std::string& error) {
    switch (kindOf(path)) {
        case Kind::F32: return writeRaw<float>(path, s, error);
        case Kind::F64: return writeRaw<double>(path, s, error);
        case Kind::Unknown: error = path + ": unknown audio file type (use .f32, .f64 or .wav)"; return false;
        case Kind::Wav: break;
    }
    juce::File file(path);
    // JUCE opens an existing file for appending, so without this the new WAV would follow the old
    // content.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk()) {
        error = "Cannot write " + path;
        return false;
    }
    juce::WavAudioFormat wav;
    // Passes get(), not release(): if no writer is made, the unique_ptr still frees the stream.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), s.rate, unsigned(s.channels.size()), 32, {}, 0));
    if (!writer) {
        error = "Cannot write " + path + " as WAV";
        return false;
    }
    stream.release();  // the writer owns it now
    juce::AudioBuffer<float> buffer(int(s.channels.size()), int(s.frames()));
    for (size_t c = 0; c < s.channels.size(); ++c)
        for (size_t i = 0; i < s.frames(); ++i) buffer.setSample(int(c), int(i), float(s.channels[c][i]));
    if (!writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples())) {
        error = "Cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace interop
