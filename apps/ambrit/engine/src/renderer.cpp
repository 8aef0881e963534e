/*
 * Mixes tracks A and B into the output, with one role audible at a time, and hands finished
 * objects back to their owner. process first carries out the queued commands, then adds up the
 * voices frame by frame and sends the sum through the listening filter. A voice copies its
 * position and gain when it starts, so a change is made by fading the old voice out and starting
 * another, which avoids clicks. RendererHost keeps the shared ownership on the sending side and
 * lets go of a source when its pointer comes back through the retired queue.
 */
#include "ambrit/renderer.h"

#include <algorithm>
#include <cmath>

namespace kelvane {

namespace {
// A NaN counts as "on", as any value other than 0.
bool nonzero(double v) { return !(v == 0.0); }
constexpr float kHalfPi = 1.5707963f;
}  // namespace

// While synced, B has no position of its own but follows A's playhead at the offset; playheadB
// counts just when sync is off.
std::int64_t Renderer::positionOf(Role role) const {
    if (role == kRoleA) return playhead;
    return synced ? playhead + offsetB : playheadB;
}

void Renderer::process(double* left, double* right, int frames) {
    drainCommands();
    for (int i = 0; i < frames; ++i) left[i] = right[i] = 0.0;
    for (int i = 0; i < frames; ++i) {
        float l = 0.0f, r = 0.0f;
        bool finished = false;
        for (Voice& v : voices) {
            if (!v.active) continue;
            float sl = 0.0f, sr = 0.0f;
            const std::int64_t length = std::int64_t(v.source->left.size());
            // Outside the file a voice is silent but keeps advancing, so a B with a negative
            // offset comes in at the right moment.
            if (v.position >= 0 && v.position < length) {
                sl = v.source->left[std::size_t(v.position)];
                sr = v.source->right[std::size_t(v.position)];
            }
            float weight;
            if (v.fadePos >= 0) {
                const float t = float(v.fadePos) / float(v.fadeLen) * kHalfPi;
                // Halfway through a fade both weights are about 0.707, so a crossfade keeps its
                // power steady. A fadePos of -1 means no fade is running.
                weight = v.fadingOut ? std::cos(t) : std::sin(t);
            } else {
                weight = v.fadingOut ? 0.0f : 1.0f;
            }
            l += sl * v.gain * weight;
            r += sr * v.gain * weight;
            ++v.position;
            if (v.fadePos >= 0 && ++v.fadePos >= v.fadeLen) {
                v.fadePos = -1;
                if (v.fadingOut) {
                    v.active = false;
                    finished = true;
                }
            }
        }
        // The voice that just ended may have been the last one reading a replaced source.
        if (finished) releasePending();
        // Tapped before the filter and the mono switch, so the scope gets the unprocessed tracks.
        if (tap) tapFrame();
        filterProcessor.process(l, r);
        if (mono) l = r = (l + r) * 0.5f;
        left[i] = double(l);
        right[i] = double(r);
        if (playing) {
            ++playhead;
            if (!synced) ++playheadB;
            if (looping && playhead >= loopEnd) {
                playhead = loopStart;
                // B jumps back by the loop's length and keeps its distance: for a loop from 1000
                // to 5000, 5200 becomes 1200. The old voice plays on past the end while it fades.
                if (!synced) playheadB += loopStart - loopEnd;
                fadeOutRole(listenRole);
                startVoice(listenRole);
            }
        }
    }
    returnKernel(filterProcessor.releaseFinished());
    if (tap) tap->setHasB(playing && sourceB != nullptr);
    publishedPlayhead.store(playhead, std::memory_order_relaxed);
    publishedPlayheadB.store(positionOf(kRoleB), std::memory_order_relaxed);
    publishedPlaying.store(playing, std::memory_order_relaxed);
    publishedRole.store(listenRole, std::memory_order_relaxed);
}

void Renderer::drainCommands() {
    RenderCommand c;
    while (commands.pop(c)) execute(c);
}

void Renderer::execute(const RenderCommand& c) {
    switch (c.code) {
    case RenderCommand::Source: {
        const PreparedSource*& slot = c.role == kRoleA ? sourceA : sourceB;
        const PreparedSource* old = slot;
        slot = c.source;
        // The slot already holds the new pointer, so the old source waits just for voices that
        // still read it.
        retireLater(old);
        if (c.role == listenRole) {
            fadeOutRole(c.role);
            startVoice(listenRole);
        }
        break;
    }
    case RenderCommand::Gain:
        (c.role == kRoleA ? gainA : gainB) = float(c.value);
        // A running voice keeps the gain it started with; the new value is heard through a
        // crossfade.
        if (c.role == listenRole) {
            fadeOutRole(c.role);
            startVoice(listenRole);
        }
        break;
    case RenderCommand::Offset:
        offsetB = c.position;
        if (listenRole == kRoleB && synced) {
            fadeOutRole(kRoleB);
            startVoice(listenRole);
        }
        break;
    case RenderCommand::Sync: {
        const bool on = nonzero(c.value);
        if (synced && !on) {
            // B takes over its present position, so leaving sync causes no jump.
            playheadB = offsetB + playhead;
            synced = false;
        } else if (!synced && on) {
            synced = true;
            // Restarts the voice just when returning to sync actually moves B.
            if (playheadB != offsetB + playhead && listenRole == kRoleB) {
                fadeOutRole(kRoleB);
                startVoice(kRoleB);
            }
        } else {
            synced = on;
        }
        break;
    }
    case RenderCommand::Listen:
        if (c.role == listenRole) break;
        fadeOutRole(listenRole);
        // Set between the two calls: the old role has to fade out and the new one to start.
        listenRole = c.role;
        startVoice(listenRole);
        break;
    case RenderCommand::Play: {
        const bool on = nonzero(c.value);
        if (playing == on) break;
        playing = on;
        if (on) {
            startVoice(listenRole);
        } else {
            fadeOutRole(kRoleB);
            fadeOutRole(kRoleA);
        }
        break;
    }
    case RenderCommand::Seek: {
        const std::int64_t target = std::max<std::int64_t>(c.position, 0);
        // Keeps the distance between A and an unsynced B: seeking A from 1000 to 3000 moves B
        // forward by 2000.
        if (!synced) playheadB += target - playhead;
        playhead = target;
        fadeOutRole(listenRole);
        startVoice(listenRole);
        break;
    }
    case RenderCommand::SeekB:
        // In sync the shared playhead moves so that B lands on the requested frame, but not to
        // before A's start.
        if (synced) playhead = std::max<std::int64_t>(c.position - offsetB, 0);
        else playheadB = std::max<std::int64_t>(c.position, 0);
        fadeOutRole(listenRole);
        startVoice(listenRole);
        break;
    case RenderCommand::Loop:
        // An end at or before the start switches looping off.
        looping = nonzero(c.value) && c.extra > c.position;
        loopStart = std::max<std::int64_t>(c.position, 0);
        loopEnd = c.extra;
        break;
    case RenderCommand::Mono:
        mono = nonzero(c.value);
        break;
    case RenderCommand::Kernel:
        returnKernel(filterProcessor.setKernel(c.kernel));
        break;
    default:
        break;
    }
}

// Takes a free voice, else one that is fading out, else the first. The position comes from
// positionOf, so playheads, offset and sync must be up to date before the call. Does nothing while
// stopped or without a source.
void Renderer::startVoice(Role role) {
    if (!playing) return;
    const PreparedSource* source = role == kRoleA ? sourceA : sourceB;
    if (!source) return;
    Voice* chosen = nullptr;
    for (Voice& v : voices)
        if (!v.active) { chosen = &v; break; }
    if (!chosen)
        for (Voice& v : voices)
            if (v.fadingOut) { chosen = &v; break; }
    if (!chosen) chosen = &voices[0];
    chosen->active = true;
    chosen->source = source;
    chosen->role = role;
    chosen->position = positionOf(role);
    chosen->gain = role == kRoleA ? gainA : gainB;
    chosen->fadePos = 0;
    chosen->fadingOut = false;
    chosen->fadeLen = fadeSamples;
    // Reusing a voice may have dropped the last use of a replaced source.
    releasePending();
}

void Renderer::fadeOutRole(Role role) {
    for (Voice& v : voices) {
        if (!v.active || v.role != role || v.fadingOut) continue;
        // A fade-in that is interrupted turns round at its present level: stopped at 100 of 480 it
        // goes on as a fade-out from 380, since sin(t) equals cos(pi/2 - t).
        v.fadePos = v.fadePos < 0 ? 0 : std::max(0, fadeSamples - v.fadePos);
        v.fadingOut = true;
        v.fadeLen = fadeSamples;
    }
}

// Parks a replaced source until no voice reads it; releasePending may send it back at once.
void Renderer::retireLater(const PreparedSource* source) {
    if (!source) return;
    for (auto& slot : pending) {
        if (!slot) {
            slot = source;
            break;
        }
    }
    releasePending();
}

void Renderer::releasePending() {
    for (auto& slot : pending) {
        if (!slot) continue;
        // A source that is set again in a role can go back straight away: the host counts its
        // uses, so returning one leaves the current one counted.
        bool mayGo = slot == sourceA || slot == sourceB;
        if (!mayGo) {
            mayGo = true;
            for (const Voice& v : voices)
                if (v.active && v.source == slot) { mayGo = false; break; }
        }
        // If the queue is full the pointer stays parked and is tried again at the next call.
        if (mayGo && retired.push(slot)) slot = nullptr;
    }
}

// Records both tracks at the same moment with their gains, whichever is being heard. A track that
// is out of range leaves its default values in the frame.
void Renderer::tapFrame() {
    if (!playing) return;
    ScopeTap::Frame f;
    if (sourceA && playhead >= 0 && playhead < std::int64_t(sourceA->left.size())) {
        f.aLeft = sourceA->left[std::size_t(playhead)] * gainA;
        f.aRight = sourceA->right[std::size_t(playhead)] * gainA;
    }
    const std::int64_t pb = positionOf(kRoleB);
    if (sourceB && pb >= 0 && pb < std::int64_t(sourceB->left.size())) {
        f.bLeft = sourceB->left[std::size_t(pb)] * gainB;
        f.bRight = sourceB->right[std::size_t(pb)] * gainB;
    }
    tap->write(f, playhead);
}

void Renderer::returnKernel(const FirKernel* kernel) {
    if (kernel) kernelReturns.push(kernel);  // dropped when full: the owner keeps it alive
}

// Sends the raw pointer and keeps a shared one with a count, one per successful send. A source set
// for both A and B has count 2 and is let go after two returns. A null source clears the role; a
// full queue returns false and records nothing.
bool RendererHost::setSource(Role role, std::shared_ptr<const PreparedSource> source) {
    collect();
    RenderCommand c;
    c.code = RenderCommand::Source;
    c.role = role;
    c.source = source.get();
    if (!renderer->commands.push(c)) return false;
    if (source) {
        Entry& e = sources[source.get()];
        e.source = std::move(source);
        e.count += 1;
    }
    return true;
}

// Must run on the same thread as setSource, because the map has no lock; that also means a return
// can't be processed before its send was counted.
void RendererHost::collect() {
    const PreparedSource* s = nullptr;
    while (renderer->retired.pop(s)) {
        auto it = sources.find(s);
        if (it == sources.end()) continue;
        if (--it->second.count <= 0) sources.erase(it);
    }
}

bool RendererHost::send(const RenderCommand& command) {
    collect();
    return renderer->commands.push(command);
}

int RendererHost::count(const PreparedSource* source) const {
    auto it = sources.find(source);
    return it == sources.end() ? 0 : it->second.count;
}

}  // namespace kelvane
