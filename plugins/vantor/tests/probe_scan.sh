#!/bin/sh
# vantor_probe scan in a temporary home: KV Orvane, the JUCE and DPF VST3 peers and a stub
# "KV Vantor.vst3" in ~/.vst3 (with a folder link back to it), the DPF CLAP peer in ~/.clap and
# a second CLAP folder named by CLAP_PATH. Usage: probe_scan.sh PROBE MODULEINFO BUILD_DIR
set -eu
probe=$1 moduleinfo=$2 build=$3
for need in "$build/plugins/KV Orvane.vst3" "$build/testplugins/Interop Gain JUCE.vst3" \
            "$build/testplugins/Delay Gain DPF.vst3" "$build/testplugins/Delay Gain DPF.clap"; do
  [ -e "$need" ] || { echo "skipped: $need was not built"; exit 77; }
done
home=$(mktemp -d "${TMPDIR:-/tmp}/vantor-probe-XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.vst3/Peers" "$home/.clap" "$home/more"
cp -r "$build/plugins/KV Orvane.vst3" "$home/.vst3/"
cp -r "$build/testplugins/Interop Gain JUCE.vst3" "$build/testplugins/Delay Gain DPF.vst3" "$home/.vst3/Peers/"
# JUCE's bundle comes without module information; a packager writes it from the factory.
mkdir -p "$home/.vst3/Peers/Interop Gain JUCE.vst3/Contents/Resources"
"$moduleinfo" "$home/.vst3/Peers/Interop Gain JUCE.vst3" "$home/.vst3/Peers/Interop Gain JUCE.vst3/Contents/Resources/moduleinfo.json"
mkdir -p "$home/.vst3/KV Vantor.vst3/Contents/x86_64-linux"
cp "$build/testplugins/Delay Gain DPF.vst3/Contents/x86_64-linux/Delay Gain DPF.so" "$home/.vst3/KV Vantor.vst3/Contents/x86_64-linux/KV Vantor.so"
ln -s "$home/.vst3" "$home/.vst3/Peers/loop"
cp "$build/testplugins/Delay Gain DPF.clap" "$home/.clap/"
cp "$build/testplugins/Delay Gain DPF.clap" "$home/more/Second Delay.clap"

out=$(HOME="$home" CLAP_PATH="$home/more" "$probe" scan)
printf '%s\n' "$out"
tab=$(printf '\t')
expected="vst3${tab}Delay Gain DPF${tab}Interop Peers${tab}Delay${tab}$home/.vst3/Peers/Delay Gain DPF.vst3${tab}
vst3${tab}Interop Gain JUCE${tab}Interop Peers${tab}Tools${tab}$home/.vst3/Peers/Interop Gain JUCE.vst3${tab}
vst3${tab}Orvane${tab}Kelvane Audio${tab}Spatial${tab}$home/.vst3/KV Orvane.vst3${tab}
clap${tab}Delay Gain DPF${tab}${tab}Delay${tab}$home/.clap/Delay Gain DPF.clap${tab}
clap${tab}Second Delay${tab}${tab}Delay${tab}$home/more/Second Delay.clap${tab}"
if [ "$out" != "$expected" ]; then
  echo "expected:"
  printf '%s\n' "$expected"
  exit 1
fi
# The classes of one file, and a failure.
classes=$("$probe" classes clap "$home/.clap/Delay Gain DPF.clap")
case "$classes" in
  "clap${tab}Delay Gain DPF${tab}Interop Peers${tab}${tab}$home/.clap/Delay Gain DPF.clap${tab}org.interop-peers.delay-gain-dpf") ;;
  *) echo "classes: $classes"; exit 1 ;;
esac
err=$("$probe" classes clap "$home/.vst3/KV Orvane.vst3" || true)
[ "$err" = "error=Not a CLAP file" ] || { echo "classes of a bundle as CLAP: $err"; exit 1; }
echo "1 passed, 0 failed"
