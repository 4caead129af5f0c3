#include "session/written_names.h"

#include <string>
#include <unordered_map>

#include "dos/dos_names.h"

namespace {

// Folded: one name whatever its case.
std::unordered_map<std::string, WrittenName> names;

}  // namespace

WrittenName& written_name(const char* path) { return names[dos_folded(path)]; }

void written_names_reset() { names.clear(); }
