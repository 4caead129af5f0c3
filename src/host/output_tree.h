// The output tree a run writes into, as each host holds it: the output directory opened once by
// its name, and the directories below it on the way to the one the run reached last, each
// opened from its parent's handle and never by a path, so that a link swapped in for a
// directory during the run cannot lead the files elsewhere. A walk is in one directory at a
// time, so the chain is as long as that path, not as the tree.
#pragma once
#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "dos/dos_names.h"

// Held: a directory of the tree as the host holds it, with `written`, its part as the run wrote it.
template <typename Held>
struct OutputTree {
  bool held = false;
  int error = 0;  // why the output directory could not be opened
  DosName name;   // the output directory as the run named it
  std::vector<Held> chain;

  // The directory of the first `count` parts of `path` (which lies in the tree), reached through
  // the chain: the parts it holds are taken as held, each further one opened from its parent by
  // open_below(parent, part, make_it, opened), the last made where `make` asks. The chain then
  // ends there. False, and errno, where a part cannot be reached.
  template <typename OpenBelow>
  bool reach(const DosName& path, size_t count, bool make, Held& reached, OpenBelow open_below) {
    if (chain.empty()) {
      errno = error;
      return false;
    }
    const size_t base = name.parts.size();
    size_t level = 0;
    while (base + level < count && level + 1 < chain.size() && chain[level + 1].written == path.parts[base + level])
      ++level;
    chain.resize(level + 1);
    for (size_t i = base + level; i < count; ++i) {
      Held next;
      if (!open_below(chain.back(), path.parts[i], make && i + 1 == count, next)) return false;
      chain.push_back(std::move(next));
    }
    reached = chain.back();
    return true;
  }
};
