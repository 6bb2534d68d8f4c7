#!/usr/bin/env python3
"""The README checker on small READMEs: statements found across line breaks, each kind of check
holding and failing, and a bullet of "What it does not do" that no statement covers."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKER = Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else None

README = """# Thing

It builds `thing.so` into the
build folder.

## What it does not do

- It does not fly: no wings
  are built.
- It does not swim.

## After
"""


class Checker(unittest.TestCase):
    def run_with(self, claims, readme=README, files=()):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            source, build = root / "source", root / "build"
            source.mkdir()
            build.mkdir()
            (source / "README.md").write_text(readme, encoding="utf-8")
            (source / "README.claims").write_text(claims, encoding="utf-8")
            (source / "wings.cpp").write_text("bool wings = false;\n", encoding="utf-8")
            (build / "CTestTestfile.cmake").write_text('add_test([=[Wings.Fold]=] "/bin/true")\n', encoding="utf-8")
            for name in files:
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_text("x", encoding="utf-8")
            done = subprocess.run([sys.executable, str(CHECKER), "--source", str(source), "--build", str(build)],
                                  capture_output=True, text=True, check=False)
            return done.returncode, done.stdout

    GOOD = ("# comment\n"
            "It builds `thing.so` into the build folder | file build/thing.so\n"
            "no wings are built | source wings.cpp bool wings = false;\n"
            "It does not swim | no-file fins.cpp\n")

    def test_every_statement_holds(self):
        code, out = self.run_with(self.GOOD, files=["build/thing.so"])
        self.assertEqual(code, 0, out)
        self.assertIn("3 statements, 0 failures", out)

    def test_each_failing_check_is_named(self):
        cases = [
            ("file", [], "build/thing.so does not exist"),
            ("no-file", ["build/thing.so", "source/fins.cpp"], "fins.cpp exists"),
        ]
        for name, files, message in cases:
            with self.subTest(name):
                code, out = self.run_with(self.GOOD, files=files)
                self.assertEqual(code, 1, out)
                self.assertIn(message, out)
        code, out = self.run_with(self.GOOD.replace("bool wings = false;", "bool wings = true;"),
                                  files=["build/thing.so"])
        self.assertEqual(code, 1, out)
        self.assertIn("does not contain 'bool wings = true;'", out)
        code, out = self.run_with(self.GOOD + "It does not swim | sail away\n", files=["build/thing.so"])
        self.assertIn("unknown check 'sail'", out)
        code, out = self.run_with(self.GOOD + "no bar here\n", files=["build/thing.so"])
        self.assertIn("not '<words> | <check>'", out)

    def test_tests_of_the_suite(self):
        code, out = self.run_with(self.GOOD + "It does not swim | test Wings.Fold\n", files=["build/thing.so"])
        self.assertEqual(code, 0, out)
        code, out = self.run_with(self.GOOD + "It does not swim | test Wings.Flap\n", files=["build/thing.so"])
        self.assertEqual(code, 1, out)
        self.assertIn("the suite holds no test Wings.Flap", out)

    def test_words_the_readme_does_not_say(self):
        code, out = self.run_with(self.GOOD + "It flies | no-file wings\n", files=["build/thing.so"])
        self.assertEqual(code, 1, out)
        self.assertIn("the README does not say: It flies", out)

    def test_a_bullet_without_a_statement(self):
        claims = self.GOOD.replace("It does not swim | no-file fins.cpp\n", "")
        code, out = self.run_with(claims, files=["build/thing.so"])
        self.assertEqual(code, 1, out)
        self.assertIn("checks the bullet: It does not swim.", out)
        self.assertNotIn("It does not fly", out)


if __name__ == "__main__":
    unittest.main()
