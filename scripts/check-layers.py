#!/usr/bin/env python3
"""Fails when an include points up or sideways against the folder order of the library.

Each folder may include its own files and those of the folders below it:
    model, resources <- dsp <- analysis <- pipelines <- render <- files <- core <- ui <- editor
tools/, bench/ and tests/ sit on top and may include any of them. Usage: check-layers.py ROOT
"""
import pathlib
import re
import sys

LAYERS = [["model", "resources"], ["dsp"], ["analysis"], ["pipelines"], ["render"], ["files"], ["core"],
          ["ui"], ["editor"]]
TOP = ["tools", "bench", "tests"]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]*"')


def violations(root: pathlib.Path):
    for folder in RANK:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                if target in TOP:
                    yield f"{path.relative_to(root)}:{number}: {folder}/ includes {target}/, which sits on top"
                elif target in RANK and target != folder and RANK[target] >= RANK[folder]:
                    direction = "sideways" if RANK[target] == RANK[folder] else "up"
                    yield f"{path.relative_to(root)}:{number}: {folder}/ includes {target}/ ({direction})"


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    found = list(violations(root))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) against the layer order")
        return 1
    print("layers: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
