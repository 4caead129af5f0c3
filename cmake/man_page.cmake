# The manual page with the version in its .TH line, as installed and packaged: included by
# CMakeLists.txt with KELP_MAN_SOURCE, KELP_MAN_OUTPUT and KELP_MAN_VERSION set. The fourth field
# of .TH (the source) becomes "kelpview VERSION"; the rest is the page as written.
file(READ "${KELP_MAN_SOURCE}" kelp_page)
string(REGEX MATCH "(^|\n)\\.TH [^\n]*" kelp_th "${kelp_page}")
string(REGEX REPLACE "^\n" "" kelp_th "${kelp_th}")
# .TH title section date source manual: each field a word or a quoted string.
set(kelp_field "(\"[^\"\n]*\"|[^ \"\n]+)")
string(REGEX REPLACE "^\\.TH +${kelp_field} +${kelp_field} +${kelp_field} +${kelp_field}"
       ".TH \\1 \\2 \\3 \"kelpview ${KELP_MAN_VERSION}\"" kelp_versioned "${kelp_th}")
if(NOT kelp_versioned MATCHES "^\\.TH .* \"kelpview ${KELP_MAN_VERSION}\"")
  message(FATAL_ERROR "${KELP_MAN_SOURCE}: no .TH line with a source field to put the version in")
endif()
string(REPLACE "${kelp_th}" "${kelp_versioned}" kelp_page "${kelp_page}")
file(WRITE "${KELP_MAN_OUTPUT}.new" "${kelp_page}")
configure_file("${KELP_MAN_OUTPUT}.new" "${KELP_MAN_OUTPUT}" COPYONLY)  # written only when changed
file(REMOVE "${KELP_MAN_OUTPUT}.new")
