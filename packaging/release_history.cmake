# The release history of packaging/releases.txt (read by releases.cmake into
# HALVANE_RELEASE_HISTORY) in the two forms that the installed files give it:
# AppStream's <release> elements and Debian's changelog of a native package.
#
# The lines are taken apart with string operations only: a release's notes
# may hold a ";", which a CMake list would split them at.

# Moves what the variable named VAR holds up to the first SEPARATOR into OUT,
# leaving what follows the separator in VAR (all of it into OUT when there is
# no separator).
function(halvane_take var separator out)
  string(FIND "${${var}}" "${separator}" at)
  if(at EQUAL -1)
    set(${out} "${${var}}" PARENT_SCOPE)
    set(${var} "" PARENT_SCOPE)
  else()
    string(SUBSTRING "${${var}}" 0 ${at} taken)
    string(LENGTH "${separator}" length)
    math(EXPR at "${at} + ${length}")
    string(SUBSTRING "${${var}}" ${at} -1 left)
    set(${out} "${taken}" PARENT_SCOPE)
    set(${var} "${left}" PARENT_SCOPE)
  endif()
endfunction()

# The weekday of a date (YYYY-MM-DD) as Debian's changelog writes it, "Thu".
function(halvane_weekday date out)
  string(REGEX MATCH "^([0-9]+)-0*([0-9]+)-0*([0-9]+)$" _ "${date}")
  set(year ${CMAKE_MATCH_1})
  set(month ${CMAKE_MATCH_2})
  set(day ${CMAKE_MATCH_3})
  # Sakamoto's method: an offset for each month, and January and February
  # counted in the year before.
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR weekday "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${weekday} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# A date (YYYY-MM-DD) as the changelog's signature line writes it, at noon
# UTC: "Thu, 17 Dec 2026 12:00:00 +0000".
function(halvane_changelog_date date out)
  string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ "${date}")
  set(year ${CMAKE_MATCH_1})
  set(day ${CMAKE_MATCH_3})
  string(REGEX REPLACE "^0" "" month "${CMAKE_MATCH_2}")
  math(EXPR index "${month} - 1")
  set(names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET names ${index} month_name)
  halvane_weekday("${date}" weekday)
  set(${out} "${weekday}, ${day} ${month_name} ${year} 12:00:00 +0000" PARENT_SCOPE)
endfunction()

# TEXT's words in lines of at most 78 columns, the first line after "  * "
# and the others after four spaces, as a changelog's item is written.
function(halvane_changelog_item text out)
  set(result "")
  set(line "  *")
  string(STRIP "${text}" rest)
  while(NOT rest STREQUAL "")
    halvane_take(rest " " word)
    string(STRIP "${rest}" rest)
    string(LENGTH "${line} ${word}" length)
    if(length GREATER 78 AND NOT line STREQUAL "  *" AND NOT line STREQUAL "   ")
      string(APPEND result "${line}\n")
      set(line "   ")
    endif()
    string(APPEND line " ${word}")
  endwhile()
  string(APPEND result "${line}\n")
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Sets XML_OUT to the <release> elements and CHANGELOG_OUT to the changelog,
# newest release first in both.
function(halvane_release_history xml_out changelog_out)
  set(xml "")
  set(changelog "")
  set(rest "${HALVANE_RELEASE_HISTORY}")
  while(NOT rest STREQUAL "")
    halvane_take(rest "\n" line)
    if(NOT line MATCHES "^[0-9]")
      continue()
    endif()
    if(NOT line MATCHES "^([^ ]+) ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]) (.+)$")
      message(FATAL_ERROR "packaging/releases.txt: \"${line}\" is not \"VERSION YYYY-MM-DD notes\"")
    endif()
    set(version "${CMAKE_MATCH_1}")
    set(date "${CMAKE_MATCH_2}")
    set(notes "${CMAKE_MATCH_3}")

    set(escaped "${notes}")
    string(REPLACE "&" "&amp;" escaped "${escaped}")
    string(REPLACE "<" "&lt;" escaped "${escaped}")
    string(REPLACE ">" "&gt;" escaped "${escaped}")
    string(APPEND xml
           "    <release version=\"${version}\" date=\"${date}\">\n"
           "      <description><p>${escaped}</p></description>\n"
           "    </release>\n")

    halvane_changelog_item("${notes}" item)
    halvane_changelog_date("${date}" signed)
    if(NOT changelog STREQUAL "")
      string(APPEND changelog "\n")
    endif()
    string(APPEND changelog
           "halvane (${version}) unstable; urgency=medium\n\n"
           "${item}\n"
           " -- ${HALVANE_PACKAGE_MAINTAINER}  ${signed}\n")
  endwhile()
  set(${xml_out} "${xml}" PARENT_SCOPE)
  set(${changelog_out} "${changelog}" PARENT_SCOPE)
endfunction()
