#!/usr/bin/env python3
"""Writes each library's and product's forward-declarations header from the classes and structs its headers
define.

A header's classes go to the forward-declarations header of its include folder (subfolders included) (FORWARD_HEADERS below), each
with the tag and the namespace of its definition, so that a consumer that only names a type includes one
header instead of repeating `class X;` with a tag that may not match. Only types at namespace scope are
declared; nested types, types of anonymous or detail namespaces, specialisations and templates with default
arguments (which may be given only once) are left to their own headers.

Usage: scripts/generate-forward-headers.py [--check] [repository root]. With --check it writes nothing and
exits 1 if a header is out of date.
"""

import os
import re
import sys

# Forward-declarations header -> the include folders whose headers it declares.
FORWARD_HEADERS = {
    "libs/foundation/include/utils/utils_fwd.h": ["libs/foundation/include/utils"],
    "libs/foundation/include/math/math_fwd.h": ["libs/foundation/include/math"],
    "libs/foundation/include/sys/sys_fwd.h": ["libs/foundation/include/sys"],
    "libs/foundation/include/io/io_fwd.h": ["libs/foundation/include/io"],
    "libs/foundation/include/net/net_fwd.h": ["libs/foundation/include/net"],
    "libs/foundation/include/connectivity/connectivity_fwd.h": ["libs/foundation/include/connectivity"],
    "libs/foundation/include/audio/audio_fwd.h": ["libs/foundation/include/audio"],
    "libs/foundation/include/gfx/gfx_fwd.h": ["libs/foundation/include/gfx"],
    "libs/foundation/include/vg/vg_fwd.h": ["libs/foundation/include/vg", "libs/foundation/include/vg_rs"],
    "libs/foundation/include/map/map_fwd.h": ["libs/foundation/include/map"],
    "libs/video-toolkit/include/video/video_fwd.h": [
        "libs/video-toolkit/include/cfg", "libs/video-toolkit/include/lby", "libs/video-toolkit/include/video"],
    "libs/scene-toolkit/include/scn/scn_fwd.h": ["libs/scene-toolkit/include/scn"],
    "libs/ui-toolkit/include/ui/ui_fwd.h": ["libs/ui-toolkit/include/ui"],
    "libs/app-toolkit/include/app/app_fwd.h": ["libs/app-toolkit/include/app"],
    # The products keep their headers beside their sources; one header each for all of them.
    "products/vistrel/src/app/vistrel_fwd.h": ["products/vistrel/src/app"],
    "products/calibration/src/calibration/calibration_fwd.h": ["products/calibration/src"],
    "products/fendra/src/app/fendra_fwd.h": ["products/fendra/src/app"],
}

# What a forward-declarations header's comment calls the headers it declares, where the name of its folder
# does not say it.
HEADER_NAMES = {
    "products/vistrel/src/app/vistrel_fwd.h": "shared screens' (vistrel)",
    "products/calibration/src/calibration/calibration_fwd.h": "calibration's",
    "products/fendra/src/app/fendra_fwd.h": "application's (fendra)",
}

CODE_TOKEN = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                        re.S)
DIRECTIVE = re.compile(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", re.M)
NAMESPACE = re.compile(r"^(?:inline\s+)?namespace\s*([\w:]*)\s*$", re.S)
DEFINITION = re.compile(
    r"^(?:template\s*<(?P<params>.*)>\s*)?(?P<tag>class|struct)\s+"
    r"(?:(?:alignas\s*\([^)]*\)|\[\[[^\]]*\]\])\s*)*(?P<name>\w+)\s*(?:final\s*)?(?::(?!:).*)?$",
    re.S)


def blank(match):
    """Replaces comments, literals and directives by spaces, keeping every offset and line break."""
    return re.sub(r"[^\n]", " ", match.group(0))


def code_of(text):
    return DIRECTIVE.sub(blank, CODE_TOKEN.sub(blank, text))


def scopes(code):
    """Yields (offset of '{', statement before it, enclosing scopes) for each brace; a scope is a namespace
    name (possibly 'a::b'), '' for an anonymous namespace or None for any other block."""
    stack = []
    start = 0
    for index, char in enumerate(code):
        if char == "{":
            statement = " ".join(code[start:index].split())
            yield index, statement, list(stack)
            match = NAMESPACE.match(statement)
            stack.append(match.group(1) if match else None)
            start = index + 1
        elif char == "}":
            if stack:
                stack.pop()
            start = index + 1
        elif char == ";":
            start = index + 1


def in_namespace_scope(stack):
    """The qualified namespace of a scope stack, or None if it is not a public namespace scope."""
    if any(scope is None or scope == "" or "detail" in scope for scope in stack):
        return None
    return "::".join(stack)


def definitions(text):
    found = {}
    for _, statement, stack in scopes(code_of(text)):
        namespace = in_namespace_scope(stack)
        match = DEFINITION.match(statement)
        if namespace is None or not match:
            continue
        params = match.group("params")
        if params is not None and "=" in params:
            continue
        template = f"template<{' '.join(params.split())}>\n" if params is not None else ""
        found[(namespace, match.group("name"))] = (match.group("tag"), template)
    return found


def declared_types(repo, folders):
    types = {}
    for folder in folders:
        for path, _, names in sorted(os.walk(os.path.join(repo, folder))):
            for name in sorted(names):
                if name.endswith(".h") and not name.endswith("_fwd.h"):
                    with open(os.path.join(path, name), encoding="utf-8") as header:
                        types.update(definitions(header.read()))
    return types


def render(path, types):
    folder = HEADER_NAMES.get(path, os.path.basename(os.path.dirname(path)))
    lines = ["#pragma once",
             f"// Forward declarations of the types the {folder} headers define, with the tags of their",
             "// definitions. Written by scripts/generate-forward-headers.py; do not edit.", ""]
    templates = " ".join(template for _, template in types.values())
    if "size_t" in templates:
        lines += ["#include <cstddef>", ""]
    if re.search(r"\bu?int\d+_t\b", templates):
        lines += ["#include <cstdint>", ""]
    for namespace in sorted({namespace for namespace, _ in types}):
        declarations = [f"{template}{tag} {name};" for (space, name), (tag, template) in sorted(types.items())
                        if space == namespace]
        if namespace:
            declarations = [f"namespace {namespace} {{", "", *declarations, "", f"}} // namespace {namespace}"]
        lines += [*declarations, ""]
    return "\n".join(lines).rstrip("\n") + "\n"


def main():
    arguments = [argument for argument in sys.argv[1:] if argument != "--check"]
    check = "--check" in sys.argv[1:]
    repo = os.path.abspath(arguments[0] if arguments else os.path.join(os.path.dirname(__file__), ".."))
    stale = []
    for path, folders in FORWARD_HEADERS.items():
        text = render(path, declared_types(repo, folders))
        target = os.path.join(repo, path)
        current = open(target, encoding="utf-8").read() if os.path.exists(target) else None
        if current == text:
            continue
        stale.append(path)
        if not check:
            with open(target, "w", encoding="utf-8") as header:
                header.write(text)
    if check and stale:
        for path in stale:
            print(f"{path}: out of date (run scripts/generate-forward-headers.py)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
