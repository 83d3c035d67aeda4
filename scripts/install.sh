#!/usr/bin/env bash
# Fresh machine to installed plug-in: packages, a Release build, and Orvo.vst3 in ~/.vst3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target Orvo_VST3

bundle="$build/Orvo_artefacts/Release/VST3/Orvo.vst3"
dest_dir="${HOME}/.vst3"
mkdir -p "$dest_dir"
# Copy beside the old bundle, then swap, so a host never sees a half-copied bundle.
staging=$(mktemp -d "$dest_dir/.Orvo.vst3.XXXXXX")
cp -R "$bundle/." "$staging/"
rm -rf "$dest_dir/Orvo.vst3.old"
[ -e "$dest_dir/Orvo.vst3" ] && mv "$dest_dir/Orvo.vst3" "$dest_dir/Orvo.vst3.old"
mv "$staging" "$dest_dir/Orvo.vst3"
rm -rf "$dest_dir/Orvo.vst3.old"
echo "Installed $dest_dir/Orvo.vst3"
