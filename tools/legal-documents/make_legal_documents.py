#!/usr/bin/env python3
"""Writes the program's legal documents into its data folder.

The documents are kept as UTF-8 Markdown in the source tree; the program reads them as UTF-16
little-endian text with a byte-order mark, whose first line is the revision line "[rev]: # (N)". Every
"*.md" file of the source folder is converted; the open-source notices ("open_source_licenses.md") are made
from the Debian copyright files of the packages that the package list names, followed by the full text of
every licence of /usr/share/common-licenses that those files refer to.

Fails (exit status 1, with the reason) when a document has no revision line at its top, when a listed
package is not one that the dependency script installs, or when a package's copyright file is missing.
"""

import argparse
import hashlib
import os
import re
import subprocess
import sys

NOTICES_NAME = "open_source_licenses.md"
NOTICES_REVISION = 1
# The revision line must lie in the first 64 bytes of the converted file: the byte-order mark and 31 units.
REVISION_UNITS = 31
REVISION_PATTERN = re.compile(r"^\[rev\]:[^(\n]*\(([-+]?\d+)\)")
COMMON_LICENSES = "/usr/share/common-licenses"
LICENSE_REFERENCE = re.compile(re.escape(COMMON_LICENSES) + r"/([A-Za-z0-9][A-Za-z0-9.+-]*[A-Za-z0-9+])")
# A licence's numbered clause: one to three digits, further numbers after dots, a closing dot and a blank.
NUMBERED_ITEM = re.compile(r"\d{1,3}(\.\d{1,3})*\.[ \t]")


class LegalDocumentError(Exception):
    pass


def utf16_document(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


def check_revision_line(name, text):
    first = text.split("\n", 1)[0]
    if not REVISION_PATTERN.match(first) or len(first) > REVISION_UNITS:
        raise LegalDocumentError(f"{name}: the first line must be a revision line such as '[rev]: # (1)'")


def read_package_list(path):
    """(package, description) pairs; '#' starts a comment line."""
    packages = []
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 2 or not fields[0] or not fields[1]:
                raise LegalDocumentError(f"{path}:{number}: expected 'package<TAB>description'")
            packages.append((fields[0], fields[1]))
    return packages


def installed_packages(deps_script):
    """The names in the packages=( ... ) list of the dependency script."""
    with open(deps_script, encoding="utf-8") as source:
        text = source.read()
    match = re.search(r"packages=\((.*?)\n\)", text, re.S)
    if not match:
        raise LegalDocumentError(f"{deps_script}: no packages list")
    names = set()
    for line in match.group(1).splitlines():
        line = line.split("#", 1)[0]
        names.update(line.split())
    return names


def package_versions(packages):
    """Installed version of each package, asked of dpkg once; empty where unknown."""
    try:
        result = subprocess.run(["dpkg-query", "-W", "-f=${Package}\t${Version}\n", *packages],
                                capture_output=True, text=True, check=False)
    except OSError:
        return {}
    versions = {}
    for line in result.stdout.splitlines():
        name, _, version = line.partition("\t")
        versions[name.split(":", 1)[0]] = version
    return versions


def markdown_lines(copyright_text):
    """A copyright file as lines of the program's Markdown: continuation indents dropped, the "." that
    separates paragraphs of a field turned into an empty line, and lines that would read as headings,
    revision lines or numbered items kept as plain text. Only a licence's own numbered clauses ("1. ",
    "2.1. ") stay items: a line that starts with a year ("2012-2018 Someone") would show the year as a list
    number."""
    lines = []
    for raw in copyright_text.splitlines():
        line = raw.strip()
        if line == ".":
            line = ""
        plain_number = line[:1].isdigit() and not NUMBERED_ITEM.match(line)
        if line.startswith("#") or line.startswith("[") or plain_number:
            line = "\u00a0" + line
        lines.append(line)
    while lines and not lines[-1]:
        lines.pop()
    return lines


def make_notices(packages, allowed, doc_root, licenses_root):
    groups = []  # [(digest, text, [(package, description)])] in the list's order
    for package, description in packages:
        if package not in allowed:
            raise LegalDocumentError(f"{package}: not installed by the dependency script")
        path = os.path.join(doc_root, package, "copyright")
        try:
            with open(path, encoding="utf-8", errors="replace") as source:
                text = source.read()
        except OSError as error:
            raise LegalDocumentError(f"{package}: no copyright file ({error.strerror}: {path})") from error
        digest = hashlib.sha256(text.encode("utf-8")).hexdigest()
        for group in groups:
            if group[0] == digest:
                group[2].append((package, description))
                break
        else:
            groups.append((digest, text, [(package, description)]))

    out = [f"[rev]: # ({NOTICES_REVISION})", "# Open Source Licenses", ""]
    out.append("Kelvara includes the following libraries, data and fonts made by others. Each comes under "
               "its own licence, reproduced below from its Debian package's copyright file; the full texts "
               "of the licences they refer to follow at the end.")
    out.append("")
    referenced = []
    versions = package_versions([package for package, _ in packages])
    for _, text, members in groups:
        out.append("## " + members[0][1].split(":", 1)[0])
        for package, description in members:
            version = versions.get(package, "")
            out.append(f"- {description} (Debian package {package}" + (f", version {version})" if version else ")"))
        out.append("")
        out.extend(markdown_lines(text))
        out.append("")
        for name in LICENSE_REFERENCE.findall(text):
            if name not in referenced and os.path.isfile(os.path.join(licenses_root, name)):
                referenced.append(name)
    if referenced:
        out.append("# Licence texts")
        out.append("")
        for name in referenced:
            with open(os.path.join(licenses_root, name), encoding="utf-8", errors="replace") as source:
                text = source.read()
            out.append(f"## {name}")
            out.append("")
            out.extend(markdown_lines(text))
            out.append("")
    return "\n".join(out) + "\n"


def write_if_changed(path, data):
    try:
        with open(path, "rb") as existing:
            if existing.read() == data:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "wb") as out:
        out.write(data)
    os.replace(tmp, path)


