#pragma once
// The record the CLAP fixture (fixtures/clap_fixture.cpp) keeps of what it was given; the
// layout matches the fixture's own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "clap/host.h"
#include "peer_support.h"

namespace vantor_test {

inline const std::string kFixture = TestPlugin("Vantor Clap Fixture.clap");

struct FixtureRecord {
    std::atomic<int> inits, deinits, activations, starts, processes;
    std::atomic<long long> songPosBeats;
    std::atomic<unsigned> transportFlags;
    std::atomic<bool> restartFromAudio;
    std::atomic<int> guiCreated, guiDestroyed;
    std::atomic<unsigned long> parent;
    const clap_host_t* lastHost;
    std::atomic<bool> refuseEntryInit, hideFactory, refusePluginInit, refuseActivate;
    std::atomic<int> logged;
    std::atomic<long long> loggedSteady[8], loggedBeats[8];
    std::atomic<unsigned> loggedFrames[8];
};

// The fixture's record, once the adapter has opened the file.
inline FixtureRecord& Record() {
    void* h = ::dlopen(kFixture.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(h, nullptr);
    return *static_cast<FixtureRecord*>(::dlsym(h, "fixture_record"));
}

}  // namespace vantor_test
