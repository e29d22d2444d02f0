# Fails when a source file includes upwards: a header of a subsystem above its own, a GTK
# or WebKit header below the shell, or a system-call header outside the platform layer.
#   cmake -DSOURCE_DIR=<src> -P check_layers.cmake
# The tools and the program's main file may include anything.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# Each subsystem and what it may include besides itself (the link order of the libraries).
set(_may_platform "")
set(_may_i18n platform)
set(_may_records platform i18n)
set(_may_state platform i18n records)
set(_may_engine platform i18n records state)
set(_may_update platform i18n records)
set(_may_commands platform i18n records state engine update)
set(_may_shell platform i18n records state engine update commands)
set(_layers platform i18n records state engine update commands shell)

# Headers of the desktop toolkit and the web view, allowed in the shell only.
set(_gui_header "^(gtk|gdk|gdk-pixbuf|webkit2|webkit|JavaScriptCore|jsc|libsoup|gio|glib|cairo|libayatana-appindicator)[-./0-9a-z]*")
# GLib's own services (GIO's desktop-entry loader) need no display: the platform layer may
# use them too.
set(_glib_header "^(gio|glib)[-./0-9a-z]*")
# Headers that bring system calls or file streams, allowed in the platform layer only.
set(_system_header "^(unistd\\.h|fcntl\\.h|poll\\.h|dirent\\.h|spawn\\.h|pwd\\.h|termios\\.h|dlfcn\\.h|sys/.*|netinet/.*|arpa/.*|fstream|filesystem)$")

set(_problems "")
foreach(_layer IN LISTS _layers)
  file(GLOB_RECURSE _files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${_layer}/*.cpp
       ${SOURCE_DIR}/${_layer}/*.hpp ${SOURCE_DIR}/${_layer}/*.h)
  list(SORT _files)
  foreach(_file IN LISTS _files)
    get_filename_component(_folder ${_file} DIRECTORY)
    file(STRINGS ${SOURCE_DIR}/${_file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(_line IN LISTS _lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"].*" "\\1;\\2" _parts "${_line}")
      list(GET _parts 0 _quote)
      list(GET _parts 1 _header)
      if(_quote STREQUAL "\"")
        # A quoted include is found beside the file first, then below src/.
        if(EXISTS ${SOURCE_DIR}/${_folder}/${_header})
          get_filename_component(_target ${SOURCE_DIR}/${_folder}/${_header} ABSOLUTE)
        else()
          get_filename_component(_target ${SOURCE_DIR}/${_header} ABSOLUTE)
        endif()
        file(RELATIVE_PATH _target ${SOURCE_DIR} ${_target})
        string(REGEX REPLACE "/.*" "" _target_layer "${_target}")
        if(NOT _target_layer STREQUAL _layer AND _target_layer IN_LIST _layers
           AND NOT _target_layer IN_LIST _may_${_layer})
          list(APPEND _problems "${_file} includes ${_target}: ${_layer} may not use ${_target_layer}")
        endif()
      else()
        if(NOT _layer STREQUAL "shell" AND _header MATCHES "${_gui_header}"
           AND NOT (_layer STREQUAL "platform" AND _header MATCHES "${_glib_header}"))
          list(APPEND _problems "${_file} includes <${_header}>: only the shell uses the GUI toolkit")
        endif()
        if(NOT _layer STREQUAL "platform" AND _header MATCHES "${_system_header}")
          list(APPEND _problems "${_file} includes <${_header}>: system calls belong in platform/")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(_problems)
  list(JOIN _problems "\n  " _text)
  message(FATAL_ERROR "Includes that point up a layer:\n  ${_text}")
endif()