def build(source_dir, output_dir, package_list, deps_script, doc_root, licenses_root):
    os.makedirs(output_dir, exist_ok=True)
    names = sorted(n for n in os.listdir(source_dir) if n.endswith(".md"))
    if NOTICES_NAME in names:
        raise LegalDocumentError(f"{NOTICES_NAME} is generated; remove it from {source_dir}")
    for name in names:
        with open(os.path.join(source_dir, name), encoding="utf-8") as source:
            text = source.read()
        check_revision_line(name, text)
        write_if_changed(os.path.join(output_dir, name), utf16_document(text))
    notices = make_notices(read_package_list(package_list), installed_packages(deps_script), doc_root,
                           licenses_root)
    write_if_changed(os.path.join(output_dir, NOTICES_NAME), utf16_document(notices))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--source-dir", required=True, help="folder of the UTF-8 documents")
    parser.add_argument("--output-dir", required=True, help="the data folder's legal-common folder")
    parser.add_argument("--packages", required=True, help="list of the packages whose notices are shipped")
    parser.add_argument("--deps-script", required=True, help="scripts/install-deps.sh")
    parser.add_argument("--doc-root", default="/usr/share/doc")
    parser.add_argument("--licenses-root", default=COMMON_LICENSES)
    parser.add_argument("--stamp", help="file touched after a successful run")
    args = parser.parse_args(argv)
    try:
        build(args.source_dir, args.output_dir, args.packages, args.deps_script, args.doc_root,
              args.licenses_root)
    except LegalDocumentError as error:
        print(f"make_legal_documents: {error}", file=sys.stderr)
        return 1
    if args.stamp:
        with open(args.stamp, "w", encoding="utf-8"):
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
