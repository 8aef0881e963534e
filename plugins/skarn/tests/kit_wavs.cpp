// Writes the generated kick, snare and tom tracks (each with the other drums' bleed at
// -14 dB) as 48 kHz float WAV files: kit-wavs FOLDER [SECONDS].
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../model/tests/generated_kit.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kit-wavs FOLDER [SECONDS]\n");
        return 1;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 4.0;
    const auto kit = skarn::testkit::kit(seconds > 0 ? seconds : 4.0, -14);
    const char* names[3] = {"k.wav", "s.wav", "t.wav"};
    for (int i = 0; i < 3; ++i) {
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
        const bool ok = sf_writef_float(f, x.data(), sf_count_t(x.size())) == sf_count_t(x.size());
        sf_close(f);
        if (!ok) return 1;
    }
    return 0;
}
