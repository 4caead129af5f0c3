#include "diskimage/path/sheet_names.h"

bool sheet_data_name_ok(const std::string& name, NameRules rules) {
  // Checked in the text the search reads it in.
  return host_component_ok(name, rules) && name.find_first_of("*?") == std::string::npos;
}
