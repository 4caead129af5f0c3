// Path splitting, the dispatch table and output names on arbitrary command-line bytes. Input: the
// file name argument, then optionally a NUL and the output directory argument; each at most
// PATH_MAX - 1 bytes, as the host passes them. The parts that split_path finds must be the parts
// that the DOS layer opens, and every output name must land in the output directory.
#include <cctype>
#include <cerrno>

#include "formats/sheet_layouts.h"
#include "dos/host_names.h"
#include "fuzz_support.h"
#include "formats/dispatch_table.h"
#include "session/names.h"

using namespace fuzz;

namespace {

bool separator(char c) { return c == '\\' || c == '/'; }

// The DOS rule for separators: `\` and `/`, except a byte that is the second byte of a
// Shift-JIS double-byte character (a lead byte followed by a byte that may follow one).
long reference_last_separator(const std::string& text) {
  long last = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    const bool trail = next >= 0x40 && next <= 0xFC && next != 0x7F;
    if (lead && trail) ++i;
    else if (separator(text[i])) last = long(i);
  }
  return last;
}

// Makes a host directory and its parents inside the scratch directory; false when the name
// leads elsewhere or cannot be made.
bool make_host_directory(const std::string& host) {
  if (host.empty() || host[0] == '/') return false;
  std::string made;
  size_t start = 0;
  while (start <= host.size()) {
    size_t end = host.find('/', start);
    if (end == std::string::npos) end = host.size();
    const std::string part = host.substr(start, end - start);
    if (part == "..") return false;
    if (!part.empty()) {
      made += (made.empty() ? "" : "/") + part;
      if (part != "." && mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    start = end + 1;
  }
  return true;
}

// Makes the directory a DOS name resolves to, so that the output directory test finds it.
bool make_directory(const std::string& dos_name) {
  return make_host_directory(dos_host_path(dos_name.c_str(), false));
}

// Everything but the scratch directory's own in and out goes after each input.
void clear_made_directories() {
  for (const std::string& name : list_dir("."))
    if (name != "in" && name != "out") remove_tree(name);
  clear_dir(scratch().in);
  clear_dir(scratch().out);
}

// The host path of a DOS directory name as a file's directory: "" for the current directory.
std::string host_directory(const std::string& directory) {
  if (directory.empty() || (directory.size() == 2 && directory[1] == ':')) return "";
  return dos_host_path(directory.c_str(), false);
}

std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::string swap_ascii_case(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = char(c - 32);
    else if (c >= 'A' && c <= 'Z') c = char(c + 32);
  }
  return text;
}

bool same_ignoring_ascii_case(const std::string& a, const char* b, size_t length) {
  if (a.size() < length || std::strlen(b) < length) return false;
  for (size_t i = 0; i < length; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool equal_ignoring_ascii_case(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) && same_ignoring_ascii_case(a, b, a.size());
}

void check_split(const std::string& argument) {
  const SplitName split = split_path(argument.c_str());
  const std::string drive = split.drive, dir = split.dir, name = split.name, ext = split.ext;
  size_t skip = 0;
  while (skip < argument.size() && (argument[skip] == ' ' || argument[skip] == '\t')) ++skip;
  const std::string path = argument.substr(skip);

  FUZZ_CHECK(drive.empty() || (drive.size() == 2 && drive[1] == ':'), drive);
  FUZZ_CHECK(name.size() <= 8 && ext.size() <= 4, name + ext);
  FUZZ_CHECK(ext.empty() || (ext[0] == '.' && ext.find('.', 1) == std::string::npos), ext);
  FUZZ_CHECK(path.compare(0, drive.size() + dir.size(), drive + dir) == 0, path);
  FUZZ_CHECK(dir.empty() || separator(dir.back()), dir);
  const std::string file = path.substr(drive.size() + dir.size());
  FUZZ_CHECK(last_separator(file.c_str()) == -1, file);
  const size_t dot = file.rfind('.');
  // Name and extension: the longest start of their part within 8 and 4 bytes that ends between
  // Shift-JIS characters (the fuzz targets' text).
  auto kept = [](const std::string& part, size_t most) {
    size_t n = 0;
    while (n < part.size()) {
      const size_t step = std::min(sjis_char_length(part.c_str() + n), part.size() - n);
      if (n + step > most) break;
      n += step;
    }
    return part.substr(0, n);
  };
  FUZZ_CHECK(name == kept(file.substr(0, dot == std::string::npos ? file.size() : dot), 8), name);
  FUZZ_CHECK(ext == (dot == std::string::npos ? "" : kept(file.substr(dot), 4)), ext);

  const std::string after_drive = path.substr(drive.size());
  const long last = last_separator(after_drive.c_str());
  FUZZ_CHECK(last == long(dir.size()) - 1, after_drive);
  FUZZ_CHECK(last == reference_last_separator(after_drive), after_drive);
  // A separator behind a byte that opens no double-byte character is always one.
  const size_t last_byte = after_drive.find_last_of("\\/");
  if (last_byte != std::string::npos &&
      (last_byte == 0 || !sjis_lead_byte(static_cast<unsigned char>(after_drive[last_byte - 1]))))
    FUZZ_CHECK(last == long(last_byte), after_drive);

  // The file that dispatch hands a handler is the one the DOS layer opens: the same directory
  // and the same name in it.
  if (!file.empty() && file != "." && file != ".." && !separator(after_drive[0])) {
    const std::string whole = dos_host_path(path.c_str(), false);
    const std::string directory = host_directory(drive + dir);
    // The name may be found in another letter case (the scratch directory holds in and out).
    const std::string prefix = join(directory, "");
    if (!whole.empty() && (dir.empty() || !directory.empty()))
      FUZZ_CHECK(whole.size() == prefix.size() + file.size() && whole.compare(0, prefix.size(), prefix) == 0 &&
                     same_ignoring_ascii_case(whole.substr(prefix.size()), file.c_str(), file.size()),
                 path + " -> " + whole);
  }

  // Dispatch: the row found takes this extension and name, whatever the case of ASCII letters.
  const DispatchRow* row = find_dispatch_row(split.name, split.ext);
  FUZZ_CHECK(row == find_dispatch_row(swap_ascii_case(name).c_str(), swap_ascii_case(ext).c_str()), name + ext);
  if (row) {
    FUZZ_CHECK(equal_ignoring_ascii_case(ext, row->ext), ext);
    if (row->name) {
      const size_t length = row->prefix > 0 ? size_t(row->prefix) : std::strlen(row->name);
      FUZZ_CHECK(same_ignoring_ascii_case(name, row->name, length), name);
      if (row->prefix == 0) FUZZ_CHECK(name.size() == length, name);
    }
    if (row->kind == HandlerKind::sdach) FUZZ_CHECK(row->sdach != nullptr, name);
    if (row->kind == HandlerKind::satch) FUZZ_CHECK(row->satch != nullptr, name);
  } else {
    FUZZ_CHECK(!equal_ignoring_ascii_case(ext, ".dgt") && !equal_ignoring_ascii_case(ext, ".spp"), ext);
  }
}

// The output directory argument, then the output names behind it for the file just split.
void check_output(const std::string& file_argument, const std::string& directory_argument) {
  FuzzRun run;
  begin_run(run, Road::converter);
  RunContext& names = run.context;
  const bool made = make_directory(directory_argument);
  run_step(run, [&] { set_output_directory(names, directory_argument.c_str()); });
  if (run.ended) {
    FUZZ_CHECK(run.console == std::string(msg_no_output_dir) + "\n", run.console);
    // A directory that is there is taken, unless it is hidden, its name is one DOS could not
    // list, or the name has no room behind it.
    const std::string host = dos_host_path(directory_argument.c_str(), false);
    const std::string last = host.substr(host.find_last_of('/') + 1);
    const bool hidden = last[0] == '.' && last != "." && last != "..";
    // A path on a drive DOS cannot have ("]:\\T") is no directory DOS finds.
    FUZZ_CHECK(!made || hidden || !dos_listable_name(last.c_str()) || directory_argument.back() == ':' ||
                   dos_drive_missing(directory_argument.c_str()) || directory_argument.size() + 13 >= sizeof names.out_path,
               directory_argument + " -> " + host);
    end_checks(run);
    clear_made_directories();
    return;
  }
  const std::string out_dir = names.out_path;
  FUZZ_CHECK(out_dir.size() + 12 < sizeof names.out_path, out_dir);
  const bool bare_drive = out_dir.size() == 2 && out_dir[1] == ':';
  if (!bare_drive) {
    // The argument with at most one separator dropped, and one put back.
    FUZZ_CHECK(separator(out_dir.back()), out_dir);
    const std::string kept = out_dir.substr(0, out_dir.size() - 1);
    FUZZ_CHECK(kept == directory_argument ||
                   (kept + directory_argument.back() == directory_argument && !kept.empty()),
               out_dir);
  }

  names.file = split_path(file_argument.c_str());
  const std::string name = names.file.name;
  const std::string host_dir = bare_drive ? "" : dos_host_path(out_dir.c_str(), false);
  for (int16_t index : {int16_t(-1), int16_t(0), int16_t(9), int16_t(10), int16_t(15)}) {
    name_output(names, index);
    const std::string want = output_name(name, index);
    FUZZ_CHECK(std::string(names.out_path) == out_dir + want, out_dir + " + " + want + " gave " + names.out_path);
    // The file is created in the output directory under that name, or over a file there whose
    // name differs from it only in the case of ASCII letters.
    // On a drive DOS cannot have ("1:"), every DOS call refuses the name: it never reaches the
    // host.
    if (bare_drive && !dos_drive_prefix(out_dir.c_str())) {
      FUZZ_CHECK(dos_drive_missing(names.out_path), names.out_path);
      continue;
    }
    const std::string host = dos_host_path(names.out_path, true);
    const std::string prefix = join(host_dir, "");
    if ((bare_drive || !host_dir.empty()) && !host.empty() && want != "." && want != "..")
      FUZZ_CHECK(host.size() == prefix.size() + want.size() && host.compare(0, prefix.size(), prefix) == 0 &&
                     same_ignoring_ascii_case(host.substr(prefix.size()), want.c_str(), want.size()),
                 std::string(names.out_path) + " -> " + host);
  }

  // A file no handler takes gets its line; nothing is opened for it.
  if (!find_dispatch_row(names.file.name, names.file.ext)) {
    run.console.clear();
    dispatch_file(names, file_argument.c_str());
    const std::string shown = shown_name(names.file.name) + shown_name(names.file.ext);
    const bool tab = text_columns(names.file.name) + text_columns(names.file.ext) < 8;
    FUZZ_CHECK(run.console == shown + (tab ? "\t" : "") + msg_unsupported + "\n", run.console);
  }
  end_checks(run);
  clear_made_directories();
}

// A picture named without wildcards that is there is found by the batch and opened by its
// handler: the directory the batch searches is the one it hands the handler.
void check_batch(const std::string& pattern) {
  if (pattern.find_first_of("*?") != std::string::npos) return;
  const std::string ext = split_path(pattern.c_str()).ext;
  if (!equal_ignoring_ascii_case(ext, ".dgt") && !equal_ignoring_ascii_case(ext, ".spp")) return;
  // Leading blanks are no part of a name.
  const std::string name = pattern.substr(std::min(pattern.find_first_not_of(" \t"), pattern.size()));
  const std::string host = dos_host_path(name.c_str(), false);
  const size_t slash = host.rfind('/');
  const std::string last = host.substr(slash == std::string::npos ? 0 : slash + 1);
  // The scratch directory's in and out are cleared when a run begins.
  std::string top;
  for (size_t at = 0; at <= host.size() && (top.empty() || top == ".");) {
    const size_t end = std::min(host.find('/', at), host.size());
    top = host.substr(at, end - at);
    at = end + 1;
  }
  if (host.empty() || last == "." || last == ".." || top == "in" || top == "out" ||
      (slash != std::string::npos && !make_host_directory(host.substr(0, slash))))
    return;
  FILE* f = std::fopen(host.c_str(), "wb");
  if (!f) {
    clear_made_directories();
    return;
  }
  std::fputs("XX", f);  // no DGT header: the handler opens it, reads and closes it
  std::fclose(f);

  FuzzRun run;
  begin_run(run, Road::converter);
  run_step(run, [&] { run_batch(run.context, pattern.c_str()); });
  // A name DOS could never list (a `\` or `:` in it, a control byte) is not found; no control
  // byte of a found name reaches the console.
  // Nor is any name on a drive DOS cannot have ("]:\\SUB\\X.DGT").
  const bool listable = dos_listable_name(last.c_str()) && !dos_drive_missing(name.c_str());
  FUZZ_CHECK(run.console.empty() != listable, pattern + " -> " + host + (listable ? " was not found" : " was found"));
  for (const char c : run.console)
    FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t' || c == '\a', "control byte in " + run.console);
  FUZZ_CHECK(run.console.find(msg_missing_file) == std::string::npos, pattern + " -> " + host + ": " + run.console);
  end_checks(run);
  clear_made_directories();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  scratch();
  const char* text = reinterpret_cast<const char*>(data);
  const size_t first = strnlen(text, size);
  if (first >= PATH_MAX) return 0;
  const std::string file_argument(text, first);
  check_split(file_argument);
  check_batch(file_argument);
  if (first < size) {
    const size_t second = strnlen(text + first + 1, size - first - 1);
    if (second >= PATH_MAX) return 0;
    check_output(file_argument, std::string(text + first + 1, second));
  }
  return 0;
}
