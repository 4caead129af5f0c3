/*
 * Writes an HTML page that shows the frames a run has saved, grouped by source file and, where
 * asked for, by source directory. write_gallery decides whether a page is due, opens its stream
 * and reports failures; write_page lays out the head, the sections and the script, and calls
 * write_file_article for each file. Everything shown comes from the run record, whose files refer
 * to their frames by range and whose frames refer to palettes and directories by index. Text from
 * names passes through the escaping helpers before it joins the markup, and all output goes
 * through PageOut, which needs a last flush before its result is read.
 */
#include "app/batch/gallery.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "dos/dos_names.h"
#include "dos/host_names.h"
#include "dos/stream.h"
#include "pictures/bmp.h"
#include "formats/dispatch_table.h"
#include "session/diagnostics/deferred.h"
#include "session/diagnostics/output_files.h"
#include "session/diagnostics/words.h"
#include "session/end_run.h"
#include "session/messages.h"
#include "session/names.h"
#include "session/run.h"
#include "session/run_record.h"
#include "session/settings.h"

namespace {

// Set before the page is opened, so a page that failed is not tried again by a later call, such as
// one made while the run ends. gallery_reset clears it.
bool attempted = false;

constexpr const char* page_name = "index.html";

// Frames are shown at the largest whole factor that keeps a file's largest frame within this
// many pixels, between 1 and max_scale.
constexpr int overview_pixels = 256;
constexpr int max_scale = 8;

// --- text and links ------------------------------------------------------------------------------

// A name or path as page text or attribute value: as the console shows it (a byte that is no
// character of the host's text, or a control, is '?'), with every character HTML gives a meaning
// written as a reference.
std::string html_text(const std::string& raw) {
  // Names are made showable first and escaped after, so the references added below are not altered
  // again. Both kinds of quote are escaped, which lets the result stand in an attribute as well as
  // in text.
  const std::string shown = shown_name(raw.c_str());
  std::string out;
  out.reserve(shown.size());
  for (const char c : shown) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A name as page text, isolated: whatever direction its characters take stays inside it and
// never reorders the text around it.
std::string html_name(const std::string& raw) { return "<bdi>" + html_text(raw) + "</bdi>"; }

// A path as page text, isolated, with the host's separators as a diagnostic shows them.
std::string html_path(const std::string& raw) { return html_name(with_host_separators(raw)); }

// One path segment of a link: its bytes as they are on the host, every one but the letters,
// digits and "-._~" percent-encoded, so that no name can end the attribute, start a query or
// fragment, or climb out of the output directory.
void append_segment(std::string& url, const std::string& segment) {
  static const char hex[] = "0123456789ABCDEF";
  for (const char c : segment) {
    // Plain char may be signed, and a byte such as 0x83 would then give a negative index into hex.
    // As unsigned it becomes "%83"; a space becomes "%20".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
        c == '-' || c == '.' || c == '_' || c == '~') {
      url += c;
    } else {
      url += '%';
      url += hex[byte >> 4];
      url += hex[byte & 15];
    }
  }
}

// The link from the page to a frame's file: the directory behind the output directory, then the
// name, a segment each. Empty when the file is not below the output directory, or a segment
// would be "." or "..", which no link follows as a name.
std::string frame_url(const std::string& output_directory, const std::string& directory, const std::string& name) {
  // The prefix is compared byte for byte, so both directories must be spelled alike, case
  // included. With output directory "OUT\", directory "OUT\SUB\" and name "A B.bmp" the link is
  // "SUB/A%20B.bmp".
  if (directory.compare(0, output_directory.size(), output_directory) != 0) return "";
  const std::string relative = directory.substr(output_directory.size()) + name;
  std::string url, segment;
  // Ends the current segment and adds it to the link. An empty segment is skipped, so doubled or
  // leading separators never put an empty step into the link; false means that the whole link must
  // be dropped.
  const auto flush = [&] {
    if (segment.empty()) return true;
    if (segment == "." || segment == "..") return false;
    if (!url.empty()) url += '/';
    append_segment(url, segment);
    segment.clear();
    return true;
  };
  for (const char* p = relative.c_str(); *p;) {
    // Steps by whole characters: in Shift-JIS the second byte of a character can be 0x5C, the code
    // of the backslash, and a walk by bytes would split a name there.
    const size_t n = text_char_length(p, host_text_encoding());
    if (n == 1 && (*p == '\\' || *p == '/')) {
      if (!flush()) return "";
    } else {
      segment.append(p, n);
    }
    p += n;
  }
  // The file name has no separator after it, so the last segment is still waiting here.
  if (!flush()) return "";
  return url;
}

// The directory part of a source path (through its last separator), shown without the
// separator; "." for a file named with no directory.
std::string source_directory(const std::string& source) {
  const long split = last_separator(source.c_str());
  // With no separator a drive prefix still counts as the directory: "A:PIC.DGT" gives "A:", while
  // "PIC.DGT" gives an empty string, which directory_label shows as ".".
  if (split < 0) return source.size() > 1 && source[1] == ':' ? source.substr(0, 2) : "";
  return source.substr(0, size_t(split + 1));
}

std::string directory_label(const std::string& directory) {
  std::string label = directory;
  // The size test keeps a lone "\" as it is, so the root is not shown as ".". "A\B\" becomes
  // "A\B".
  if (label.size() > 1 && last_separator(label.c_str()) == long(label.size() - 1)) label.pop_back();
  return label.empty() ? "." : label;
}

// --- palettes --------------------------------------------------------------------------------------

// A colour table as a small BMP picture, one pixel a colour in index order: 32 x 8 for 256
// colours, 16 x 1 for 16. The page scales it up with crisp pixels as the palette's swatches.
struct StringSink final : BmpSink {
  // Holds the whole BMP file in memory, which stays small because a swatch picture has at most 256
  // pixels.
  std::string bytes;
  bool write(const void* data, size_t length) override {
    bytes.append(static_cast<const char*>(data), length);
    return true;
  }
};

std::string base64(const std::string& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Each byte goes through uint8_t before it is widened; a negative char would otherwise set the
    // bits of its neighbours. The value has 24 bits, so the top digit needs no mask.
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += digits[v & 63];
  }
  // One or two bytes are left over, and the missing ones count as zero. The single byte 0x6B gives
  // 0x6B0000, so digits 26 and 48, and the output is "aw=="; two bytes give three digits and one
  // "=".
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | (two ? uint32_t(uint8_t(bytes[i + 1])) << 8 : 0);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += two ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string swatch_picture(const std::string& quads) {
  // Four bytes a colour, so 64 bytes mean 16 colours; any other length is laid out as 256.
  const bool sixteen = quads.size() == 16 * 4;
  const int16_t width = sixteen ? 16 : 32, height = sixteen ? 1 : 8;
  uint8_t table[256][4] = {};
  // The copy is limited to the table's size, and a shorter colour table leaves the remaining
  // entries zero.
  std::memcpy(table, quads.data(), std::min(quads.size(), sizeof table));
  StringSink sink;
  write_bmp(sink, width, height, sixteen ? 16 : 256, table, [&](int32_t y, uint8_t* row) {
    for (int x = 0; x < width; ++x) {
      const int index = int(y) * width + x;
      // Two pixels share a byte, the left one in the high half: indexes 4 and 5 make row[2] 0x45.
      // The OR adds to what the byte already holds, so the row has to arrive zeroed.
      if (sixteen) row[x / 2] = uint8_t(row[x / 2] | (x % 2 ? index : index << 4));
      else row[x] = uint8_t(index);
    }
  });
  return base64(sink.bytes);
}

// --- the page ------------------------------------------------------------------------------------

// Line heights and gaps are whole pixels, so that every frame lands on whole pixels and is
// scaled by its factor alone.
const char* const page_style = R"css(
:root { color-scheme: dark; }
body { margin: 0; background: #16181b; color: #d8dadd; font: 14px/20px system-ui, sans-serif; }
header, main > section, main > article { padding: 0 20px; }
header { padding-top: 12px; padding-bottom: 2px; border-bottom: 1px solid #333; }
h1 { font-size: 20px; line-height: 28px; margin: 0 0 4px; }
h2 { font-size: 17px; line-height: 24px; margin: 16px 0 4px; overflow-wrap: anywhere; }
p { margin: 0 0 8px; }
.help { color: #9aa0a6; }
kbd { border: 1px solid #555; border-radius: 3px; padding: 0 4px; font-size: 12px; line-height: 16px; }
.toc ol { margin: 4px 0 12px; padding-left: 24px; }
.toc a, .jump a { color: #8ab4f8; }
.jump { font-size: 13px; }
.jump a { margin-right: 12px; }
article.file { border-top: 1px solid #2c2f33; padding-top: 12px; padding-bottom: 14px;
               display: grid; grid-template-columns: 240px minmax(0, 1fr); gap: 8px 20px; }
@media (max-width: 640px) { article.file { grid-template-columns: minmax(0, 1fr); } }
.source { font: 600 15px/20px ui-monospace, monospace; margin: 0 0 4px; overflow-wrap: anywhere; }
.facts { color: #b0b4b8; }
.facts span { display: block; }
.palettes { display: flex; flex-wrap: wrap; gap: 6px; }
.pal { display: block; width: 192px; height: 48px; background-size: 100% 100%;
       image-rendering: pixelated; }
.pal.c16 { height: 12px; }
.frames { display: flex; flex-wrap: wrap; gap: 14px; align-items: flex-start; }
.frames.sheet { display: grid; }
figure { margin: 0; min-width: 0; }
figcaption { font: 12px/16px ui-monospace, monospace; color: #9aa0a6; margin-top: 4px;
             overflow-wrap: anywhere; }
a.frame { display: block; width: max-content; outline-offset: 2px; }
a.frame:focus-visible { outline: 2px solid #8ab4f8; }
img { image-rendering: pixelated; display: block; }
.nopix { color: #9aa0a6; font-style: italic; padding: 8px 0; }
#view { position: fixed; inset: 0; background: #0b0c0d; }
#view[hidden] { display: none; }
#view-img { position: absolute; }
#view-caption { position: absolute; left: 16px; right: 16px; bottom: 10px; text-align: center;
                font: 13px/18px ui-monospace, monospace; color: #c8cacd; overflow-wrap: anywhere; }
body.viewing { overflow: hidden; }
)css";

// Frames with a transparent colour show it as a checkerboard, not as the page's background.
const char* const transparent_style =
    "img { background: repeating-conic-gradient(#9a9a9a 0 25%, #666 0 50%) 0 0 / 16px 16px; }\n";

// Clicks and keys: a click on a frame shows it large (at the largest whole factor the window
// holds), the arrow keys step through the frames (left, right) and the files (up, down), Escape
// or a click on the view goes back. Names are taken from the page's text, never as markup.
const char* const page_script = R"js(
(function () {
  "use strict";
  var links = Array.prototype.slice.call(document.querySelectorAll("a.frame"));
  var view = document.getElementById("view");
  var big = document.getElementById("view-img");
  var caption = document.getElementById("view-caption");
  var at = -1;
  function fileOf(i) { return links[i].getAttribute("data-file"); }
  // A name in the caption's plain text keeps its direction to itself, as <bdi> does on the page.
  function isolated(name) { return "\u2068" + name + "\u2069"; }
  function show(i) {
    if (i < 0 || i >= links.length) return;
    at = i;
    var link = links[i];
    var w = +link.getAttribute("data-w"), h = +link.getAttribute("data-h");
    var high = window.innerHeight - 48;  // the caption's room below
    var room = Math.min((window.innerWidth - 24) / w, (high - 12) / h);
    var scale = Math.max(1, Math.min(32, Math.floor(room)));
    big.src = link.getAttribute("href");
    big.width = w * scale;
    big.height = h * scale;
    big.style.left = Math.max(0, Math.floor((window.innerWidth - w * scale) / 2)) + "px";
    big.style.top = Math.max(0, Math.floor((high - h * scale) / 2)) + "px";
    var article = link.closest("article");
    var count = 0, place = 0;
    links.forEach(function (other, j) {
      if (fileOf(j) !== fileOf(i)) return;
      if (j === i) place = count;
      count += 1;
    });
    caption.textContent = isolated(article.querySelector(".source").textContent) + "  \u2014  frame " +
        (place + 1) + "/" + count + "  \u2014  " + isolated(link.parentNode.querySelector(".name").textContent) +
        "  (" + w + " \u00d7 " + h + ", \u00d7" + scale + ")";
    view.setAttribute("data-at", String(i));
    view.hidden = false;
    document.body.classList.add("viewing");
  }
  function back() {
    if (at < 0) return;
    view.hidden = true;
    document.body.classList.remove("viewing");
    var link = links[at];
    at = -1;
    view.removeAttribute("data-at");
    link.focus();
  }
  function fileStep(step) {
    var j = at;
    if (step > 0) {
      while (j < links.length && fileOf(j) === fileOf(at)) j += 1;
      if (j < links.length) show(j);
    } else {
      while (j > 0 && fileOf(j - 1) === fileOf(at)) j -= 1;
      if (j === 0) return;
      var previous = fileOf(j - 1);
      j -= 1;
      while (j > 0 && fileOf(j - 1) === previous) j -= 1;
      show(j);
    }
  }
  links.forEach(function (link, i) {
    link.addEventListener("click", function (event) {
      event.preventDefault();
      show(i);
    });
  });
  view.addEventListener("click", back);
  document.addEventListener("keydown", function (event) {
    if (at < 0 || event.altKey || event.ctrlKey || event.metaKey) return;
    switch (event.key) {
      case "ArrowRight": show(at + 1); break;
      case "ArrowLeft": show(at - 1); break;
      case "ArrowDown": fileStep(1); break;
      case "ArrowUp": fileStep(-1); break;
      case "Escape": back(); break;
      default: return;
    }
    event.preventDefault();
  });
})();
)js";

// The page goes to its stream in pieces: a page of 20,000 files is never held whole.
struct PageOut {
  // Borrowed: write_gallery opens the stream and closes it, on success and on failure.
  Stream* stream = nullptr;
  std::string text;
  // Once set, no further write is tried, but flush goes on emptying the text, so the rest of the
  // page can be composed without the buffer growing.
  bool failed = false;
  // errno is kept at the moment of the failure, since later calls may change it before it is
  // reported.
  int why = 0;
  PageOut& operator<<(const std::string& more) {
    text += more;
    // The limit is checked after the append, so the text can exceed 256 KB by the length of one
    // piece. What stays below it waits for a later flush.
    if (text.size() >= 256 * 1024) flush();
    return *this;
  }
  PageOut& operator<<(const char* more) { return *this << std::string(more); }
  // Limited to integral types so that strings and literals take the overloads above. A char would
  // be written as its number, so single characters have to be passed as strings.
  template <typename Number, typename = std::enable_if_t<std::is_integral_v<Number>>>
  PageOut& operator<<(Number number) {
    return *this << std::to_string(number);
  }
  void flush() {
    // A short write counts as a failure, even if part of the text went out.
    if (!failed && !text.empty() && stream_write(text.data(), 1, text.size(), stream) < text.size()) {
      failed = true;
      why = errno;
    }
    text.clear();
  }
};

// The result already holds markup, so it must not go through html_text, which would escape the "&"
// of "&times;".
std::string size_text(int width, int height) { return std::to_string(width) + " &times; " + std::to_string(height); }

// Expects the values picture_kind returns: "dgt" and "spp" have fixed wording, and the others are
// names and are therefore escaped. The result is markup.
std::string kind_text(const std::string& kind) {
  if (kind == "dgt") return "DGT picture";
  if (kind == "spp") return "SPP picture";
  return "sheet " + html_name(kind);
}

// A file's frames lie side by side in the record, from first_frame on for a count of frames. The
// first pass gathers sizes and palettes, because the facts and the scale come before the frames in
// the markup. The index is used for the article's id and for the data-file of its frames, by which
// the script tells which frames belong together.
void write_file_article(PageOut& page, const RunRecord& record, uint32_t index, const std::string& output_directory) {
  const RecordedFile& file = record.files[index];
  int widest = 0, scale_of = 0;
  int min_w = 0, min_h = 0, max_w = 0, max_h = 0;
  std::vector<int32_t> palettes;
  for (uint32_t f = file.first_frame; f < file.first_frame + file.frames; ++f) {
    const RecordedFrame& frame = record.frames[f];
    // Sizes below zero count as zero, so that they cannot turn an area or the scale negative.
    const int w = std::max<int>(frame.width, 0), h = std::max<int>(frame.height, 0);
    // Smallest and largest go by area, and the first frame sets both. Width and height are taken
    // over as a pair, so the page names sizes that really occur rather than a mix of two frames.
    if (f == file.first_frame || long(w) * h < long(min_w) * min_h) min_w = w, min_h = h;
    if (f == file.first_frame || long(w) * h > long(max_w) * max_h) max_w = w, max_h = h;
    // The longest single side of any frame, which need not belong to the frame with the largest
    // area.
    scale_of = std::max({scale_of, w, h});
    // Keeps each palette once, in the order of first use, so that frames sharing a colour table
    // share one swatch.
    if (std::find(palettes.begin(), palettes.end(), frame.palette) == palettes.end()) palettes.push_back(frame.palette);
  }
  // All frames of a file share one scale, so their relative sizes stay true. A longest side of 72
  // gives 256 / 72 = 3, a side of 16 gives 16, cut to 8, and a side of 640 gives 0, raised to 1.
  // When no frame has pixels the test avoids a division by zero.
  const int scale = std::clamp(scale_of > 0 ? overview_pixels / scale_of : 1, 1, max_scale);
  // Needs a second pass, since the scale is known only after all frames have been measured.
  for (uint32_t f = file.first_frame; f < file.first_frame + file.frames; ++f)
    widest = std::max(widest, std::max<int>(record.frames[f].width, 0) * scale);

  page << "<article class=\"file\" id=\"f" << index << "\" data-kind=\"" << html_text(file.kind) << "\">\n"
       << "<div class=\"about\">\n<h3 class=\"source\">" << html_path(file.source) << "</h3>\n<p class=\"facts\"><span class=\"kind\">"
       << kind_text(file.kind) << "</span>";
  if (file.bytes >= 0) page << "<span class=\"bytes\">" << file.bytes << " bytes</span>";
  page << "<span class=\"count\">" << file.frames << (file.frames == 1 ? " frame" : " frames") << "</span>"
       << "<span class=\"dims\">" << size_text(min_w, min_h);
  if (min_w != max_w || min_h != max_h) page << " to " << size_text(max_w, max_h);
  page << "</span></p>\n<div class=\"palettes\">";
  for (const int32_t palette : palettes) {
    if (palette < 0) continue;  // past the colour tables a run keeps
    const bool sixteen = record.palettes[size_t(palette)].size() == 16 * 4;
    page << "<span class=\"pal p" << palette << (sixteen ? " c16" : "") << "\" role=\"img\" aria-label=\""
         << (sixteen ? "16" : "256") << " colours\" data-palette=\"" << palette << "\"></span>";
  }
  page << "</div>\n</div>\n";
  // The grid's columns are as wide as the widest scaled frame, so the frames of a sheet line up:
  // 64 pixels at scale 3 make columns of 192. The lower limit of 96 leaves room for the captions
  // under very small frames.
  if (file.frames > 1)
    page << "<div class=\"frames sheet\" style=\"grid-template-columns: repeat(auto-fill, "
         << std::max(widest, 96) << "px)\">\n";
  else
    page << "<div class=\"frames\">\n";
  for (uint32_t f = file.first_frame; f < file.first_frame + file.frames; ++f) {
    const RecordedFrame& frame = record.frames[f];
    const std::string name = html_text(frame.name);  // the alt text, and the caption isolated
    const std::string url = frame_url(output_directory, record.directories[frame.directory], frame.name);
    page << "<figure>";
    // Tested first, because a link to this name would work but show the later file's picture.
    if (frame.replaced) {
      page << "<div class=\"nopix\">replaced by a later file of this name</div>";
    } else if (url.empty()) {
      page << "<div class=\"nopix\">not below the output directory</div>";
    } else if (frame.width <= 0 || frame.height <= 0) {
      // The class is "file" and not "frame", so the script does not collect this link. Its viewer
      // divides by the frame's width and height, which must not be zero there.
      page << "<a class=\"file\" href=\"" << url << "\">no pixels</a>";
    } else {
      // data-w and data-h hold the unscaled size, from which the script works out its own factor
      // for the window; only the img carries the overview's scale. The link needs no escaping, as
      // append_segment leaves no character in it that HTML gives a meaning.
      page << "<a class=\"frame\" href=\"" << url << "\" data-file=\"" << index << "\" data-w=\""
           << frame.width << "\" data-h=\"" << frame.height << "\"><img src=\"" << url
           << "\" width=\"" << (frame.width * scale) << "\" height=\"" << (frame.height * scale)
           << "\" alt=\"" << name << "\" loading=\"lazy\"></a>";
    }
    page << "<figcaption><span class=\"name\"><bdi>" << name << "</bdi></span><br>" << size_text(frame.width, frame.height)
         << "</figcaption></figure>\n";
  }
  page << "</div>\n</article>\n";
}

void write_page(PageOut& page, const RunRecord& record, const std::string& output_directory, bool by_directory,
                bool transparent) {
  // Names go into the page in the host's encoding, so the declared charset has to follow it or
  // they would be misread.
  const bool shift_jis = host_text_encoding() == TextEncoding::shift_jis;
  const std::string shown_directory = html_text(with_host_separators(directory_label(output_directory)));
  // For the body only. A title cannot hold elements, so there the same isolation is made with the
  // characters U+2068 and U+2069.
  const std::string isolated_directory = "<bdi>" + shown_directory + "</bdi>";
  page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"" << (shift_jis ? "shift_jis" : "utf-8")
       << "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
       << "<meta name=\"generator\" content=\"kelpview\">\n<title>kelpview: &#x2068;" << shown_directory
       << "&#x2069;</title>\n<style>" << page_style;
  if (transparent) page << transparent_style;
  // Each colour table is embedded once, as a style class named by its index. The swatches in the
  // articles refer to "p" and that number, however many files use the table.
  for (size_t p = 0; p < record.palettes.size(); ++p)
    page << ".p" << p << " { background-image: url(\"data:image/bmp;base64,"
         << swatch_picture(record.palettes[p]) << "\"); }\n";
  page << "</style>\n</head>\n<body>\n<header id=\"top\">\n<h1>kelpview</h1>\n<p class=\"summary\">"
       << record.files.size() << (record.files.size() == 1 ? " file, " : " files, ")
       << record.frames.size() << (record.frames.size() == 1 ? " frame" : " frames") << " written into "
       << "<span class=\"outdir\">" << isolated_directory << "</span></p>\n"
       << "<p class=\"help\">Click a frame to see it large; there <kbd>&larr;</kbd> <kbd>&rarr;</kbd> step "
          "through the frames, <kbd>&uarr;</kbd> <kbd>&darr;</kbd> through the files, <kbd>Esc</kbd> goes "
          "back.</p>\n";

  // With --recursive a section per source directory, in the order the run first came to each,
  // its files in run order.
  std::vector<std::pair<std::string, std::vector<uint32_t>>> sections;
  // Maps a directory to its place in sections: the vector keeps the order of first appearance,
  // which the map alone would lose.
  std::unordered_map<std::string, size_t> section_of;
  for (uint32_t i = 0; i < record.files.size(); ++i) {
    // Without by_directory every file gets the same empty key, so there is a single section and
    // the page keeps the run's order.
    const std::string directory = by_directory ? source_directory(record.files[i].source) : "";
    // emplace leaves an existing entry alone and reports whether it added one. The size passed is
    // the index the new section is about to get, so the push has to follow at once. Files from A,
    // B and A again give A the files 0 and 2, and B the file 1.
    const auto [at, fresh] = section_of.emplace(directory, sections.size());
    if (fresh) sections.push_back({directory, {}});
    sections[at->second].second.push_back(i);
  }
  if (by_directory) {
    page << "<nav class=\"toc\"><h2>Directories</h2><ol>\n";
    for (size_t s = 0; s < sections.size(); ++s)
      page << "<li><a href=\"#d" << s << "\">" << html_path(directory_label(sections[s].first))
           << "</a> (" << sections[s].second.size()
           << (sections[s].second.size() == 1 ? " file" : " files") << ")</li>\n";
    page << "</ol></nav>\n";
  }
  page << "</header>\n<main>\n";
  for (size_t s = 0; s < sections.size(); ++s) {
    if (by_directory) {
      page << "<section class=\"dir\" id=\"d" << s << "\">\n<h2>" << html_path(directory_label(sections[s].first))
           << "</h2>\n<p class=\"jump\"><a href=\"#top\">directories</a>";
      // Section ids run from d0 to the last index, so the first section has no previous link and
      // the last one no next link.
      if (s > 0) page << "<a href=\"#d" << (s - 1) << "\">previous</a>";
      if (s + 1 < sections.size()) page << "<a href=\"#d" << (s + 1) << "\">next</a>";
      page << "</p>\n";
    }
    // The files keep their record index although the sections may reorder them. A file's frames
    // stay together on the page, which the script's step from file to file relies on.
    for (const uint32_t i : sections[s].second) write_file_article(page, record, i, output_directory);
    if (by_directory) page << "</section>\n";
  }
  // The script looks up the view and the frame links as soon as it runs, so it has to stand after
  // all of them.
  page << "</main>\n<div id=\"view\" hidden><img id=\"view-img\" alt=\"\"><div id=\"view-caption\"></div></div>\n"
       << "<script>" << page_script << "</script>\n</body>\n</html>\n";
}

}  // namespace

// Sdach and satch rows take the name from their own parameters, the rest from the row, with an
// empty string where the row has none. The pointer refers to the table's text or a literal, so the
// caller must not free it.
const char* picture_kind(const DispatchRow& row) {
  switch (row.kind) {
    case HandlerKind::dgt: return "dgt";
    case HandlerKind::spp: return "spp";
    case HandlerKind::sdach: return row.sdach->name;
    case HandlerKind::satch: return row.satch->name;
    default: return row.name ? row.name : "";
  }
}

// Writes the page at most once until gallery_reset, and only for runs that save every frame. A
// failure is first diagnosed with its path and cause; then ending_run decides whether it also ends
// the run.
void write_gallery(const GalleryPlace& place, bool ending_run) {
  if (!place.wanted || attempted || run_settings.save_mode != SaveMode::every_frame) return;
  const RunRecord& record = run_record();
  // Returns before attempted is set, so a call made before there are any frames does not use up
  // the one try.
  if (record.frames.empty()) return;
  attempted = true;
  // The page's name is appended directly, so the directory has to end in a separator; an empty one
  // stands for the current directory.
  const std::string output_directory = place.directory.empty() ? ".\\" : place.directory;
  const std::string path = output_directory + page_name;
  Stream* stream = stream_open(path.c_str(), "wb");
  const char* failure = nullptr;
  if (!stream) {
    diagnose_cannot_create(path.c_str(), errno);
    failure = msg_cannot_create;
  } else {
    PageOut page;
    page.stream = stream;
    write_page(page, record, output_directory, place.by_directory, place.transparent);
    // Writes out the remainder below the buffer's limit. It has to come before the test of failed,
    // or an error in this last piece would be missed.
    page.flush();
    if (page.failed) {
      stream_give_up(stream);
      stream_close(stream);
      // Uses the cause kept by flush, as errno may have changed in the two stream calls above.
      diagnose_cannot_write(path.c_str(), page.why);
      failure = msg_cannot_write;
    } else if (stream_close(stream) != 0) {
      // A page whose close fails is reported like a failed write, since it counts as written only
      // when the close returns 0.
      diagnose_cannot_write(path.c_str(), errno);
      failure = msg_cannot_write;
    }
  }
  if (!failure) return;
  // With ending_run set the run is already on its way out, so end_run is not entered a second time
  // and only the diagnostics' line is ended.
  if (!ending_run) end_run(failure);
  diagnostics_line_ended();
}

// For a process that makes several runs: without it, one run's attempt would keep the next run
// from writing its page.
void gallery_reset() {
  attempted = false;
}
