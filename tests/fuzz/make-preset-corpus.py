#!/usr/bin/env python3
"""Writes the preset reader's seed corpus: presets as the plug-in writes them, the older
single-group form, partial and odd ones, and a few that are refused. The committed corpus was
made with this script; run it again only to change it."""
import json
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "preset")
os.makedirs(out, exist_ok=True)
for name in os.listdir(out):
    os.remove(os.path.join(out, name))


def single(value):
    """A value as the plug-in writes it: the single-precision float widened to double."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def group(*values):
    return [single(v) for v in values] + [0.5] * (8 - len(values))


def params(**changes):
    p = {"bars": 4, "bpm": 128.0, "beatsPerBar": 4, "styleIndex": 0, "quality": 1, "keyMode": 0,
         "rootNote": -1, "intensity": single(0.7), "seed": 42, "targetVariant": 0, "param1": 0.5,
         "param2": 0.5, "param3": 0.5, "param4": 0.5, "loopPattern": 1, "rhythmDivision": 1,
         "swing": single(0.16), "density": single(0.68), "ghostNotes": single(0.24),
         "hatPerc": single(0.56), "smoothness": single(0.82), "advancedTone": group(),
         "advancedTexture": group(), "advancedSpace": group(), "advancedRhythm": group()}
    p.update(changes)
    return p


def preset(name, target, target_name, **changes):
    p = params(**changes)
    advanced = {"param%d" % (i + 1): v for i, v in enumerate(p["advancedTone"])}
    advanced.update({"tone": p["advancedTone"], "texture": p["advancedTexture"],
                     "space": p["advancedSpace"], "rhythm": p["advancedRhythm"]})
    return {"name": name, "author": "Quellmarch", "category": target_name, "description": "Seed",
            "target": target, "targetName": target_name, "params": p, "advanced": advanced}


def as_file(value):
    """Two-space indent, keys sorted, UTF-8 and CR LF, as preset files are written."""
    return json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False).replace("\n", "\r\n").encode("utf-8")


seeds = {
    "factory-riser.json": as_file(preset("Classic Riser 4bar", 0, "Riser")),
    "drum-loop.json": as_file(preset("Punchy 4x4 Drums", 4, "Drum Loop", targetVariant=1, intensity=single(0.78),
                                     swing=single(0.08), advancedRhythm=group(0.1, 0.9, 1.0, 0.0))),
    "braam-utf8.json": as_file(preset("Brääm \u00e9t\u00e9 \U0001F50A", 2, "Impact", targetVariant=7, rootNote=62,
                                      keyMode=2, seed=-2147483648)),
    "single-group.json": json.dumps({"name": "Old", "target": 3, "params": {"bars": 8},
                                     "advanced": {"param1": 0.2, "param8": 0.9}}).encode(),
    "short-arrays.json": json.dumps({"name": "Short",
                                     "params": {"advancedTone": [0.1, 0.2], "advancedSpace": [1, 0] * 4 + [1]},
                                     "advanced": {"tone": [True, False]}}).encode(),
    "booleans-and-fractions.json": b'{"name":"Odd","target":true,"params":{"bars":7.9,"quality":false,"bpm":60}}',
    "minimal.json": b'{"name":"x"}',
    "empty-object.json": b"{}",
    "out-of-range.json": b'{"name":"Far","params":{"bars":65,"bpm":1e309}}',
    "wrong-type.json": b'{"name":"Wrong","params":{"seed":null,"bars":"4"}}',
    "params-array.json": b'{"name":"List","params":[1,2,3]}',
    "huge-integer.json": b'{"name":"Huge","params":{"seed":18446744073709551615,"rootNote":-9223372036854775808}}',
    "trailing.json": b'{"name":"Tail"} {}',
    "comment.json": b'{"name":"C" /* no */}',
    "cut.json": as_file(preset("Cut", 1, "Downer"))[:200],
    "not-utf8.json": b'{"name":"o\xe9","description":"\xff\xfe"}',
    "deep.json": b"[" * 200 + b"]" * 200,
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
