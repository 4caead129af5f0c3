"""The rooms of src/ and the one way calls go between them, read from the includes:

    app -> formats -> pictures, screen, cache -> session -> dos
    formats, screen, cache -> pc98 -> dos
    app -> diskimage -> dos
    host -> pc98, dos                  (host/posix and host/win -> host)

A folder inside a room (diskimage/volumes) is one of its parts, under the room's rule. A file
may include headers of its own room and of the rooms the rule puts below it, never of a
room above nor of a sibling (pictures, cache and screen know nothing of each other; host/posix
and host/win neither). Only src/host includes the host's own headers (POSIX, Win32, the terminal,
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
    "session": {"dos"},
    "cache": {"session", "pc98", "dos"},
    "screen": {"session", "pc98", "dos"},
    "pictures": {"session", "pc98", "dos"},
    "formats": {"pictures", "screen", "cache", "session", "pc98", "dos"},
    "app": {"formats", "pictures", "screen", "cache", "session", "pc98", "dos", "diskimage"},
    "host": {"pc98", "dos"},
    "host/posix": {"host", "pc98", "dos"},
    "host/win": {"host", "pc98", "dos"},
}

# The one file above the host that may include it: the entry point.
ENTRY_POINT = ("app", "main.cpp")

# Host headers that only src/host may include: the host's own calls, the terminal, the window
# library, the character set converter.
HOST_HEADERS = re.compile(r"^(unistd|fcntl|dirent|termios|signal|poll|dlfcn|langinfo|iconv|windows|"
                          r"shellapi|sys/.*|SDL2?/.*|SDL|X11/.*)\.h$")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def folders():
    """Every folder of src/ that holds sources, by its path below src/."""
    found = []
    for directory, _, files in os.walk(SRC):
        if any(name.endswith((".cpp", ".h")) for name in files):
            found.append(os.path.relpath(directory, SRC).replace(os.sep, "/"))
    return sorted(found)


def room_of_folder(folder):
    """The room a folder belongs to: its first part, save each host's own folder, a room of its
    own. A folder inside a room (diskimage/volumes) is one of that room's parts."""
    parts = folder.split("/")
    if parts[0] == "host" and len(parts) > 1:
        return "/".join(parts[:2])
    return parts[0]


def rooms():
    return sorted({room_of_folder(folder) for folder in folders()})


def sources():
    """(folder, file name) for every source in src/."""
    for folder in folders():
        for name in sorted(os.listdir(os.path.join(SRC, folder))):
            if name.endswith((".cpp", ".h")):
                yield folder, name


def includes():
    """(room, file, kind, header) for every include in src/; file is its path within the room's
    folder."""
    for folder, name in sources():
        with open(os.path.join(SRC, folder, name), encoding="utf-8") as f:
            text = f.read()
        room = room_of_folder(folder)
        for kind, header in INCLUDE.findall(text):
            yield room, os.path.relpath(os.path.join(folder, name), room), kind, header


def room_of(header):
    """The room a quoted include names: that of its path without the file name."""
    return room_of_folder(header.rsplit("/", 1)[0]) if "/" in header else None


def unit(path):
    """A header and its source are one unit: the path below src/ without its extension."""
    return path.rsplit(".", 1)[0]


def include_circles():
    """Each set of units that reach one another through their includes (more than one unit, or
    one that includes itself), found as the strongly connected parts of the include graph."""
    edges = collections.defaultdict(set)
    for folder, name in sources():
        source = unit(folder + "/" + name)
        with open(os.path.join(SRC, folder, name), encoding="utf-8") as f:
            text = f.read()
        for kind, header in INCLUDE.findall(text):
            if kind == '"' and os.path.exists(os.path.join(SRC, header)) and unit(header) != source:
                edges[source].add(unit(header))
    # Tarjan's algorithm, without recursion.
    index, low, on_stack, stack, circles, counter = {}, {}, set(), [], [], [0]
    nodes = sorted(set(edges) | {t for targets in edges.values() for t in targets})
    for root in nodes:
        if root in index:
            continue
        work = [(root, iter(sorted(edges[root])))]
        index[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                part = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    part.append(member)
                    if member == node:
                        break
                if len(part) > 1:
                    circles.append(sorted(part))
    return sorted(circles)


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
        for folder, name in sources():
            for host in ("posix", "win"):
                if name.endswith("_%s.cpp" % host) and folder != "host/" + host:
                    wrong.append("%s/%s" % (folder, name))
        self.assertEqual(wrong, [])

    def test_no_include_circle(self):
        # Inside a room as between rooms: a file that includes, by way of others, a file that
        # includes it, has no place in the order the calls go.
        self.assertEqual([" <-> ".join(circle) for circle in include_circles()], [])

    def test_a_circle_is_found(self):
        # The finder itself, on a graph made to hold one circle and one chain.
        global SRC
        import tempfile
        saved = SRC
        with tempfile.TemporaryDirectory() as scratch:
            for path, text in {"a/x.h": '#include "a/y.h"\n', "a/y.cpp": '#include "a/y.h"\n#include "b/z.h"\n',
                               "a/y.h": "", "b/z.h": '#include "a/x.h"\n', "b/w.h": '#include "a/x.h"\n'}.items():
                os.makedirs(os.path.join(scratch, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(scratch, path), "w", encoding="utf-8") as f:
                    f.write(text)
            SRC = scratch
            try:
                self.assertEqual(include_circles(), [["a/x", "a/y", "b/z"]])
            finally:
                SRC = saved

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
