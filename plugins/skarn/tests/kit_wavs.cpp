// Writes the generated kick, snare and tom tracks (each with the other drums' bleed at
// -14 dB) as 48 kHz float WAV files: kit-wavs FOLDER [SECONDS].
// kit-wavs compare IN OUT: the channels both files have are equal within 1e-6; prints the
// largest difference.
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../model/tests/generated_kit.h"

namespace {
// Loads a whole file into frames, interleaved, so channel c of frame i sits at i * channels + c.
// The frame and channel counts needed for that indexing come back in info. A read that delivers
// fewer frames than the header announced counts as a failure.
bool readAll(const char* path, SF_INFO& info, std::vector<float>& frames) {
    // libsndfile expects a zeroed format field when it opens an ordinary file for reading.
    info = SF_INFO{};
    SNDFILE* f = sf_open(path, SFM_READ, &info);
    if (!f) return false;
    frames.assign(size_t(info.frames) * size_t(info.channels), 0.0f);
    const bool ok = sf_readf_float(f, frames.data(), info.frames) == info.frames;
    sf_close(f);
    return ok;
}

// The result is the process exit status: 0 when every compared sample is close enough, otherwise
// 1.
int compare(const char* in, const char* out) {
    SF_INFO a, b;
    std::vector<float> x, y;
    if (!readAll(in, a, x) || !readAll(out, b, y)) {
        std::fprintf(stderr, "cannot read %s or %s\n", in, out);
        return 1;
    }
    // The loop below runs over a.frames and indexes both buffers with it, so unequal lengths must
    // stop here.
    if (a.frames != b.frames) {
        std::fprintf(stderr, "%lld frames in, %lld out\n", (long long)a.frames, (long long)b.frames);
        return 1;
    }
    double worst = 0;
    for (sf_count_t i = 0; i < a.frames; ++i)
        for (int c = 0; c < std::min(a.channels, b.channels); ++c) {
            // Each file is indexed with its own channel count: frame 10, channel 0 is element 10
            // of a mono file but element 20 of a stereo one.
            const float want = x[size_t(i) * size_t(a.channels) + size_t(c)];
            worst = std::max(worst, double(std::fabs(y[size_t(i) * size_t(b.channels) + size_t(c)] - want)));
        }
    std::printf("largest difference %.3g\n", worst);
    return worst <= 1e-6 ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "compare") return compare(argv[2], argv[3]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kit-wavs FOLDER [SECONDS]\n");
        return 1;
    }
    // atof gives 0 for text that is not a number; the next line turns zero and negative values
    // into 4 seconds.
    const double seconds = argc > 2 ? std::atof(argv[2]) : 4.0;
    const auto kit = skarn::testkit::kit(seconds > 0 ? seconds : 4.0, -14);
    const char* names[3] = {"k.wav", "s.wav", "t.wav"};
    for (int i = 0; i < 3; ++i) {
        // The folder must already exist, because opening a file for writing does not create
        // directories.
        const std::string path = std::string(argv[1]) + "/" + names[i];
        SF_INFO info{};
        info.samplerate = int(skarn::testkit::kRate);
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        if (!f) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        const auto& x = kit[size_t(i)].samples;
        // With one channel a frame is one sample, so the vector's size is also the frame count.
        const bool ok = sf_writef_float(f, x.data(), sf_count_t(x.size())) == sf_count_t(x.size());
        sf_close(f);
        if (!ok) return 1;
    }
    return 0;
}
