#!/usr/bin/env python3
"""Checks that every relative link and anchor in README.md and docs/*.md resolves.

    check-links.py [ROOT]      (default: the repository above this script)

A link to a file must name one that exists; a link with an anchor (page.md#anchor, or #anchor
within the page) must name a heading of that Markdown page, in GitHub's form: the heading's
text in lower case, punctuation removed, blanks turned into hyphens, and -1, -2 ... after
repeats. Links inside code are not links. Addresses with a scheme (https:, mailto:) are not
checked. Prints each broken link as FILE:LINE: TARGET: reason, and exits with 1 when there is one.
"""
import pathlib
import re
import sys
import urllib.parse

FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
CODE_SPAN = re.compile(r"(`+).*?\1")
# [text](target) and ![alt](target), with an optional "title"; text may hold one level of brackets.
LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
SCHEME = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")


def lines_outside_code(text):
    """(line number, line) for each line outside fenced code, with code spans blanked."""
    fenced = False
    for number, line in enumerate(text.split("\n"), start=1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield number, CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)


def heading_text(raw):
    """The text a heading shows: links by their text, emphasis and code marks dropped."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", raw)
    return re.sub(r"[`*]|(?<!\w)_|_(?!\w)", "", text)


def anchors(path):
    """The anchors GitHub gives the headings of a Markdown file."""
    found, seen = set(), {}
    fenced = False
    for line in path.read_text(encoding="utf-8").split("\n"):
        if FENCE.match(line):
            fenced = not fenced
            continue
        match = None if fenced else HEADING.match(line)
        if not match:
            continue
        slug = re.sub(r"[^\w\- ]", "", heading_text(match.group(2)).lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


def check(root):
    pages = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    pages = [page for page in pages if page.is_file()]
    if not pages:
        return [f"{root}: no README.md and no docs/*.md to check"]
    cache = {}
    problems = []
    for page in pages:
        for number, line in lines_outside_code(page.read_text(encoding="utf-8")):
            for match in LINK.finditer(line):
                target = match.group(1)
                if not target or SCHEME.match(target):
                    continue
                where = f"{page.relative_to(root)}:{number}: {target}"
                file_part, _, anchor = target.partition("#")
                file = (page.parent / urllib.parse.unquote(file_part)).resolve() if file_part else page
                if not file.exists():
                    problems.append(f"{where}: no such file")
                    continue
                if not anchor:
                    continue
                if file.suffix.lower() != ".md" or not file.is_file():
                    problems.append(f"{where}: an anchor into a file that is not a Markdown page")
                    continue
                if file not in cache:
                    cache[file] = anchors(file)
                if urllib.parse.unquote(anchor) not in cache[file]:
                    problems.append(f"{where}: no heading with this anchor")
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    problems = check(root.resolve())
    for problem in problems:
        print(problem)
    if problems:
        print(f"check-links: {len(problems)} broken link(s)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
