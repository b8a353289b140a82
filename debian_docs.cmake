# The Debian package's copyright file and changelog, made from the files a
# reader of the source tree reads:
#   LICENSE       -> DIR/copyright, in Debian's machine-readable form (the
#                    copyright line and the licence's text)
#   CHANGELOG.md  -> DIR/changelog, in Debian's changelog form: each
#                    "## VERSION (YYYY-MM-DD)" a release signed by MAINTAINER,
#                    "- " items as "  * ", their further lines kept under them
# Both are written when CMake configures, and again when either file changes.
# The newest release must be the project's version, so that the package and
# its changelog agree.

# The weekday of a date, as the changelog writes it (Sakamoto's method).
function(tavo_weekday year month day out)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  math(EXPR weekday "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${weekday} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# The lines of FILE as a list. Characters that a CMake list would take apart
# (";", "[" and "]") come back in place of stand-ins by tavo_restore_line.
function(tavo_read_lines file out)
  file(READ ${file} text)
  string(ASCII 1 semicolon)
  string(ASCII 2 open)
  string(ASCII 3 close)
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "[" "${open}" text "${text}")
  string(REPLACE "]" "${close}" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(tavo_restore_line line out)
  string(ASCII 1 semicolon)
  string(ASCII 2 open)
  string(ASCII 3 close)
  string(REPLACE "${semicolon}" ";" line "${line}")
  string(REPLACE "${open}" "[" line "${line}")
  string(REPLACE "${close}" "]" line "${line}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

# Writes TEXT into FILE, leaving a file that holds it already untouched (so
# that what is made from it is not made again at every configure).
function(tavo_write_if_changed file text)
  file(WRITE ${file}.new "${text}")
  file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
  file(REMOVE ${file}.new)
endfunction()

function(tavo_debian_copyright license out)
  tavo_read_lines(${license} lines)
  set(holder "")
  set(body "")
  foreach(line IN LISTS lines)
    tavo_restore_line("${line}" line)
    if(holder STREQUAL "")
      if(line MATCHES "^Copyright \\(c\\) (.+)$")
        set(holder "${CMAKE_MATCH_1}")
      endif()
    elseif(line STREQUAL "")
      string(APPEND body " .\n")
    else()
      string(APPEND body " ${line}\n")
    endif()
  endforeach()
  if(holder STREQUAL "")
    message(FATAL_ERROR "${license}: no line \"Copyright (c) YEARS HOLDER\"")
  endif()
  # The licence's text starts after the blank line below the copyright line.
  string(REGEX REPLACE "^ \\.\n" "" body "${body}")
  string(CONCAT text
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: ${PROJECT_NAME}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${holder}\n"
    "License: Expat\n"
    "${body}")
  tavo_write_if_changed(${out} "${text}")
endfunction()

function(tavo_debian_changelog changelog maintainer out)
  tavo_read_lines(${changelog} lines)
  set(text "")
  set(entry "")  # the closing line of the release being written
  set(first_version "")
  foreach(line IN LISTS lines)
    tavo_restore_line("${line}" line)
    if(line MATCHES "^## ([0-9][0-9.]*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
      set(version ${CMAKE_MATCH_1})
      set(year ${CMAKE_MATCH_2})
      set(month ${CMAKE_MATCH_3})
      set(day ${CMAKE_MATCH_4})
      if(first_version STREQUAL "")
        set(first_version ${version})
      endif()
      string(REGEX REPLACE "\n+$" "\n" text "${text}")
      string(APPEND text "${entry}")
      math(EXPR month_index "${month} - 1")
      set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
      list(GET months ${month_index} month_name)
      string(REGEX REPLACE "^0" "" month_number ${month})
      string(REGEX REPLACE "^0" "" day_number ${day})
      tavo_weekday(${year} ${month_number} ${day_number} weekday)
      if(NOT entry STREQUAL "")
        string(APPEND text "\n")
      endif()
      string(APPEND text "${PROJECT_NAME} (${version}) unstable; urgency=medium\n\n")
      set(entry "\n -- ${maintainer}  ${weekday}, ${day} ${month_name} ${year} 00:00:00 +0000\n")
    elseif(line MATCHES "^## ")
      message(FATAL_ERROR "${changelog}: a release heading is \"## VERSION (YYYY-MM-DD)\", not \"${line}\"")
    elseif(entry STREQUAL "")
      # The file's own title and preface.
    elseif(line MATCHES "^- (.*)$")
      string(APPEND text "  * ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^  (.*)$")
      string(APPEND text "    ${CMAKE_MATCH_1}\n")
    elseif(line STREQUAL "")
      string(APPEND text "\n")
    else()
      string(APPEND text "  ${line}\n")
    endif()
  endforeach()
  if(NOT first_version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${changelog}: the newest release is \"${first_version}\", "
      "the project's version ${PROJECT_VERSION}; give the version its heading")
  endif()
  string(REGEX REPLACE "\n+$" "\n" text "${text}")
  string(APPEND text "${entry}")
  string(REGEX REPLACE "\n\n\n+" "\n\n" text "${text}")
  tavo_write_if_changed(${out} "${text}")
endfunction()

function(tavo_debian_docs dir maintainer)
  set(license ${PROJECT_SOURCE_DIR}/LICENSE)
  set(changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${license} ${changelog})
  tavo_debian_copyright(${license} ${dir}/copyright)
  tavo_debian_changelog(${changelog} "${maintainer}" ${dir}/changelog)
endfunction()
