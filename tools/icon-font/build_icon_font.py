#!/usr/bin/env python3
"""Builds one of the application's icon fonts from the Material Icons font that Debian ships.

The icon table (icon_table.tsv) names, for every private-use code point of the toolkit's icon glyph table, the
Material Icons glyph that draws it; the extra glyphs (extra_glyphs.tsv) do the same for code points that
widgets draw directly. The output is a TrueType font whose character map holds exactly the code points of
both, with the glyphs scaled to 1000 units per em and sitting on the baseline (ascender 1000, descender 0),
and whose names carry the family given on the command line.
"""

import argparse
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.ttLib.scaleUpem import scale_upem

UNITS_PER_EM = 1000


def read_rows(path, field_count):
    """(line number, fields) of every row that is not blank or a comment."""
    rows = []
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != field_count:
                sys.exit(f"{path}:{number}: expected {field_count} tab-separated fields")
            rows.append((number, fields))
    return rows


def private_use(path, number, text):
    code_point = int(text, 16)
    if not 0xE000 <= code_point <= 0xF8FF:
        sys.exit(f"{path}:{number}: U+{code_point:04X} is outside the private use area")
    return code_point


def read_table(path):
    """(icon id, code point, source glyph name) of the icon table, ids running from 0 without gaps."""
    entries = [(int(fields[0]), private_use(path, number, fields[1]), fields[2])
               for number, fields in read_rows(path, 4)]
    ids = [entry[0] for entry in entries]
    if ids != list(range(len(ids))):
        sys.exit(f"{path}: icon ids must run from 0 without gaps")
    return entries


def read_extra(path):
    """(code point, source glyph name) of the extra glyphs."""
    return [(private_use(path, number, fields[0]), fields[1]) for number, fields in read_rows(path, 3)]


def read_source_code_points(path):
    """Name -> code point from the icon set's Sass variables ("name": e8b6,)."""
    names = {}
    pattern = re.compile(r'^\s*"([^"]+)":\s*([0-9a-fA-F]+),?\s*$')
    with open(path, encoding="utf-8") as variables:
        for line in variables:
            match = pattern.match(line)
            if match:
                names[match.group(1)] = int(match.group(2), 16)
    return names


def set_names(font, family):
    name_table = font["name"]
    name_table.names = [n for n in name_table.names if n.nameID in (0, 13, 14)]
    for name_id, text in ((1, family), (2, "Regular"), (3, family), (4, family), (6, family)):
        name_table.setName(text, name_id, 3, 1, 0x409)
        name_table.setName(text, name_id, 1, 0, 0)


def build(args):
    wanted = [(f"icon {icon_id}", code_point, name) for icon_id, code_point, name in read_table(args.table)]
    wanted += [(f"extra glyph U+{code_point:04X}", code_point, name) for code_point, name in read_extra(args.extra)]
    names = read_source_code_points(args.source_names)
    font = TTFont(args.source)
    source_cmap = font.getBestCmap()

    glyph_of = {}
    for what, code_point, source_name in wanted:
        if code_point in glyph_of:
            sys.exit(f"{what}: U+{code_point:04X} appears twice")
        if source_name not in names or names[source_name] not in source_cmap:
            sys.exit(f"{what}: the source font has no glyph named {source_name!r}")
        glyph_of[code_point] = source_cmap[names[source_name]]

    # Keep only the glyphs the table uses (ligatures and layout tables go), then map our code points.
    options = subset.Options()
    options.layout_features = []
    options.notdef_outline = True
    options.name_IDs = ["*"]
    options.drop_tables += ["GSUB", "GPOS", "GDEF"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(glyphs=sorted(set(glyph_of.values())))
    subsetter.subset(font)

    for table in font["cmap"].tables:
        table.cmap = {}
    font["cmap"].tables = [t for t in font["cmap"].tables if t.platformID == 3 and t.platEncID == 1]
    if not font["cmap"].tables:
        sys.exit("the source font has no Windows Unicode character map")
    font["cmap"].tables[0].cmap = dict(glyph_of)

    scale_upem(font, UNITS_PER_EM)
    font["hhea"].ascent = UNITS_PER_EM
    font["hhea"].descent = 0
    font["hhea"].lineGap = 0
    os2 = font["OS/2"]
    os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap = UNITS_PER_EM, 0, 0
    os2.usWinAscent, os2.usWinDescent = UNITS_PER_EM, 0
    os2.usFirstCharIndex = min(glyph_of)
    os2.usLastCharIndex = max(glyph_of)
    set_names(font, args.family)
    font.save(args.output)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--table", required=True)
    parser.add_argument("--extra", required=True, help="extra glyphs beyond the icon table")
    parser.add_argument("--source", required=True, help="MaterialIcons-Regular.ttf")
    parser.add_argument("--source-names", required=True, help="the icon set's _variables.scss")
    parser.add_argument("--family", required=True)
    parser.add_argument("--output", required=True)
    build(parser.parse_args())


if __name__ == "__main__":
    main()
