# How the executable is linked. Its code is compiled one section per function (top-level
# CMakeLists.txt), so the link drops what nothing calls and places the functions a service runs side
# by side: the kernel maps code around every page a process touches, 64 kB at a time, so the few
# hundred functions a service runs, spread over the whole image, kept nearly all of it resident.
#
# cmake/service_text_order.ld lists those functions' sections; cmake/make_service_text_order.py
# writes it from a run of the service, with the link map written here. The list goes at the front of
# the code, inside the linker's own default script (taken from the linker at configure time, so the
# segments stay as they are: code apart from read-only data). Where the linker prints no default
# script with that place in it, the executable is linked without the ordering.
function(dovrel_service_link target)
  set(order ${PROJECT_SOURCE_DIR}/cmake/service_text_order.ld)
  target_link_options(${target} PRIVATE -Wl,--gc-sections -Wl,-Map=${CMAKE_BINARY_DIR}/${target}.map)

  set(probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/dovrel_link_script)
  file(WRITE ${probe_dir}/probe.cpp "int main() { return 0; }\n")
  separate_arguments(flags UNIX_COMMAND "${CMAKE_EXE_LINKER_FLAGS}")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${flags} ${probe_dir}/probe.cpp -o ${probe_dir}/probe -Wl,--verbose
    OUTPUT_VARIABLE verbose ERROR_QUIET RESULT_VARIABLE failed)
  set(marker "==================================================")
  string(FIND "${verbose}" "${marker}\n" begin)
  string(FIND "${verbose}" "\n${marker}" end REVERSE)
  set(hot_line "    *(.text.hot .text.hot.*)\n")
  if(NOT failed AND begin GREATER_EQUAL 0 AND end GREATER begin)
    string(LENGTH "${marker}\n" skip)
    math(EXPR begin "${begin} + ${skip}")
    math(EXPR length "${end} - ${begin} + 1")
    string(SUBSTRING "${verbose}" ${begin} ${length} script)
    string(FIND "${script}" "${hot_line}" hot)
  endif()
  if(NOT DEFINED hot OR hot LESS 0)
    message(STATUS "The linker shows no default script to extend: ${target} is linked without its code order")
    return()
  endif()
  string(REPLACE "${hot_line}" "    INCLUDE ${order}\n${hot_line}" script "${script}")
  set(link_script ${CMAKE_BINARY_DIR}/${target}.ld)
  file(WRITE ${link_script} "${script}")
  target_link_options(${target} PRIVATE -Wl,-T,${link_script})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order} ${link_script})
endfunction()
