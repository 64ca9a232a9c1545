# How the executable and its modules are linked. Their code is compiled one section per function
# (top-level CMakeLists.txt), so the link drops what nothing calls and places the functions a service
# runs side by side: the kernel maps code around every page a process touches, 64 kB at a time, so
# the few hundred functions a service runs, spread over a whole image, kept nearly all of it resident.
#
# cmake/service_text_order.ld lists those functions' sections (one list for every image: each places
# the ones it holds); cmake/make_service_text_order.py writes it from a run of the service, with the
# link maps written here (<image>.map beside each image). The list goes at the front of the code,
# inside the linker's own default script for the kind of image (taken from the linker at configure
# time, so the segments stay as they are: code apart from read-only data). Where the linker shows no
# default script with that place in it, the image is linked without the ordering.

# The linker's default script for an executable ("") or a shared object ("-shared") with the list
# included at the front of the code; empty when there is none to extend.
function(dovrel_ordered_link_script kind out_var)
  set(order ${PROJECT_SOURCE_DIR}/cmake/service_text_order.ld)
  set(probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/dovrel_link_script)
  set(link_script ${probe_dir}/ordered${kind}.ld)
  set(${out_var} "" PARENT_SCOPE)
  file(WRITE ${probe_dir}/probe.cpp "int probe() { return 0; }\nint main() { return probe(); }\n")
  separate_arguments(flags UNIX_COMMAND "${CMAKE_EXE_LINKER_FLAGS}")
  if(kind STREQUAL "-shared")
    separate_arguments(flags UNIX_COMMAND "${CMAKE_MODULE_LINKER_FLAGS} -shared -fPIC")
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${flags} ${probe_dir}/probe.cpp -o ${probe_dir}/probe${kind}
    -Wl,--verbose OUTPUT_VARIABLE verbose ERROR_QUIET RESULT_VARIABLE failed)
  set(marker "==================================================")
  string(FIND "${verbose}" "${marker}\n" begin)
  string(FIND "${verbose}" "\n${marker}" end REVERSE)
  set(hot_line "    *(.text.hot .text.hot.*)\n")
  if(failed OR begin LESS 0 OR end LESS_EQUAL begin)
    return()
  endif()
  string(LENGTH "${marker}\n" skip)
  math(EXPR begin "${begin} + ${skip}")
  math(EXPR length "${end} - ${begin} + 1")
  string(SUBSTRING "${verbose}" ${begin} ${length} script)
  string(FIND "${script}" "${hot_line}" hot)
  if(hot LESS 0)
    return()
  endif()
  string(REPLACE "${hot_line}" "    INCLUDE \"${order}\"\n${hot_line}" script "${script}")
  file(WRITE ${link_script} "${script}")
  set(${out_var} ${link_script} PARENT_SCOPE)
endfunction()

function(dovrel_service_link target)
  get_target_property(type ${target} TYPE)
  set(kind "")
  if(NOT type STREQUAL "EXECUTABLE")
    set(kind "-shared")
  endif()
  target_link_options(${target} PRIVATE -Wl,--gc-sections -Wl,-Map=$<TARGET_FILE:${target}>.map)
  dovrel_ordered_link_script("${kind}" link_script)
  if(NOT link_script)
    message(STATUS "The linker shows no default script to extend: ${target} is linked without its code order")
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,-T,${link_script})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/service_text_order.ld
    ${link_script})
endfunction()
