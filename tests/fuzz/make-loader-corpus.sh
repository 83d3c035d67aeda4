#!/usr/bin/env bash
# Writes the loader's seed corpus: one tiny file per decoder and container variant, plus a few
# broken ones. The committed corpus was made with this script; run it again only to change it.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/loader"
# Inputs that fuzzing once found faults with stay in the folder; these are overwritten.
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

tone=(synth 0.004 sine 440)
sox -n -r 8000 -c 1 -b 16 "$out/pcm16.wav" "${tone[@]}"
sox -n -r 8000 -c 2 -b 8 "$out/pcm8-stereo.wav" "${tone[@]}"
sox -n -r 8000 -c 3 -b 24 "$out/pcm24-extensible.wav" "${tone[@]}"
sox -n -r 8000 -c 2 -e floating-point -b 32 "$out/float32.wav" "${tone[@]}"
sox -n -r 8000 -c 2 -e floating-point -b 64 "$out/float64.wav" "${tone[@]}"
ffmpeg -v error -f lavfi -i "sine=f=440:r=8000:d=0.004" -c:a pcm_s16le -rf64 always "$out/rf64.wav"
sox -n -r 8000 -c 1 -b 16 "$out/pcm16.aiff" "${tone[@]}"
sox -n -r 8000 -c 1 -b 16 "$out/pcm16.flac" synth 0.01 sine 440
sox -n -r 8000 -c 1 "$out/vorbis.ogg" synth 0.01 sine 440
sox -n -r 8000 -c 1 -b 16 "$tmp/mp3-source.wav" synth 0.1 sine 440
lame --quiet -b 8 "$tmp/mp3-source.wav" "$out/mpeg.mp3"
lame --quiet -V 9 "$tmp/mp3-source.wav" "$out/mpeg-vbr.mp3"

# broken: cut short, and a RIFF size beyond the file
head -c 40 "$out/pcm16.wav" > "$out/cut.wav"
head -c 80 "$out/pcm16.flac" > "$out/cut.flac"
# a stream info that claims 60 million samples, where the frames hold 80
{ head -c 22 "$out/pcm16.flac"; printf '\003\223\207\000'; tail -c +27 "$out/pcm16.flac"; } \
    > "$out/flac-claims-60m-samples.flac"
{ printf 'RIFF\377\377\000\000'; tail -c +9 "$out/pcm16.wav"; } > "$out/riff-size-too-large.wav"
