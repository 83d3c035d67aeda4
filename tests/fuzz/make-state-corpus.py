#!/usr/bin/env python3
"""Writes the plug-in state reader's seed corpus: a bare parameter blob, containers with a source,
regions and one or four stored results, and a few broken states. The committed corpus was made
with this script; run it again only to change it."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "state")
os.makedirs(out, exist_ok=True)
for name in os.listdir(out):
    os.remove(os.path.join(out, name))


def parameter_blob(root_attributes, children):
    xml = '<Parameters %s>%s</Parameters>' % (root_attributes, children)
    text = xml.encode("utf-8") + b"\0"
    return struct.pack("<ii", 0x21324356, len(text) - 1) + text


def audio_block(channels, samples, value=0.25):
    return struct.pack("<ii", channels, samples) + struct.pack("<f", value) * (channels * samples)


def media(variations, regions=((0.1, 0.5),), name=b"loop.wav", source=(1, 8)):
    record = struct.pack("<dd", 48000.0, 44100.0) + struct.pack("<i", len(name)) + name
    record += struct.pack("<ii", len(regions), len(regions) - 1)
    pairs = list(regions) + [(0.0, 0.0)] * (4 - len(regions))
    for start, end in pairs:
        record += struct.pack("<ff", start, end)
    record += audio_block(*source)
    record += struct.pack("<ii", variations, 0)
    for i in range(variations):
        record += struct.pack("<fiiii", 128.0, 4, 4, 1, 7 + i) + audio_block(2, 4, 0.1 * i)
    return record


def container(blob, record, version=2):
    return b"ORV2" + struct.pack("<ii", version, len(blob)) + blob + record


blob = parameter_blob('schemaVersion="1" lockedRootNote="62"',
                      '<PARAM id="bpm" value="100"/><PARAM id="bars" value="8"/><PARAM id="swing" value="0.3"/>')
states = {
    "bare-blob.bin": blob,
    "empty-blob.bin": parameter_blob("", ""),
    "source-only.bin": container(blob, media(0)),
    "one-result.bin": container(blob, media(1, regions=())),
    "four-results.bin": container(blob, media(4, regions=((0.0, 0.25), (0.3, 0.6), (0.7, 1.0)))),
    "utf8-name.bin": container(blob, media(0, name="Drum \u00e9t\u00e9.wav".encode("utf-8"))),
    "cut.bin": container(blob, media(1))[:-3],
    "bad-version.bin": container(blob, media(0), version=3),
    # an attribute named twice once passed the checks with one value and applied the other
    "repeated-attribute.bin": parameter_blob("", '<PARAM id="bpm" value="100" id="swing" value="0.3"/>'),
}
for name, data in states.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
