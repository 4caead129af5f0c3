"""The synopses users read first: --help's usage lines name every long option its list explains,
and the manual page's synopsis, as man renders it, shows each of them as it is typed."""
import os
import re
import shutil
import subprocess
import unittest

import kelp

MANUAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "doc", "kelpview.1")


def help_parts():
    """--help's usage lines and the rest of its text."""
    out, status = kelp.run(["--help"], cwd=os.getcwd())
    assert status == 0, status
    text = out.decode().replace("\r\n", "\n")
    synopsis, rest = text.split("\n\n", 1)
    return synopsis, rest


def long_options(text):
    return set(re.findall(r"--[a-z][a-z-]*", text))


class Synopses(unittest.TestCase):
    def test_help_synopsis_names_every_option(self):
        synopsis, rest = help_parts()
        explained = set(re.findall(r"^  (--[a-z][a-z-]*)", rest, re.M))
        self.assertIn("--gallery", explained)
        self.assertEqual(explained - long_options(synopsis), set())

    @kelp.linux_only("the manual page is rendered with groff")
    def test_manual_synopsis_as_typed(self):
        if shutil.which("groff") is None:
            raise unittest.SkipTest("groff is not installed")
        rendered = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", MANUAL], check=True,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  env=dict(os.environ, LC_ALL="C.UTF-8")).stdout.decode()
        synopsis = rendered.split("SYNOPSIS", 1)[1].split("DESCRIPTION", 1)[0]
        self.assertEqual(long_options(help_parts()[0]) - long_options(synopsis), set())
        replace = [line for line in synopsis.splitlines() if "--replace" in line]
        self.assertTrue(replace, synopsis)
        for line in replace:
            # One backslash between the image and the path, as the shell line types it.
            self.assertRegex(line, r"image\\path")
            self.assertNotIn("\\\\", line)


if __name__ == "__main__":
    unittest.main()
