/*
 * Turns one "--" argument at a time into a field of LongOptions and names the reason when one is
 * refused. take_long_option splits the argument at its first '=', tries the name against the plain
 * switches, then against the options that carry a value. A refusal leaves the record as it was.
 * long_option_fault works from the argument's text alone, so the two share no state.
 */
#include "app/long_options.h"

// A palette index as written: one to three decimal digits, at most 255, nothing else.
static bool take_index(const std::string& text, int& index) {
  // Three digits keep value at 999 or less, so the sum cannot overflow: "007" gives 7, "0255" is
  // refused for its length.
  if (text.empty() || text.size() > 3) return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 255) return false;
  index = value;
  return true;
}

bool take_long_option(const std::string& argument, LongOptions& options) {
  const size_t equals = argument.find('=');
  // Without '=' equals is npos and the name is the whole argument; "--into=a=b" gives the value
  // "a=b".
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
                               {"--json", &LongOptions::json},
                               {"--gallery", &LongOptions::gallery},
                               {"--png", &LongOptions::png},
                               {"--pack", &LongOptions::pack},
                               {"--pack-sheet", &LongOptions::pack_sheet},
                               {"--quantize", &LongOptions::quantize},
                               {"--replace", &LongOptions::replace}};
  for (const Flag& flag : flags) {
    if (name != flag.name) continue;
    // A switch refuses even an empty value, as in "--png=".
    if (has_value) return false;
    options.*flag.field = true;
    return true;
  }
  // Transparency is a PNG file's alone, so asking for it asks for PNG files.
  if (name == "--transparent") {
    if (!has_value || !take_index(argument.substr(equals + 1), options.transparent)) return false;
    options.png = true;
    return true;
  }
  if (name == "--into") {
    if (!has_value || equals + 1 == argument.size()) return false;
    options.into = argument.substr(equals + 1);
    return true;
  }
  if (name == "--like") {
    // A bare "--like" is refused here; like_with_value recognises the two-argument form.
    if (!has_value || equals + 1 == argument.size()) return false;
    options.like = argument.substr(equals + 1);
    return true;
  }
  return false;
}

LongOptionFault long_option_fault(const std::string& argument) {
  const std::string name = argument.substr(0, argument.find('='));
  return name == "--transparent" ? LongOptionFault::transparent_index : LongOptionFault::unknown;
}

bool like_with_value(const char* argument, const char* next) {
  return std::string(argument) == "--like" && next && next[0] && next[0] != '-';
}
