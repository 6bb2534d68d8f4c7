#!/usr/bin/env python3
"""Checks what README.md says is and is not built against the build.

README.claims, beside the README, lists statements of the README, each with the check that proves
it (its own header says how). This script reads the list, finds each statement's words in the
README, runs each check, and makes sure every bullet of the README's "What it does not do" is
covered by at least one statement. It prints one line per failure and exits 1 when any failed.

    check_readme_claims.py --source <project folder> --build <build folder>
"""

import argparse
import re
import subprocess
import sys
from pathlib import Path

SECTION = "## What it does not do"


def normalised(text):
    return re.sub(r"\s+", " ", text).strip()


def read_claims(path):
    """(line number, words, check kind, check arguments) per statement line."""
    claims = []
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        words, bar, check = line.partition(" | ")
        if not bar or not words.strip() or not check.strip():
            claims.append((number, line, "malformed", ""))
            continue
        kind, _, arguments = check.strip().partition(" ")
        claims.append((number, normalised(words), kind, arguments.strip()))
    return claims


def does_not_do_bullets(readme):
    """The bullets of the README's "What it does not do", each as one line of words."""
    if SECTION not in readme:
        return None
    section = readme.split(SECTION, 1)[1]
    section = re.split(r"\n## ", section, maxsplit=1)[0]
    bullets = re.split(r"\n- ", "\n" + section)[1:]
    return [normalised(b) for b in bullets]


def place(source, build, path):
    if path.startswith("build/"):
        return build / path[len("build/"):]
    return source / path


def suite_tests(build):
    listing = subprocess.run(["ctest", "-N"], cwd=build, capture_output=True, text=True, check=False)
    names = set()
    for line in listing.stdout.splitlines():
        found = re.match(r"\s*Test\s+#\d+: (\S+)", line)
        if found:
            names.add(found.group(1))
    return names


def check(kind, arguments, source, build, tests):
    """None when the check holds, else what is wrong."""
    if kind == "test":
        if arguments not in tests():
            return f"the suite holds no test {arguments}"
        return None
    if kind == "file":
        return None if place(source, build, arguments).exists() else f"{arguments} does not exist"
    if kind == "no-file":
        return f"{arguments} exists" if place(source, build, arguments).exists() else None
    if kind == "source":
        path, _, text = arguments.partition(" ")
        file = source / path
        if not file.is_file():
            return f"{path} does not exist"
        if text not in file.read_text(encoding="utf-8"):
            return f"{path} does not contain {text!r}"
        return None
    return f"unknown check {kind!r}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--readme", type=Path)
    parser.add_argument("--claims", type=Path)
    options = parser.parse_args()
    source = options.source.resolve()
    build = options.build.resolve()
    readme_path = options.readme or source / "README.md"
    claims_path = options.claims or source / "README.claims"
    readme = readme_path.read_text(encoding="utf-8")
    flat = normalised(readme)

    listed = None

    def tests():
        nonlocal listed
        if listed is None:
            listed = suite_tests(build)
        return listed

    failures = []
    claims = read_claims(claims_path)
    for number, words, kind, arguments in claims:
        where = f"{claims_path.name}:{number}"
        if kind == "malformed":
            failures.append(f"{where}: not '<words> | <check>': {words}")
            continue
        if words not in flat:
            failures.append(f"{where}: the README does not say: {words}")
        problem = check(kind, arguments, source, build, tests)
        if problem:
            failures.append(f"{where}: {words}: {problem}")

    bullets = does_not_do_bullets(readme)
    if bullets is None:
        failures.append(f"the README has no section {SECTION!r}")
    else:
        for bullet in bullets:
            if not any(words in bullet for _, words, kind, _ in claims if kind != "malformed"):
                failures.append(f"no statement of {claims_path.name} checks the bullet: {bullet[:100]}")

    for failure in failures:
        print(failure)
    print(f"{len(claims)} statements, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
