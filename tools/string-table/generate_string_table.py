#!/usr/bin/env python3
"""Builds the C++ string table of the user interface from one tab-separated file per language.

Each file <data-dir>/<code>.tsv holds one line per text id: the id, a tab and the text, in UTF-8. The reference
language's file (en-US) has a name column between the two: the id, a tab, the id's name in UpperCamelCase, a
tab and the text. The names make the text ids of the code: with --header the generator also writes the header
that declares `enum class ui::TextId`, one enumerator per named id whose value is the id. In texts,
"\\n" stands for a line break, "\\t" for a tab and "\\\\" for a backslash. The layout-test language "xx-XX"
has no file: for each id it takes the longest of the other languages' texts.

The build fails when a file is not valid UTF-8, a name is missing, repeated or not an UpperCamelCase identifier,
an id is missing, repeated or outside the table, a text is
empty, a text's printf placeholders or line breaks differ from the reference language (en-US), or a text
quotes a label (such as 'Discover') in other words than that label's own text in the same language.

Every "%" is read as utils::formatWideString reads it (flags, width, precision, length modifier and
conversion letter, see libs/foundation/include/utils/wformat.h); only "%%" and the placeholders below pass:
"%" with at most the flags "-" and "0", a decimal width, a decimal precision and one of the letters
d i u x X s c f e g. Anything else ("%n", "% n" as in "100% nie", "%'d", "%*d", "%F", "%ld", "%1$s", a "%"
at the end) would read or write arguments the caller never passed, and fails the build.
"""

import argparse
import re
import sys
from pathlib import Path

LANGUAGES = ["de-DE", "en-US", "es-ES", "fr-FR", "it-IT", "nl-NL", "pl-PL", "pt-BR", "ru-RU", "tr-TR",
             "zh-TW", "xx-XX"]
REFERENCE = "en-US"
LAYOUT_TEST = "xx-XX"
STRING_COUNT = 4000

# The formatter's grammar after a "%": flags, width, precision, length modifier, conversion letter.
DIRECTIVE = re.compile(r"%[-+ #0']*(?:\*|\d*)(?:\.(?:\*|\d*))?(?:hh|h|ll|l|j|z|t|L)?(?:.|$)", re.DOTALL)
ALLOWED_PLACEHOLDER = re.compile(r"%[-0]*\d*(?:\.\d+)?[diuxXscfeg]")
# Quotation marks of the languages: a label named in a text stands between one of these pairs.
QUOTES = [("'", "'"), ('"', '"'), ("\u201c", "\u201d"), ("\u201e", "\u201c"), ("\u00ab", "\u00bb"),
          ("\u300c", "\u300d"), ("\u2018", "\u2019")]
QUOTED = [re.compile(re.escape(a) + "([^" + re.escape(b) + "\n]{1,60}?)" + re.escape(b)) for a, b in QUOTES]
ESCAPES = {"n": "\n", "t": "\t", "\\": "\\"}
NAME = re.compile(r"[A-Z][A-Za-z0-9]*")


class TableError(Exception):
    pass


def unescape(text, where):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            if i + 1 >= len(text) or text[i + 1] not in ESCAPES:
                raise TableError(f"{where}: unknown escape in text")
            out.append(ESCAPES[text[i + 1]])
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def read_language(path, names=None):
    """The texts of one file by id; when names is a dict, the file has a name column, read into it."""
    try:
        content = path.read_bytes().decode("utf-8")
    except UnicodeDecodeError as error:
        raise TableError(f"{path}: invalid UTF-8 at byte {error.start}") from None
    texts = {}
    for number, line in enumerate(content.split("\n"), 1):
        if line == "":
            continue
        where = f"{path}:{number}"
        key, tab, raw = line.partition("\t")
        if names is not None:
            name, tab, raw = raw.partition("\t")
            if not tab or not key.isdigit():
                raise TableError(f"{where}: expected <id><tab><name><tab><text>")
        elif not tab or not key.isdigit():
            raise TableError(f"{where}: expected <id><tab><text>")
        string_id = int(key)
        if string_id >= STRING_COUNT:
            raise TableError(f"{where}: id {string_id} is outside the table (0 to {STRING_COUNT - 1})")
        if string_id in texts:
            raise TableError(f"{where}: id {string_id} appears twice")
        text = unescape(raw, where)
        if text == "":
            raise TableError(f"{where}: id {string_id} has an empty text")
        texts[string_id] = text
        if names is not None:
            check_name(where, name, string_id, names)
            names[string_id] = name
    return texts


def check_name(where, name, string_id, names):
    if not NAME.fullmatch(name):
        raise TableError(f"{where}: id {string_id} has the name {name!r}, which is not an UpperCamelCase identifier")
    for other, taken in names.items():
        if taken == name:
            raise TableError(f"{where}: id {string_id} has the name {name!r} of id {other}")


def check_complete(columns):
    """An id is either given in every language or in none: the ones given nowhere are reserved ranges,
    left empty in the table until their texts are written."""
    for string_id in range(STRING_COUNT):
        given = [code for code, texts in columns.items() if string_id in texts]
        if given and len(given) != len(columns):
            code = next(code for code in columns if string_id not in columns[code])
            raise TableError(f"{code}.tsv: 1 ids have no text, the first is {string_id}")
        if not given:
            for texts in columns.values():
                texts[string_id] = ""


