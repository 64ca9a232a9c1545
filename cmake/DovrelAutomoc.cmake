# AUTOMOC is on for the whole tree, but a target none of whose files declares a Qt meta-object still
# pays for it: an autogen step (with a compiler run for moc's predefined macros) and an empty
# mocs_compilation.cpp to compile. dovrel_automoc_only_where_needed() turns AUTOMOC off for those.
# The files are read when CMake configures; those of a target left without AUTOMOC are configure
# dependencies, so the first Q_OBJECT added to one re-runs CMake and turns AUTOMOC back on.

# What moc must see: the macros it acts on, and the includes of its own output.
set(dovrel_moc_trigger "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|#include +[\"<][^\">]*(\\.moc|moc_[^\">]*)[\">]")

# out_var: whether moc must run; files_var: the files read (what a later edit must re-check).
function(dovrel_target_needs_moc target out_var files_var)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(files "")
  set(read "")
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<")
      # A generator expression: cannot be read now, so keep AUTOMOC.
      set(${out_var} TRUE PARENT_SCOPE)
      return()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
    list(APPEND files ${path})
    # AUTOMOC also scans the header beside a source file.
    cmake_path(REPLACE_EXTENSION path LAST_ONLY ".h" OUTPUT_VARIABLE header)
    list(APPEND files ${header})
  endforeach()
  list(REMOVE_DUPLICATES files)
  foreach(file IN LISTS files)
    if(NOT EXISTS ${file} OR IS_DIRECTORY ${file})
      continue()
    endif()
    if(NOT file MATCHES "\\.(c|cc|cpp|cxx|h|hh|hpp|hxx)$")
      continue()
    endif()
    list(APPEND read ${file})
    file(STRINGS ${file} hits REGEX "${dovrel_moc_trigger}" LIMIT_COUNT 1)
    if(hits)
      set(${out_var} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out_var} FALSE PARENT_SCOPE)
  set(${files_var} ${read} PARENT_SCOPE)
endfunction()

function(dovrel_automoc_only_where_needed directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(automoc ${target} AUTOMOC)
    if(NOT automoc)
      continue()
    endif()
    dovrel_target_needs_moc(${target} needs_moc files)
    if(NOT needs_moc)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
      # On the calling (top) directory: one processed already takes no new configure dependencies.
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    dovrel_automoc_only_where_needed(${subdirectory})
  endforeach()
endfunction()
