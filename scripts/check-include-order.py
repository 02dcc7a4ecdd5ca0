#!/usr/bin/env python3
"""Checks that every quoted #include runs with the order of the libraries and of the foundation's areas.

Each source or header belongs to the unit of the folder it sits in (UNITS below). A file may include headers of
its own unit and of the units its unit builds on (USES, followed to the end). Tests (files under a library's
tests/ folder) may in addition include the test equipment (TEST_EQUIPMENT) and whatever TEST_USES grants their
unit. An include is resolved as the compiler would: next to the including file first, then in the include
folders of its own library, then in everyone else's. Headers that resolve nowhere (system headers written with
quotes, generated headers) are not checked.

Within the Kelvara application the folders are in an order of their own (APP_LAYERS): an include that runs back up
it fails unless it is one of the edges still to be turned around (APP_BACK_EDGES).

Usage: scripts/check-include-order.py [repository root]. Lists each offending include and exits 1 if any.
"""

import os
import re
import sys

# Units, lowest first: a folder prefix (from the repository root) belongs to the unit of its longest match.
FOUNDATION_AREAS = {
    "utils": ["utils", "math"],
    "sys": ["sys"],
    "io": ["io"],
    "net": ["net"],
    "connectivity": ["connectivity"],
    "audio": ["audio"],
    "gfx": ["gfx", "vg", "vg_rs", "graphics"],
    "map": ["map"],
}

UNITS = {}
for area, folders in FOUNDATION_AREAS.items():
    UNITS["foundation/" + area] = [
        f"libs/foundation/{layer}/{folder}" for layer in ("include", "src", "tests") for folder in folders
    ]
UNITS["foundation/shaders"] = ["libs/foundation/shaders"]
UNITS["foundation/test-support"] = ["libs/foundation/tests/support"]
UNITS.update({
    "voqplus": ["platform/voqplus"],
    "voqplus/test-support": ["platform/voqplus/tests/support"],
    "camsim": ["tools/camsim"],
    "shlbpack": ["tools/shlbpack"],
    "video-toolkit": ["libs/video-toolkit"],
    "scene-toolkit": ["libs/scene-toolkit"],
    "ui-toolkit": ["libs/ui-toolkit"],
    "app-toolkit": ["libs/app-toolkit"],
    "widget-gallery": ["tools/widget-gallery"],
    "widget-gallery/app": ["tools/widget-gallery/app"],
    "vistrel": ["products/vistrel"],
    "calibration": ["products/calibration"],
    "fendra": ["products/fendra"],
})

# What each unit builds on (the areas of libs/foundation/CMakeLists.txt, the links of each library).
USES = {
    "foundation/utils": [],
    "foundation/sys": ["foundation/utils"],
    "foundation/io": ["foundation/sys"],
    "foundation/net": ["foundation/io"],
    "foundation/connectivity": ["foundation/io"],
    "foundation/audio": ["foundation/io"],
    "foundation/gfx": ["foundation/io", "foundation/shaders"],
    "foundation/map": ["foundation/gfx", "foundation/net"],
    "foundation/shaders": [],
    "foundation/test-support": ["foundation/gfx", "foundation/net", "foundation/connectivity",
                                "foundation/audio"],
    "voqplus": [],
    "camsim": ["voqplus"],
    "voqplus/test-support": ["voqplus", "camsim"],
    "shlbpack": ["foundation/gfx"],
    "video-toolkit": ["foundation/gfx", "foundation/net", "foundation/connectivity", "foundation/audio",
                      "voqplus"],
    "scene-toolkit": ["foundation/gfx", "foundation/map"],
    "ui-toolkit": ["foundation/gfx", "foundation/net", "foundation/connectivity", "foundation/audio"],
    "app-toolkit": ["ui-toolkit", "video-toolkit", "scene-toolkit"],
    "widget-gallery": ["ui-toolkit"],
    "widget-gallery/app": ["widget-gallery", "app-toolkit"],
    "vistrel": ["video-toolkit", "ui-toolkit"],
    "calibration": ["vistrel", "app-toolkit", "video-toolkit", "ui-toolkit"],
    "fendra": ["calibration", "vistrel", "app-toolkit", "video-toolkit", "ui-toolkit"],
}

# Test equipment any test may use: the simulated camera, the VOQ+ test helpers, the foundation's fixtures.
TEST_EQUIPMENT = ["camsim", "voqplus/test-support", "foundation/test-support"]

# What tests may use beyond their unit. The UI toolkit's goldens are drawn through the application toolkit's
# vector drawing and text contexts (its library does not depend on it); the application toolkit's window tests
# show the widget gallery's view tree; the timeline's tests draw and drive it in the application window; the
# calibration's dialogs are drawn for their goldens the same way.
TEST_USES = {
    "ui-toolkit": ["app-toolkit"],
    "vistrel": ["app-toolkit"],
    "calibration": ["app-toolkit"],
    "app-toolkit": ["widget-gallery"],
}

# Include folders of each library, searched in this order (what CMake hands the compiler).
LIBRARY_ROOTS = [
    ("libs/foundation", ["include", "src", "tests"]),
    ("platform/voqplus", ["include", "src", "tests"]),
    ("tools/camsim", ["include", "src", "tests"]),
    ("tools/shlbpack", ["include", "src", "tests"]),
    ("libs/video-toolkit", ["include", "src", "tests"]),
    ("libs/scene-toolkit", ["include", "src", "tests"]),
    ("libs/ui-toolkit", ["include", "src", "tests"]),
    ("libs/app-toolkit", ["include", "src", "tests"]),
    ("tools/widget-gallery", ["include", "src", "app"]),
    ("products/vistrel", ["src/app", "src", "tests"]),
    ("products/calibration", ["src", "tests"]),
    ("products/fendra", ["src/app", "src", "tests"]),
]

