# Lays out the staged web tree: a fresh copy of the page sources, to which the build then
# adds its generated files (the locale module).
#
#   cmake -DSOURCE=<web folder> -DDEST=<staged folder> -P stage_web.cmake
#
# DEST is emptied first, so a file removed from SOURCE leaves the staged tree too.

foreach(required SOURCE DEST)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "stage_web.cmake: ${required} is not set")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${SOURCE}")
  message(FATAL_ERROR "stage_web.cmake: no folder ${SOURCE}")
endif()

file(REMOVE_RECURSE "${DEST}")
file(MAKE_DIRECTORY "${DEST}")
file(COPY "${SOURCE}/" DESTINATION "${DEST}")
