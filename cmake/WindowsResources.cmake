# vh_windows_resources(TARGET DESCRIPTION): the program's icon and version
# information, linked into its .exe.
enable_language(RC)

function(vh_windows_resources target description)
  set(VH_RC_NAME ${target})
  set(VH_RC_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${VH_WINDOWS_ICON})
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} windows_icon)
endfunction()
