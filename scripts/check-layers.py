#!/usr/bin/env python3
"""Checks that includes point down the layers of src/ and that folders of one layer form no circle.

    check-layers.py [SRC_DIR]      (default: the src/ beside this script)

Layers, top to bottom: main.cpp; gui; controls; app; check, suggest; config, import, db, serial, metrics; model;
text.
A file may include its own folder and any folder below its own. Prints each offending file and
include, and exits with 1 when there is one.
"""
import pathlib
import re
import sys

LAYERS = [["main"], ["gui"], ["controls"], ["app"], ["check", "suggest"], ["config", "import", "db", "serial", "metrics"], ["model"], ["text"]]
LEVEL = {folder: level for level, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^/"]+)/[^"]+"', re.MULTILINE)


def folder_of(path, src):
    relative = path.relative_to(src)
    return "main" if len(relative.parts) == 1 else relative.parts[0]


def find_circle(edges):
    """A circle among the folders of one layer, as a list of folders, or None."""
    def visit(folder, trail):
        if folder in trail:
            return trail[trail.index(folder):] + [folder]
        for target in sorted(edges.get(folder, ())):
            circle = visit(target, trail + [folder])
            if circle:
                return circle
        return None

    for start in sorted(edges):
        circle = visit(start, [])
        if circle:
            return circle
    return None


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
    problems = []
    same_level = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        folder = folder_of(path, src)
        if folder not in LEVEL:
            problems.append(f"{path.relative_to(src)}: folder {folder} has no layer")
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if target not in LEVEL or target == folder:
                continue
            if LEVEL[target] < LEVEL[folder]:
                problems.append(f"{path.relative_to(src)}: includes {target}/, a layer above {folder}/")
            elif LEVEL[target] == LEVEL[folder]:
                same_level.setdefault(folder, set()).add(target)
    circle = find_circle(same_level)
    if circle:
        problems.append("folders of one layer include each other in a circle: " + " -> ".join(circle))
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"layers: every include of {src} points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
