#!/usr/bin/env python3
"""Checks the #include lines of the source tree against its layers.

Usage: scripts/check-layers.py [--root DIR]

Every source file belongs to a library and, inside it, to a layer (the tables below, drawn as
in docs/architecture.md). An #include is resolved the way the build resolves it (for a quoted
one the including file's folder first; then its own library's roots, then every other root) and
must name a file

  - of the same library in the same or a lower layer, or of a library below (LIBRARIES);
  - not of another room of a layer whose folders are rooms (one folder per module: a module
    never includes another module; what two modules share belongs in a lower layer).

Includes that resolve to no file of the tree (system and generated headers) are not checked.
Tests, benchmarks, fuzz targets and examples may include anything and are not checked. Prints
one line per wrong include and exits with 1 when there is one; 0 otherwise.
"""

import argparse
import os
import re
import sys

# Libraries, lowest first, with the libraries each may include. A library's entry lists its
# folder (relative to the root) and the folders its own includes are written against.
LIBRARIES = {
    # name: (folder, include roots, may include)
    "support": ("support", ["support/rawframe/include"], []),
    "toolkit": ("algorithms/toolkit", ["algorithms/toolkit/include"], []),
    "algocommon": ("algorithms/common", ["algorithms/common/include"], ["toolkit"]),
    "correction": ("algorithms/correction",
                   ["algorithms/correction", "algorithms/correction/include"],
                   ["toolkit", "algocommon"]),
    "postproc": ("algorithms/postproc",
                 ["algorithms/postproc", "algorithms/postproc/include"],
                 ["toolkit", "algocommon"]),
    "core": ("core", ["core", "core/include"],
             ["toolkit", "algocommon", "correction", "postproc"]),
    "virtualcam": ("virtualcam", ["virtualcam/include"], ["support"]),
    "camera": ("camera", ["camera", "camera/include"], ["core", "virtualcam"]),
    "python": ("python", ["python"], ["camera", "core"]),
    "tools": ("tools", ["tools"], ["camera", "core", "correction", "support"]),
}

# Layers inside a library, lowest first: (folder relative to the library, layer, rooms). A
# file takes the entry of the longest folder that holds it; a library's files outside every
# entry are in layer 0. With rooms true every sub-folder of the entry is a room of its own.
LAYERS = {
    "correction": [
        ("include", 0, False),
        ("common", 1, False),
        ("calibration", 1, False),
        ("modules", 3, False),  # the module table over the rooms
        ("modules/*", 2, True),
        ("preprocess", 4, False),
        ("pipeline", 4, False),
        ("main", 5, False),
    ],
    "postproc": [
        ("include", 0, False),
        ("common", 1, False),
        ("modules", 3, False),
        ("modules/*", 2, True),
        ("pipeline", 4, False),
        ("main", 5, False),
    ],
}

# Folders never checked as includers.
EXEMPT = ("tests/", "bench/", "examples/", "build", "debian/", ".git/")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_EXT = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")


def library_of(path):
    best = None
    for name, (folder, _, _) in LIBRARIES.items():
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(LIBRARIES[best][0]):
                best = name
    return best


def layer_of(lib, path):
    """(layer, room) of a file of lib: room is the folder that bounds it within its layer."""
    rel = path[len(LIBRARIES[lib][0]) + 1:]
    best = ("", 0, False, "")
    for folder, layer, rooms in LAYERS.get(lib, []):
        if folder.endswith("/*"):
            base = folder[:-2]
            parts = rel.split("/")
            depth = base.count("/") + 1
            # A room is a folder one level below base holding the file (not base's own files).
            if rel.startswith(base + "/") and len(parts) > depth + 1:
                room = "/".join(parts[:depth + 1])
                if len(room) > len(best[0]):
                    best = (room, layer, rooms, room)
        elif rel.startswith(folder + "/") and len(folder) > len(best[0]):
            best = (folder, layer, rooms, folder)
    return best[1], (best[3] if best[2] else None), best[0]


def resolve(root, including, name, lib, quoted):
    """The tree file an include names, relative to root; None when none does."""
    candidates = [os.path.join(os.path.dirname(including), name)] if quoted else []
    order = [lib] + [n for n in LIBRARIES if n != lib] if lib else list(LIBRARIES)
    for n in order:
        candidates += [os.path.join(r, name) for r in LIBRARIES[n][1]]
    for c in candidates:
        c = os.path.normpath(c)
        if os.path.isfile(os.path.join(root, c)):
            return c
    return None


def check(root):
    faults = []
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        rel_dir = "" if rel_dir == "." else rel_dir
        dirnames[:] = sorted(d for d in dirnames
                             if not (os.path.join(rel_dir, d) + "/").startswith(EXEMPT))
        for fn in sorted(filenames):
            if not fn.endswith(SOURCE_EXT):
                continue
            path = os.path.join(rel_dir, fn)
            lib = library_of(path)
            if lib is None:
                continue
            layer, room, _ = layer_of(lib, path)
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for lineno, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    name = m.group(2)
                    target = resolve(root, path, name, lib, m.group(1) == '"')
                    if target is None:
                        continue
                    why = judge(lib, path, layer, room, target)
                    if why:
                        shown = f'"{name}"' if m.group(1) == '"' else f"<{name}>"
                        faults.append(f"{path}:{lineno}: #include {shown} ({target}): " + why)
    return faults


def judge(lib, path, layer, room, target):
    tlib = library_of(target)
    if tlib is None:
        return "includes a file outside every library"
    if tlib != lib:
        if tlib in LIBRARIES[lib][2]:
            return None
        return f"library {lib} may not include library {tlib}"
    tlayer, troom, tfolder = layer_of(lib, target)
    if tlayer > layer:
        folder = layer_of(lib, path)[2] or "(top)"
        return f"{lib}: {folder} (layer {layer}) includes {tfolder} (layer {tlayer}) above it"
    if troom is not None and room is not None and troom != room:
        return f"{room} includes another module's folder {troom}"
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = ap.parse_args()
    faults = check(args.root)
    for line in faults:
        print(line)
    if faults:
        print(f"{len(faults)} include(s) break the layers (scripts/check-layers.py)",
              file=sys.stderr)
        return 1
    print("layers: every include goes down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
