"""The layers of src/ and the one way calls go between them, read from the includes:

    run -> formats -> cache, screen -> session -> platform

A file may include headers of its own directory and of the layers below it, never of a layer
above nor of its sibling (cache and screen know nothing of each other). Only src/platform
reaches the host. Run it directly to print the include graph between the directories:

    python3 tests/layout/test_layers.py --graph
"""
import collections
import os
import re
import sys
import unittest

SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src")

# Each directory with the directories it may include.
ALLOWED = {
    "platform": set(),
    "session": {"platform"},
    "cache": {"session", "platform"},
    "screen": {"session", "platform"},
    "formats": {"cache", "screen", "session", "platform"},
    "run": {"formats", "cache", "screen", "session", "platform"},
}

# Host headers that only the platform layer may include: the host's own calls, the terminal, the
# window library.
HOST_HEADERS = re.compile(r"^(unistd|fcntl|dirent|termios|signal|poll|dlfcn|langinfo|windows|"
                          r"sys/.*|SDL2?/.*|SDL)\.h$")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def includes():
    """(directory, file, kind, header) for every include in src/."""
    for directory in sorted(os.listdir(SRC)):
        full = os.path.join(SRC, directory)
        if not os.path.isdir(full):
            continue
        for name in sorted(os.listdir(full)):
            if not name.endswith((".cpp", ".h")):
                continue
            with open(os.path.join(full, name), encoding="utf-8") as f:
                text = f.read()
            for kind, header in INCLUDE.findall(text):
                yield directory, name, kind, header


def graph():
    edges = collections.Counter()
    for directory, _, kind, header in includes():
        if kind == '"' and "/" in header and header.split("/")[0] != directory:
            edges[(directory, header.split("/")[0])] += 1
    return edges


class Layers(unittest.TestCase):
    def test_every_directory_is_a_known_layer(self):
        found = {d for d in os.listdir(SRC) if os.path.isdir(os.path.join(SRC, d))}
        self.assertEqual(found, set(ALLOWED))

    def test_includes_go_only_downwards(self):
        wrong = []
        for directory, name, kind, header in includes():
            if kind != '"':
                continue
            target = header.split("/")[0] if "/" in header else directory
            if target != directory and target not in ALLOWED[directory]:
                wrong.append("%s/%s includes %s" % (directory, name, header))
        self.assertEqual(wrong, [])

    def test_only_the_platform_touches_the_host(self):
        wrong = ["%s/%s includes <%s>" % (directory, name, header)
                 for directory, name, kind, header in includes()
                 if kind == "<" and directory != "platform" and HOST_HEADERS.match(header)]
        self.assertEqual(wrong, [])

    def test_the_rule_itself_has_no_cycle(self):
        # Every allowed edge goes to a layer whose own allowed set is smaller.
        for directory, below in ALLOWED.items():
            for target in below:
                self.assertLess(len(ALLOWED[target]), len(below), (directory, target))


if __name__ == "__main__":
    if sys.argv[1:] == ["--graph"]:
        for (source, target), count in sorted(graph().items()):
            print("%-9s -> %-9s %3d" % (source, target, count))
    else:
        unittest.main()