# The folders of the Kelvara application, lowest first, with the wiring that builds the managers and screens
# of every folder (root) last: a file of one may include headers of its own folder and of the folders before
# it. Files directly in the application folder (the entry, the forward declarations) are in none and may be
# included from anywhere.
APP_ROOT = "products/fendra/src/app"
APP_LAYERS = ["helper", "notificationsmanager", "common", "cloud", "projects", "export", "model", "imagesetup",
              "devicemanagement", "projectconfiguration", "root"]

# The includes that may still run back up the application's folders (including file, included header, both
# from APP_ROOT): none is left, and one not listed here fails the check.
APP_BACK_EDGES = set()

# In no unit: consumers of everything and build-time generators.
UNCHECKED = ["bench/", "fuzz/", "tools/date-locales/", "tools/string-table/", "tools/unicode-tables/",
             "tools/icon-font/", "tools/font-kern/", "build"]

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inl")
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def closure(unit, extra=()):
    seen = set()
    pending = [unit, *extra]
    while pending:
        current = pending.pop()
        if current in seen:
            continue
        seen.add(current)
        pending.extend(USES.get(current, []))
    return seen


def unit_of(path):
    best, best_length = None, -1
    for unit, prefixes in UNITS.items():
        for prefix in prefixes:
            if (path == prefix or path.startswith(prefix + "/")) and len(prefix) > best_length:
                best, best_length = unit, len(prefix)
    return best


def library_of(path):
    for root, _ in LIBRARY_ROOTS:
        if path.startswith(root + "/"):
            return root
    return None


def is_test(path):
    root = library_of(path)
    return root is not None and path.startswith(root + "/tests/")


def search_folders(path):
    own = library_of(path)
    folders = [os.path.dirname(path)]
    for root, subfolders in LIBRARY_ROOTS:
        if root == own:
            folders += [f"{root}/{subfolder}" for subfolder in subfolders]
    for root, subfolders in LIBRARY_ROOTS:
        if root != own:
            folders += [f"{root}/{subfolder}" for subfolder in subfolders]
    return folders


def resolve(repo, path, header):
    for folder in search_folders(path):
        candidate = os.path.normpath(os.path.join(folder, header))
        if os.path.isfile(os.path.join(repo, candidate)):
            return candidate
    return None


def allowed_units(path):
    unit = unit_of(path)
    if not is_test(path):
        return closure(unit)
    # The equipment itself, not what it builds on: a test of the threads may use a fixture that also serves
    # the render tests, but not the renderer.
    return closure(unit, TEST_USES.get(unit, [])) | set(TEST_EQUIPMENT)


def sources(repo):
    for root, _ in LIBRARY_ROOTS:
        for folder, _, files in os.walk(os.path.join(repo, root)):
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.relpath(os.path.join(folder, name), repo)
                    if not any(path.startswith(skip) for skip in UNCHECKED):
                        yield path


def app_layer(path):
    """The application folder of a file under APP_ROOT: its index in APP_LAYERS, -1 for an unlisted folder, None
    outside the folders (elsewhere, or directly in APP_ROOT)."""
    if not path.startswith(APP_ROOT + "/"):
        return None
    folders = os.path.relpath(path, APP_ROOT).split(os.sep)
    if len(folders) < 2:
        return None
    return APP_LAYERS.index(folders[0]) if folders[0] in APP_LAYERS else -1


def check_app_layers(path, number, header, target):
    """The problem of one include between the application's folders, or None."""
    layer = app_layer(path)
    if layer is None or layer < 0:
        return None
    target_layer = app_layer(target)
    if target_layer is None or target_layer < 0 or target_layer <= layer:
        return None
    edge = (os.path.relpath(path, APP_ROOT), os.path.relpath(target, APP_ROOT))
    if edge in APP_BACK_EDGES:
        return None
    return (f'{path}:{number}: {APP_LAYERS[layer]}/ includes "{header}" of {APP_LAYERS[target_layer]}/, '
            f"which comes later in the application's order (APP_LAYERS)")


def check(repo):
    problems = []
    for path in sorted(sources(repo)):
        unit = unit_of(path)
        if unit is None:
            problems.append(f"{path}: in no unit (scripts/check-include-order.py, UNITS)")
            continue
        if app_layer(path) == -1:
            problems.append(f"{path}: in no folder of the application's order (scripts/check-include-order.py, "
                            "APP_LAYERS)")
        allowed = allowed_units(path)
        with open(os.path.join(repo, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE_LINE.match(line)
                if not match:
                    continue
                target = resolve(repo, path, match.group(1))
                if target is None:
                    continue
                target_unit = unit_of(target)
                if target_unit is not None and target_unit not in allowed:
                    problems.append(f'{path}:{number}: {unit} includes "{match.group(1)}" of {target_unit}')
                layering = check_app_layers(path, number, match.group(1), target)
                if layering is not None:
                    problems.append(layering)
    return problems


def main():
    repo = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = check(repo)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the order of libraries and areas")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
