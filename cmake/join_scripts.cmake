# Joins classic scripts into one, inside one function so that their names stay theirs.
#
#   cmake -DFILES=<a.js,b.js,...> -DOUTPUT=<joined.js> -P join_scripts.cmake
#
# FILES are absolute paths, separated by commas, kept in the order given.

foreach(required FILES OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "join_scripts.cmake: ${required} is not set")
  endif()
endforeach()

string(REPLACE "," ";" _files "${FILES}")
set(_joined "(() => {\n")
foreach(_path IN LISTS _files)
  if(NOT EXISTS "${_path}")
    message(FATAL_ERROR "join_scripts.cmake: no file ${_path}")
  endif()
  file(READ "${_path}" _text)
  string(APPEND _joined "${_text}\n")
endforeach()
string(APPEND _joined "})();\n")
file(WRITE "${OUTPUT}.tmp" "${_joined}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
