# Windows resources of a program: the version Windows shows in its
# properties and, where given, its icon.
#   tarnwick_windows_resources(TARGET DESCRIPTION [ICON file.ico])
enable_language(RC)

function(tarnwick_windows_resources target description)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "ICON" "")
  set(TARNWICK_RC_NAME ${target})
  set(TARNWICK_RC_FILE ${target}.exe)
  set(TARNWICK_RC_DESCRIPTION "${description}")
  set(TARNWICK_RC_PATCH 0)
  if(NOT PROJECT_VERSION_PATCH STREQUAL "")
    set(TARNWICK_RC_PATCH ${PROJECT_VERSION_PATCH})
  endif()
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
  set(TARNWICK_RC_ICON "")
  if(arg_ICON)
    # The first icon of a program is the one Windows shows for it.
    set(TARNWICK_RC_ICON "1 ICON \"${arg_ICON}\"")
    set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${arg_ICON}")
  endif()
  configure_file("${PROJECT_SOURCE_DIR}/cmake/version.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()
