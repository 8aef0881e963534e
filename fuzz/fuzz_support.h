// Shared by every libFuzzer target (each area keeps its own in its fuzz/ folder): seeds written by the target itself.
// With KV_FUZZ_WRITE_SEEDS naming a folder, a target writes its seed files there (made with the
// project's own writers, so the fuzzer starts from files the project really produces) and exits;
// otherwise it fuzzes as usual. scripts/fuzz does both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kv::fuzz {

// (file name, bytes) of each seed.
using Seeds = std::vector<std::pair<std::string, std::string>>;

// Writes the seeds and ends the process when KV_FUZZ_WRITE_SEEDS is set; returns otherwise.
void writeSeedsIfAsked(Seeds (*make)());

// A property a target checks: when it does not hold, says which and aborts, which libFuzzer
// keeps as a finding.
void require(bool ok, const char* what);

// A fresh folder of this process's own under $TMPDIR (else /tmp), made once and removed as the
// process exits.
const std::filesystem::path& scratchFolder();

// For targets that read their input from disk: a file at `inside` (a relative path) under the
// scratch folder that holds the input's bytes on each call. Returns the folder.
const std::filesystem::path& inputFile(const std::filesystem::path& inside, const std::uint8_t* data,
                                       std::size_t size);

}  // namespace kv::fuzz

// One per target: the function that makes its seeds.
#define KV_FUZZ_SEEDS(make)                                              \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                 \
        kv::fuzz::writeSeedsIfAsked(make);                               \
        return 0;                                                        \
    }
