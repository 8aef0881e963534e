// DPF's build-time description of "Delay Gain DPF" (DPF reads this header by name).
#pragma once

#define DISTRHO_PLUGIN_BRAND "Interop Peers"
#define DISTRHO_PLUGIN_NAME "Delay Gain DPF"
#define DISTRHO_PLUGIN_URI "urn:interop-peers:delay-gain-dpf"
#define DISTRHO_PLUGIN_CLAP_ID "org.interop-peers.delay-gain-dpf"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "stereo"

#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_NUM_INPUTS 2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_WANT_LATENCY 1
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Delay"
