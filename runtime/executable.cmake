# The one executable: every run mode. Linked last, above every subsystem library.
add_executable(dovrel
  ${PROJECT_SOURCE_DIR}/runtime/main.cpp
  ${PROJECT_SOURCE_DIR}/runtime/mode_table.cpp ${PROJECT_SOURCE_DIR}/runtime/mode_table.h
  ${PROJECT_SOURCE_DIR}/runtime/failure_box.cpp ${PROJECT_SOURCE_DIR}/runtime/failure_box.h
)
target_link_libraries(dovrel PRIVATE dovrel_editor dovrel_help_viewer dovrel_service_desktop dovrel_service dovrel_runtime Qt6::Core Qt6::Widgets)

# The archive appended to the executable: vfs/ plus the build machine's Tcl script library, so that
# the program needs no Tcl scripts installed where it runs.
set(DOVREL_TCL_SCRIPT_DIR /usr/share/tcltk/tcl8.6 CACHE PATH "Tcl script library copied into the archive")
if(NOT EXISTS ${DOVREL_TCL_SCRIPT_DIR}/init.tcl)
  message(FATAL_ERROR "No Tcl script library (init.tcl) in ${DOVREL_TCL_SCRIPT_DIR}")
endif()
file(GLOB_RECURSE dovrel_vfs_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/vfs/*)
file(GLOB_RECURSE dovrel_tcl_script_files CONFIGURE_DEPENDS ${DOVREL_TCL_SCRIPT_DIR}/*)
set(DOVREL_ARCHIVE ${CMAKE_BINARY_DIR}/dovrel.archive)
add_custom_command(OUTPUT ${DOVREL_ARCHIVE}
  COMMAND dovrel-archive build ${DOVREL_ARCHIVE} ${PROJECT_SOURCE_DIR}/vfs ${DOVREL_TCL_SCRIPT_DIR}=lib/tcl8.6
  DEPENDS dovrel-archive ${dovrel_vfs_files} ${dovrel_tcl_script_files}
  COMMENT "Building the archive of vfs/ and the Tcl script library")
add_custom_target(dovrel_archive_file DEPENDS ${DOVREL_ARCHIVE})
add_dependencies(dovrel dovrel_archive_file)
# A changed archive relinks the executable, so the step below always sees a fresh image.
set_property(TARGET dovrel APPEND PROPERTY LINK_DEPENDS ${DOVREL_ARCHIVE})
# After linking (and any strip done at link time): image + archive.
add_custom_command(TARGET dovrel POST_BUILD
  COMMAND dovrel-archive append $<TARGET_FILE:dovrel> ${DOVREL_ARCHIVE}
  COMMENT "Appending the archive to dovrel")
add_dependencies(runtime_kit_test dovrel_archive_file)
add_dependencies(runtime_startup_e2e_test dovrel)
