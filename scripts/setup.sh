#!/usr/bin/env bash
# Installs everything the build and the tests need from Debian 12's packages.
# Safe to run again: apt skips what is already installed.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev python3
    # the framework and the libraries it links on Linux
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev zlib1g-dev libpng-dev libjpeg-dev
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxext-dev libxcomposite-dev libasound2-dev
    # engine libraries
    nlohmann-json3-dev libsoxr-dev librubberband-dev libebur128-dev libfftw3-dev libmpg123-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    # real encoders and real material used by the tests
    sox libsox-fmt-all lame ffmpeg fluidsynth fluid-soundfont-gm hydrogen-data
    # labelled material from other makers' samples, for the analysis' scores
    avldrums.lv2-soundfont musescore-general-soundfont-small espeak-ng
    # material the source classifier's rules were never chosen on, kept aside as a check: more
    # hydrogen kits and a third General MIDI soundfont
    hydrogen-drumkits timgm6mb-soundfont
    # outside references the benchmarks and tests compare against
    aubio-tools rubberband-cli
    # public material the quality sweeps make their sources from: a second General MIDI
    # soundfont and a speech synthesiser
    musescore-general-soundfont-small espeak-ng
    # a display, input sent through it and a fixed font for the host, editor and component tests
    xvfb xauth fonts-dejavu-core libxtst-dev
    # locale sources, to run texts under a host locale with a decimal comma
    locales
    # CPU load beside the test suite, to show that no test depends on how fast the machine is
    stress-ng
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
