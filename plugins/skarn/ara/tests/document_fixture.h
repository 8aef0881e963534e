#pragma once
// A scripted host around KV Skarn's document controller, with helpers to wait for analysis.
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ara/ARAHost.h"
#include "skarn/document.h"

namespace skarn::testdoc {

struct Doc {
    std::unique_ptr<ARA::Host::TestHost> host = std::make_unique<ARA::Host::TestHost>(SkarnDocumentController::getARAFactory());
    SkarnDocumentController& dc() const { return *static_cast<SkarnDocumentController*>(host->controller()); }
    SkarnAudioSource* source(int track) const { return reinterpret_cast<SkarnAudioSource*>(host->sourceRef(track)); }

    // Adds tracks (name, samples, start seconds) in one edit cycle with samples access on.
    struct New {
        const char* name;
        std::vector<std::vector<float>> channels;
        double start = 0;
        double rate = 48000;
    };
    std::vector<int> add(std::vector<New> tracks) {
        std::vector<int> out;
        host->beginEditing();
        for (auto& t : tracks) {
            const int i = host->addTrack(t.name, std::string("id-") + t.name, t.rate, std::move(t.channels), t.start);
            host->enableSamplesAccess(i, true);
            out.push_back(i);
        }
        host->endEditing();
        return out;
    }
    // Model-update calls until no group runs any more (each call takes finished runs over).
    void settle() const {
        for (int i = 0; i < 2000; ++i) {
            host->notifyModelUpdates();
            bool running = false;
            for (auto& g : dc().groups) running = running || g->worker.joinable();
            if (!running) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

}  // namespace skarn::testdoc
