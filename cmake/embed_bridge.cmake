# tidyloom_embed_bridge(<out_var> SCRIPT <js> NAME <file name> NAMESPACE <ns> FUNCTION <fn>)
#
# A command bridge for a page: the shared callback bookkeeping (src/shell/bridge_callbacks.js)
# joined with SCRIPT into NAME, and embedded by embed_files.cmake as NAMESPACE::FUNCTION().
# Sets <out_var> to the generated C++ source.
function(tidyloom_embed_bridge out_var)
  cmake_parse_arguments(ARG "" "SCRIPT;NAME;NAMESPACE;FUNCTION" "" ${ARGN})
  set(callbacks ${CMAKE_SOURCE_DIR}/src/shell/bridge_callbacks.js)
  set(joined_dir ${CMAKE_CURRENT_BINARY_DIR}/${ARG_FUNCTION})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${ARG_FUNCTION}.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${joined_dir}
    COMMAND ${CMAKE_COMMAND} -DFILES=${callbacks},${ARG_SCRIPT}
            -DOUTPUT=${joined_dir}/${ARG_NAME} -P ${CMAKE_SOURCE_DIR}/cmake/join_scripts.cmake
    COMMAND ${CMAKE_COMMAND} -DBASE_DIR=${joined_dir} -DFILES=${ARG_NAME} -DOUTPUT=${source}
            -DNAMESPACE=${ARG_NAMESPACE} -DFUNCTION=${ARG_FUNCTION}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${callbacks} ${ARG_SCRIPT} ${CMAKE_SOURCE_DIR}/cmake/join_scripts.cmake
            ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding ${ARG_NAME} for ${ARG_NAMESPACE}"
    VERBATIM)
  set(${out_var} ${source} PARENT_SCOPE)
endfunction()
