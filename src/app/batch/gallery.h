// The gallery (--gallery): after a converting run, index.html in the output directory shows
// everything the run wrote, in run order: per file its source path, kind, size, frame count and
// palette, and every frame at a whole-factor scale; a click shows one frame large, the arrow
// keys step through frames and files, Escape goes back. One static file of HTML, CSS and a
// little JavaScript beside the picture files it links, written whole like them.
#pragma once

struct DispatchRow;
struct GalleryPlace;

// The kind the page names a file by: "dgt", "spp", or the sheet's layout ("rnk_sp", "satcha0").
const char* picture_kind(const DispatchRow& row);

// Writes index.html into the place's directory (as start-up set it, what the links to the
// picture files are relative to) when --gallery asked for it and the converting run wrote a
// frame; once a run. A page that cannot be created or written is said like a picture file's: the diagnostic,
// then (ending_run false) the run ends with the program's message, as it is the run's last
// write; with ending_run true (a run already ending on its own message) the diagnostic alone.
void write_gallery(const GalleryPlace& place, bool ending_run);

void gallery_reset();
