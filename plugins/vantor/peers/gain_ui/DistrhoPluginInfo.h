// DPF's build-time description of "Gain UI DPF" (DPF reads this header by name).
#pragma once

#define DISTRHO_PLUGIN_BRAND "Interop Peers"
#define DISTRHO_PLUGIN_NAME "Gain UI DPF"
#define DISTRHO_PLUGIN_URI "urn:interop-peers:gain-ui-dpf"
#define DISTRHO_PLUGIN_CLAP_ID "org.interop-peers.gain-ui-dpf"

#define DISTRHO_PLUGIN_HAS_UI 1
#define DISTRHO_UI_USE_CAIRO 1
#define DISTRHO_UI_USER_RESIZABLE 0
#define DISTRHO_UI_DEFAULT_WIDTH 240
#define DISTRHO_UI_DEFAULT_HEIGHT 120
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_NUM_INPUTS 2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx"
