"""The rooms of src/ and the one way calls go between them, read from the includes:

    app -> formats -> screen, cache -> session -> pc98, dos
    diskimage -> dos
    host -> pc98, dos, diskimage       (host/posix and host/win -> host)

A file may include headers of its own room and of the rooms the rule puts below it, never of a
room above nor of a sibling (cache and screen know nothing of each other; host/posix and
host/win neither). Only src/host includes the host's own headers (POSIX, Win32, the terminal,
SDL), and only the entry point (app/main.cpp) includes src/host, to build the machine and wire
the file services at start-up. The kit of pc98 reads its files through DOS, as the kit library
does on the real machine. Run it directly to print the include graph between the rooms:

    python3 tests/layout/test_layers.py --graph
"""
import collections
import os
import re
import sys
import unittest

SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src")

# Each room with the rooms it may include.
ALLOWED = {
    "dos": set(),
    "pc98": {"dos"},
    "diskimage": {"dos"},
    "session": {"pc98", "dos"},
    "cache": {"session", "pc98", "dos"},
    "screen": {"session", "pc98", "dos"},
    "formats": {"screen", "cache", "session", "pc98", "dos"},
    "app": {"formats", "screen", "cache", "session", "pc98", "dos", "diskimage"},
    "host": {"pc98", "dos", "diskimage"},
    "host/posix": {"host", "pc98", "dos", "diskimage"},
    "host/win": {"host", "pc98", "dos", "diskimage"},
}

# The one file above the host that may include it: the entry point.
ENTRY_POINT = ("app", "main.cpp")

# Host headers that only src/host may include: the host's own calls, the terminal, the window
# library, the character set converter.
HOST_HEADERS = re.compile(r"^(unistd|fcntl|dirent|termios|signal|poll|dlfcn|langinfo|iconv|windows|"
                          r"shellapi|sys/.*|SDL2?/.*|SDL|X11/.*)\.h$")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def rooms():
    """Every room: each folder of src/ that holds sources, by its path below src/."""
    found = []
    for directory, _, files in os.walk(SRC):
        if any(name.endswith((".cpp", ".h")) for name in files):
            found.append(os.path.relpath(directory, SRC).replace(os.sep, "/"))
    return sorted(found)


def includes():
    """(room, file, kind, header) for every include in src/."""
    for room in rooms():
        full = os.path.join(SRC, room)
        for name in sorted(os.listdir(full)):
            if not name.endswith((".cpp", ".h")):
                continue
            with open(os.path.join(full, name), encoding="utf-8") as f:
                text = f.read()
            for kind, header in INCLUDE.findall(text):
                yield room, name, kind, header


def room_of(header):
    """The room a quoted include names: its path without the file name."""
    return header.rsplit("/", 1)[0] if "/" in header else None


def graph():
    edges = collections.Counter()
    for room, _, kind, header in includes():
        target = room_of(header)
        if kind == '"' and target and target != room:
            edges[(room, target)] += 1
    return edges


class Layers(unittest.TestCase):
    def test_every_folder_is_a_known_room(self):
        self.assertEqual(set(rooms()), set(ALLOWED))

    def test_includes_go_only_downwards(self):
        wrong = []
        for room, name, kind, header in includes():
            target = room_of(header)
            if kind != '"' or not target or target == room:
                continue
            if target.startswith("host") and (room, name) == ENTRY_POINT:
                continue
            if target not in ALLOWED[room]:
                wrong.append("%s/%s includes %s" % (room, name, header))
        self.assertEqual(wrong, [])

    def test_only_the_host_touches_the_host(self):
        wrong = ["%s/%s includes <%s>" % (room, name, header)
                 for room, name, kind, header in includes()
                 if kind == "<" and not room.startswith("host") and HOST_HEADERS.match(header)]
        self.assertEqual(wrong, [])

    def test_each_host_folder_holds_only_its_hosts_files(self):
        # A file named for a host lives in that host's folder, so CMake builds it only there.
        wrong = []
        for room in rooms():
            for name in os.listdir(os.path.join(SRC, room)):
                for host in ("posix", "win"):
                    if name.endswith("_%s.cpp" % host) and room != "host/" + host:
                        wrong.append("%s/%s" % (room, name))
        self.assertEqual(wrong, [])

    def test_the_rule_itself_has_no_cycle(self):
        # Every allowed edge goes to a room whose own allowed set is smaller.
        for room, below in ALLOWED.items():
            for target in below:
                self.assertLess(len(ALLOWED[target]), len(below), (room, target))


if __name__ == "__main__":
    if sys.argv[1:] == ["--graph"]:
        for (source, target), count in sorted(graph().items()):
            print("%-10s -> %-10s %3d" % (source, target, count))
    else:
        unittest.main()