def directives(text):
    """Every "%" directive of the text, as the formatter splits it."""
    return DIRECTIVE.findall(text)


def placeholders(text):
    return [d for d in directives(text) if d != "%%"]


def check_directives(code, string_id, text):
    for directive in directives(text):
        if directive != "%%" and not ALLOWED_PLACEHOLDER.fullmatch(directive):
            raise TableError(f"{code} id {string_id}: {directive!r} is not an allowed placeholder "
                             f"(write %% for a percent sign)")


def quoted(text):
    return [match.group(1).strip() for pattern in QUOTED for match in pattern.finditer(text)]


def check_quoted_labels(columns):
    """A text that quotes a label quotes that label as its own language has it."""
    reference = columns[REFERENCE]
    labels = {}
    for string_id in range(STRING_COUNT):
        labels.setdefault(reference[string_id], []).append(string_id)
    for code, texts in columns.items():
        for string_id in range(STRING_COUNT):
            text = texts[string_id]
            named = [(q, labels[q]) for q in quoted(text) if q in labels]
            named += [(q, labels[q]) for q in quoted(reference[string_id]) if q in labels]
            for label, ids in named:
                if not any(texts[i] in text for i in ids):
                    own = ", ".join(f"{texts[i]!r} (id {i})" for i in ids)
                    raise TableError(f"{code} id {string_id}: quotes the label {label!r}, which is {own} in {code}")


def check_against_reference(code, texts, reference):
    for string_id in range(STRING_COUNT):
        ours, theirs = texts[string_id], reference[string_id]
        if placeholders(ours) != placeholders(theirs):
            raise TableError(f"{code} id {string_id}: placeholders {placeholders(ours)} differ from "
                             f"{REFERENCE}'s {placeholders(theirs)}")
        if ours.count("\n") != theirs.count("\n"):
            raise TableError(f"{code} id {string_id}: {ours.count(chr(10))} line breaks, {REFERENCE} has "
                             f"{theirs.count(chr(10))}")


def utf16_length(text):
    return len(text.encode("utf-16-le")) // 2


def layout_test_column(columns):
    result = {}
    for string_id in range(STRING_COUNT):
        candidates = [columns[code][string_id] for code in LANGUAGES if code != LAYOUT_TEST]
        result[string_id] = max(candidates, key=utf16_length)
    return result


def cpp_literal(text):
    out = ['u"']
    for c in text:
        point = ord(c)
        if c == '"' or c == "\\":
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif 0x20 <= point < 0x7F:
            out.append(c)
        elif point <= 0xFFFF:
            out.append(f"\\u{point:04X}")
        else:
            out.append(f"\\U{point:08X}")
    out.append('"')
    return "".join(out)


def write_table(columns, output):
    lines = [
        "// Generated by tools/string-table/generate_string_table.py from libs/ui-toolkit/data/strings.",
        "// Do not edit.",
        "",
        '#include "core/string_table.h"',
        "",
        "namespace ui::detail {",
        "",
        "const char16_t* const kLocalizedStrings[kLanguageCount * kLocalizedStringCount] = {",
    ]
    for code in LANGUAGES:
        lines.append(f"    // {code}")
        for string_id in range(STRING_COUNT):
            lines.append(f"    {cpp_literal(columns[code][string_id])},")
    lines += ["};", "", "} // namespace ui::detail", ""]
    write_if_changed("\n".join(lines), output)


def write_header(names, output):
    lines = [
        "#pragma once",
        "",
        "// Generated by tools/string-table/generate_string_table.py from the name column of",
        "// libs/ui-toolkit/data/strings/en-US.tsv. Do not edit.",
        "//",
        "// The ids of the localised texts: each enumerator's value is its row in the string table. Fetch a",
        "// text with ui::localized (ui/localized_strings.h).",
        "",
        "namespace ui {",
        "",
        "enum class TextId : int {",
    ]
    for string_id in sorted(names):
        lines.append(f"    {names[string_id]} = {string_id},")
    lines += ["};", "", "} // namespace ui", ""]
    write_if_changed("\n".join(lines), output)


def write_if_changed(text, output):
    output.parent.mkdir(parents=True, exist_ok=True)
    if output.exists() and output.read_text(encoding="utf-8") == text:
        return
    output.write_text(text, encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data-dir", type=Path, required=True)
    parser.add_argument("--output", type=Path, required=True)
    parser.add_argument("--header", type=Path, help="where to write the header of the TextId enum")
    args = parser.parse_args()
    names = {}
    try:
        columns = {code: read_language(args.data_dir / f"{code}.tsv", names if code == REFERENCE else None)
                   for code in LANGUAGES if code != LAYOUT_TEST}
        check_complete(columns)
        reference = columns[REFERENCE]
        for code, texts in columns.items():
            for string_id in range(STRING_COUNT):
                check_directives(code, string_id, texts[string_id])
        for code, texts in columns.items():
            check_against_reference(code, texts, reference)
        check_quoted_labels(columns)
        columns[LAYOUT_TEST] = layout_test_column(columns)
    except TableError as error:
        print(f"generate_string_table: {error}", file=sys.stderr)
        return 1
    write_table(columns, args.output)
    if args.header is not None:
        write_header(names, args.header)
    return 0


if __name__ == "__main__":
    sys.exit(main())
