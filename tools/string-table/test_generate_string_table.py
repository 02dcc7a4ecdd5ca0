#!/usr/bin/env python3
"""The string table generator accepts the repository's files and refuses broken ones."""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
GENERATOR = HERE / "generate_string_table.py"
DATA = HERE.parent.parent / "libs" / "ui-toolkit" / "data" / "strings"


def replace_line(path, string_id, new_text_bytes):
    """Gives the id a new text; the reference language's line keeps its name."""
    lines = path.read_bytes().split(b"\n")
    prefix = f"{string_id}\t".encode()
    for i, line in enumerate(lines):
        if line.startswith(prefix):
            name = line.split(b"\t")[1] + b"\t" if path.name == "en-US.tsv" else b""
            lines[i] = prefix + name + new_text_bytes
    path.write_bytes(b"\n".join(lines))


def replace_name(path, string_id, new_name):
    lines = path.read_text(encoding="utf-8").split("\n")
    prefix = f"{string_id}\t"
    for i, line in enumerate(lines):
        if line.startswith(prefix):
            key, _, text = line.split("\t", 2)
            lines[i] = "\t".join([key, new_name, text]) if new_name is not None else f"{key}\t{text}"
    path.write_text("\n".join(lines), encoding="utf-8")


class GeneratorTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())
        self.data = self.folder / "strings"
        shutil.copytree(DATA, self.data)
        self.output = self.folder / "table.cpp"
        self.header = self.folder / "ui" / "text_id.h"

    def tearDown(self):
        shutil.rmtree(self.folder)

    def generate(self):
        return subprocess.run([sys.executable, str(GENERATOR), "--data-dir", str(self.data), "--output",
                               str(self.output), "--header", str(self.header)], capture_output=True, text=True)

    def test_repository_files_build(self):
        result = self.generate()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("kLocalizedStrings", self.output.read_text(encoding="utf-8"))
        header = self.header.read_text(encoding="utf-8")
        self.assertIn("enum class TextId : int {", header)
        self.assertIn("    Cancel = 604,", header)

    def test_broken_names_fail(self):
        cases = [
            ("name missing", 3, None, "expected <id><tab><name><tab><text>"),
            ("name repeated", 3, "Unknown", "has the name 'Unknown' of id 0"),
            ("name not an identifier", 3, "status", "not an UpperCamelCase identifier"),
            ("name with a space", 3, "Camera Status", "not an UpperCamelCase identifier"),
        ]
        for label, string_id, name, message in cases:
            with self.subTest(label):
                self.tearDown()
                self.setUp()
                replace_name(self.data / "en-US.tsv", string_id, name)
                result = self.generate()
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertFalse(self.header.exists())

    def test_broken_files_fail(self):
        cases = [
            ("empty text", "de-DE", 5, b"", "empty text"),
            ("placeholder missing", "fr-FR", 782, b"Date et heure %s", "placeholders"),
            ("placeholders swapped", "es-ES", 782, b"%d %s", "placeholders"),
            ("line break missing", "it-IT", 64, b"Testo", "line breaks"),
            ("invalid UTF-8", "pl-PL", 3, b"Stan \xc5", "invalid UTF-8"),
            ("unknown escape", "nl-NL", 3, b"Status\\x", "unknown escape"),
            # Every "%" is read with the formatter's grammar; only "%%" and plain placeholders pass.
            ("percent sign before a word", "pl-PL", 782, b"%s %d, 100% nie", "'% n' is not an allowed"),
            ("count store", "en-US", 782, b"Date and time %s %d%n", "'%n' is not an allowed"),
            ("grouping flag", "de-DE", 782, b"%s %'d", "\"%'d\" is not an allowed"),
            ("width from the arguments", "es-ES", 782, b"%s %*d", "'%*d' is not an allowed"),
            ("upper-case float", "it-IT", 782, b"%s %d %F", "'%F' is not an allowed"),
            ("argument position", "ru-RU", 782, b"%1$s %d", "'%1$' is not an allowed"),
            ("long integer", "tr-TR", 782, b"%s %ld", "'%ld' is not an allowed"),
            ("percent at the end", "nl-NL", 3, b"Status 5 %", "'%' is not an allowed"),
            # A text that names a button quotes the button's own text in its language.
            ("label quoted in English", "de-DE", 880,
             "Mit 'Discover' wird das Netzwerk nach der Kamera durchsucht.".encode(), "quotes the label 'Discover'"),
            ("label quoted in other words", "fr-FR", 1252,
             "Choisissez le mode « Allumé » et enregistrez l'appareil.".encode(), "quotes the label 'On'"),
        ]
        for label, code, string_id, text, message in cases:
            with self.subTest(label):
                self.tearDown()
                self.setUp()
                replace_line(self.data / f"{code}.tsv", string_id, text)
                result = self.generate()
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertFalse(self.output.exists())

    def test_missing_and_repeated_ids_fail(self):
        path = self.data / "tr-TR.tsv"
        lines = path.read_text(encoding="utf-8").splitlines()
        path.write_text("\n".join(lines[:-1]) + "\n", encoding="utf-8")
        self.assertIn("have no text", self.generate().stderr)
        path.write_text("\n".join(lines + [lines[0]]) + "\n", encoding="utf-8")
        self.assertIn("appears twice", self.generate().stderr)
        path.write_text("\n".join(lines + ["4000\tExtra"]) + "\n", encoding="utf-8")
        self.assertIn("outside the table", self.generate().stderr)


if __name__ == "__main__":
    unittest.main()
