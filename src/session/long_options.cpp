/*
 * Looks an option's name up in a table of member pointers, so one loop sets whichever flag
 * matches.
 */
#include "session/long_options.h"

LongOptions long_options;

bool take_long_option(const std::string& argument, LongOptions& options) {
  const size_t equals = argument.find('=');
  // Without '=', equals is npos and the whole argument is the name.
  const std::string name = argument.substr(0, equals);
  const bool has_value = equals != std::string::npos;
  struct Flag {
    const char* name;
    bool LongOptions::*field;
  };
  static const Flag flags[] = {{"--help", &LongOptions::help},
                               {"--version", &LongOptions::version},
                               {"--list", &LongOptions::list},
                               {"--recursive", &LongOptions::recursive},
                               {"--json", &LongOptions::json}};
  for (const Flag& flag : flags) {
    if (name != flag.name) continue;
    // --help=1 is refused, and so is --help= with nothing behind it.
    if (has_value) return false;
    options.*flag.field = true;
    return true;
  }
  return false;
}
