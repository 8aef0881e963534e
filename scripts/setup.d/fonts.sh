#!/usr/bin/env bash
# Fetches the free interface faces into third_party/fonts/ (git-ignored) from the npm
# registry. Safe to run again: faces already present are kept. When a face cannot be had
# the build stands DejaVu in for it under the same name (see platform/graphics).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dest="$root/third_party/fonts"
mkdir -p "$dest"

# <file we ship>  <npm package>  <file inside the package>
faces=(
  "Michroma-Regular.ttf        @expo-google-fonts/michroma         400Regular/Michroma_400Regular.ttf"
  "Saira-Regular.ttf           @expo-google-fonts/saira            400Regular/Saira_400Regular.ttf"
  "Saira-Medium.ttf            @expo-google-fonts/saira            500Medium/Saira_500Medium.ttf"
  "Saira-SemiBold.ttf          @expo-google-fonts/saira            600SemiBold/Saira_600SemiBold.ttf"
  "Rajdhani-SemiBold.ttf       @expo-google-fonts/rajdhani         600SemiBold/Rajdhani_600SemiBold.ttf"
  "PermanentMarker-Regular.ttf @expo-google-fonts/permanent-marker 400Regular/PermanentMarker_400Regular.ttf"
  "Caveat-Medium.ttf           @expo-google-fonts/caveat           500Medium/Caveat_500Medium.ttf"
  "Roboto-Regular.ttf          @expo-google-fonts/roboto           400Regular/Roboto_400Regular.ttf"
)

if ! command -v npm >/dev/null 2>&1; then
  echo "fonts: npm not found; DejaVu will stand in for the interface faces" >&2
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A unpacked=()

for row in "${faces[@]}"; do
  read -r file pkg inner <<<"$row"
  [ -s "$dest/$file" ] && continue
  if [ -z "${unpacked[$pkg]:-}" ]; then
    dir="$work/$(echo "$pkg" | tr '/@' '__')"
    mkdir -p "$dir"
    if (cd "$dir" && timeout 120 npm pack --silent "$pkg" >/dev/null 2>&1) && tar xzf "$dir"/*.tgz -C "$dir"; then
      unpacked[$pkg]="$dir/package"
    else
      unpacked[$pkg]="-"
    fi
  fi
  src="${unpacked[$pkg]}/$inner"
  if [ "${unpacked[$pkg]}" != "-" ] && [ -s "$src" ]; then
    cp "$src" "$dest/$file.tmp" && mv "$dest/$file.tmp" "$dest/$file"
    # The licence travels with the faces.
    [ -f "${unpacked[$pkg]}/LICENSE_FONT" ] && cp "${unpacked[$pkg]}/LICENSE_FONT" "$dest/${file%%-*}-OFL.txt"
  else
    echo "fonts: could not fetch $file from $pkg; DejaVu will stand in" >&2

  fi
done
exit 0
