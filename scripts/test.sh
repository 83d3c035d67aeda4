#!/usr/bin/env bash
# Fresh machine to tested build: packages, the sanitizer builds (address/undefined with the
# fuzz targets, and thread), a Release build of everything, then every test in one ctest run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

jobs=$(nproc)
extra_dirs=()
for sanitizer in address thread; do
    dir="$root/build/sanitize-$sanitizer"
    CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DORVO_SANITIZE="$sanitizer" -DORVO_BUILD_BENCH=OFF
    cmake --build "$dir" -j "$jobs" --target orvo_sanitizer_checks
    extra_dirs+=("$dir")
done

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DORVO_EXTRA_CTEST_DIRS="$(IFS=';'; echo "${extra_dirs[*]}")"
cmake --build "$build" -j "$jobs"

cd "$build"
ctest --output-on-failure -j "$jobs"
