// The name a CD image's sheet gives its data file, looked for beside the sheet.
#pragma once
#include <string>

#include "dos/host_names.h"

// True when a CD sheet's name for its data file is looked for beside the sheet: one plain file
// name of the host (host_component_ok), and no wildcard, which the search there would expand.
bool sheet_data_name_ok(const std::string& name, NameRules rules = host_name_rules());
