// DPF's build-time description of "Interop Gain DPF" (DPF reads this header by name).
#pragma once

#define DISTRHO_PLUGIN_BRAND "Interop Peers"
#define DISTRHO_PLUGIN_NAME "Interop Gain DPF"
#define DISTRHO_PLUGIN_URI "urn:interop-peers:gain-dpf"

#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_NUM_INPUTS 2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_WANT_LATENCY 1
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Tools"
