#!/usr/bin/env python3
"""The legal documents writer converts the repository's documents and makes the notices, and refuses
documents and package lists it cannot vouch for."""

import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
TOOL = HERE / "make_legal_documents.py"
ROOT = HERE.parent.parent
SOURCES = ROOT / "products" / "fendra" / "data" / "legal"
DEPS = ROOT / "scripts" / "install-deps.sh"


def revision_of(data):
    """What the program reads: '[rev]:' and a parenthesised number within the first 64 bytes."""
    if not data.startswith(b"\xff\xfe"):
        return None
    head = data[2:64]
    text = head[: len(head) // 2 * 2].decode("utf-16-le")
    match = re.search(r"\[rev\]:[^(]*\(([-+]?\d+)\)", text)
    return int(match.group(1)) if match else None


class LegalDocumentsTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())
        self.output = self.folder / "legal-common"
        self.docs = self.folder / "doc"
        self.licenses = self.folder / "licenses"
        self.source = self.folder / "source"
        self.source.mkdir()
        self.licenses.mkdir()
        (self.licenses / "GPL-2").write_text("GPL two text\n")
        (self.licenses / "Apache-2.0").write_text("Apache text\n")
        self.deps = self.folder / "install-deps.sh"
        self.deps.write_text("packages=(\n  # tools\n  liba-dev libb-dev\n  fonts-c # fonts\n)\n")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def package(self, name, text):
        (self.docs / name).mkdir(parents=True, exist_ok=True)
        (self.docs / name / "copyright").write_text(text)

    def run_tool(self, source, packages, deps, docs=None, licenses=None):
        return subprocess.run([sys.executable, str(TOOL), "--source-dir", str(source), "--output-dir",
                               str(self.output), "--packages", str(packages), "--deps-script", str(deps),
                               "--doc-root", str(docs or self.docs), "--licenses-root",
                               str(licenses or self.licenses)], capture_output=True, text=True)

    def notices(self):
        return (self.output / "open_source_licenses.md").read_bytes()[2:].decode("utf-16-le")

    def test_the_repository_documents_are_written_with_their_revisions(self):
        result = self.run_tool(SOURCES / "legal-common", SOURCES / "third_party.tsv", DEPS,
                               docs="/usr/share/doc", licenses="/usr/share/common-licenses")
        self.assertEqual(result.returncode, 0, result.stderr)
        for name in ("eula.md", "data_policy.md", "imprint.md", "whats_new.md", "open_source_licenses.md"):
            data = (self.output / name).read_bytes()
            self.assertGreater(revision_of(data) or 0, 0, name)
            data[2:].decode("utf-16-le")  # whole units, valid text
        notices = self.notices()
        self.assertIn("Debian package libsdl2-dev", notices)
        self.assertIn("# Licence texts", notices)
        # No copyright year reads as a list number.
        self.assertIsNone(re.search(r"^\d{4}", notices, re.MULTILINE))

    def test_identical_copyright_files_share_one_notice_and_each_licence_text_comes_once(self):
        shared = "Files: *\nCopyright: A\nLicense: GPL-2\n see /usr/share/common-licenses/GPL-2.\n .\n # not a heading\n"
        self.package("liba-dev", shared)
        self.package("libb-dev", shared)
        self.package("fonts-c", "Copyright: C\nLicense: Apache-2.0\n /usr/share/common-licenses/Apache-2.0\n"
                     " /usr/share/common-licenses/GPL-2\n [link](x)\n")
        packages = self.folder / "packages.tsv"
        packages.write_text("# comment\nliba-dev\tLib A: one\nlibb-dev\tLib A: two\nfonts-c\tFont C: glyphs\n")
        result = self.run_tool(self.source, packages, self.deps)
        self.assertEqual(result.returncode, 0, result.stderr)
        notices = self.notices()
        self.assertEqual(notices.count("Copyright: A"), 1)
        self.assertIn("## Lib A\n- Lib A: one (Debian package liba-dev", notices)
        self.assertIn("- Lib A: two (Debian package libb-dev", notices)
        self.assertEqual(notices.count("GPL two text"), 1)
        self.assertEqual(notices.count("Apache text"), 1)
        # Continuation indents and the "." separators are gone; lines that would read as headings or links
        # stay plain text.
        self.assertIn("\nsee /usr/share/common-licenses/GPL-2.\n\n\u00a0# not a heading\n", notices)
        self.assertIn("\n\u00a0[link](x)\n", notices)
        self.assertNotIn("\n# not a heading", notices)

    def test_lines_that_start_with_a_year_stay_plain_text_and_numbered_clauses_stay_items(self):
        self.package("liba-dev", "Copyright: 1997-2023 A\n 2012 B\n 2018, 2019 C\n 3-clause\nLicense: Zlib\n"
                     " 1. The origin must not be misrepresented.\n 2.1. A clause\n 10. Tenth\n")
        packages = self.folder / "packages.tsv"
        packages.write_text("liba-dev\tLib A: one\n")
        result = self.run_tool(self.source, packages, self.deps)
        self.assertEqual(result.returncode, 0, result.stderr)
        notices = self.notices()
        for plain in ("2012 B", "2018, 2019 C", "3-clause"):
            with self.subTest(plain):
                self.assertIn("\n\u00a0" + plain + "\n", notices)
        for item in ("1. The origin", "2.1. A clause", "10. Tenth"):
            with self.subTest(item):
                self.assertIn("\n" + item, notices)
        self.assertIn("Copyright: 1997-2023 A", notices)

    def test_refusals(self):
        self.package("liba-dev", "Copyright: A\n")
        good = self.folder / "good.tsv"
        good.write_text("liba-dev\tLib A: one\n")
        cases = [
            ("a package the dependency script does not install", "libz-dev\tLib Z: zed\n", None, "libz-dev"),
            ("a package without a copyright file", "libb-dev\tLib B: bee\n", None, "no copyright file"),
            ("a line without a description", "liba-dev\n", None, "expected"),
            ("a document without a revision line", None, "# Terms\n[rev]: # (1)\n", "revision line"),
            ("a revision line too long to be found", None, "[rev]: # " + " " * 30 + "(1)\n", "revision line"),
        ]
        for title, package_text, document, reason in cases:
            with self.subTest(title):
                packages = good
                if package_text is not None:
                    packages = self.folder / "case.tsv"
                    packages.write_text(package_text)
                source = self.source
                if document is not None:
                    source = self.folder / "case-source"
                    shutil.rmtree(source, ignore_errors=True)
                    source.mkdir()
                    (source / "eula.md").write_text(document)
                result = self.run_tool(source, packages, self.deps)
                self.assertEqual(result.returncode, 1)
                self.assertIn(reason, result.stderr)


if __name__ == "__main__":
    unittest.main()
