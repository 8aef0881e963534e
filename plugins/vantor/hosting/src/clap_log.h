#pragma once
// The host log extension, missing from the CLAP headers in use: its published id and layout.
#include "clap/host.h"

static const char CLAP_EXT_LOG[] = "clap.log";

extern "C" {
typedef int32_t clap_log_severity;
typedef struct clap_host_log {
    void(CLAP_ABI* log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;
}
