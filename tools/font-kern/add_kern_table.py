#!/usr/bin/env python3
"""Copies a TrueType font and adds a 'kern' table holding the horizontal pair kerning of its OpenType
positioning ('GPOS' lookups of the 'kern' feature: glyph pairs and class pairs), so that a renderer reading
only 'kern' tables kerns as the font intends. Pairs are limited to glyphs the character map reaches; the first
lookup subtable that covers a pair decides its value, as in OpenType. A font that already has a 'kern' table
or has no positioning is copied unchanged."""

import argparse
import sys

from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0

# A format 0 subtable's length is a 16-bit field: 6 bytes a pair after a 14-byte header.
PAIRS_PER_SUBTABLE = 10000


def kern_lookups(gpos):
    """The lookup indices of the 'kern' feature, in lookup order."""
    indices = set()
    for record in gpos.FeatureList.FeatureRecord:
        if record.FeatureTag == "kern":
            indices.update(record.Feature.LookupListIndex)
    return sorted(indices)


def pair_subtables(lookup):
    for sub in lookup.SubTable:
        if lookup.LookupType == 9:
            if sub.ExtensionLookupType != 2:
                continue
            sub = sub.ExtSubTable
        elif lookup.LookupType != 2:
            continue
        yield sub


def x_advance(value):
    return getattr(value, "XAdvance", 0) or 0 if value is not None else 0


def collect_pairs(font):
    gpos = font["GPOS"].table
    reachable = set(font.getBestCmap().values())
    pairs = {}
    decided = set()  # pairs a subtable covered, even with a zero value
    for index in kern_lookups(gpos):
        for sub in pair_subtables(gpos.LookupList.Lookup[index]):
            firsts = [g for g in sub.Coverage.glyphs if g in reachable]
            if sub.Format == 1:
                for first, pair_set in zip(sub.Coverage.glyphs, sub.PairSet):
                    if first not in reachable:
                        continue
                    for record in pair_set.PairValueRecord:
                        key = (first, record.SecondGlyph)
                        if record.SecondGlyph in reachable and key not in decided:
                            decided.add(key)
                            pairs[key] = x_advance(record.Value1)
            elif sub.Format == 2:
                class1 = sub.ClassDef1.classDefs
                class2 = sub.ClassDef2.classDefs
                seconds = {}
                for glyph in reachable:
                    seconds.setdefault(class2.get(glyph, 0), []).append(glyph)
                for first in firsts:
                    row = sub.Class1Record[class1.get(first, 0)].Class2Record
                    for c2, glyphs in seconds.items():
                        value = x_advance(row[c2].Value1)
                        for second in glyphs:
                            key = (first, second)
                            if key not in decided:
                                decided.add(key)
                                if value != 0:
                                    pairs[key] = value
    return {key: value for key, value in pairs.items() if value != 0}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    font = TTFont(args.source)
    if "kern" not in font and "GPOS" in font:
        pairs = collect_pairs(font)
        ordered = sorted(pairs.items(), key=lambda item: (font.getGlyphID(item[0][0]), font.getGlyphID(item[0][1])))
        table = newTable("kern")
        table.version = 0
        table.kernTables = []
        for start in range(0, len(ordered), PAIRS_PER_SUBTABLE):
            sub = KernTable_format_0()
            sub.version = 0
            sub.coverage = 1  # horizontal
            sub.kernTable = dict(ordered[start:start + PAIRS_PER_SUBTABLE])
            table.kernTables.append(sub)
        if table.kernTables:
            font["kern"] = table
    font.save(args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
