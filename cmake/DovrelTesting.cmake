# dovrel_test(NAME <name> LABEL unit|peer|e2e SOURCES <files...> LIBS <targets...> [GUI] [XVFB]
#             [NO_PEERS] [TIMEOUT <seconds>] [ENV <VAR=value...>] [CASES <test names...>])
# One GoogleTest binary registered as one CTest test with the given label.
# CASES: long scenarios each get a CTest test of their own, <name>.<case>, with its own time limit.
# The first case's test also runs every case of the binary that the list does not name, so a case
# added later is never left out.
# Each test runs with DOVREL_ROOT and XDG_* inside its own scratch folder.
# NO_PEERS: the test starts no outside peer, so it links only the test main and the scratch folder,
# not the peer helpers of testsupport/ (and what they pull in): the sanitizer build stays small.
option(DOVREL_PCH "Precompiled headers for the tests" ON)

function(dovrel_test)
  cmake_parse_arguments(T "GUI;XVFB;NO_PEERS" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;ENV;CASES" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  # GUI tests get a QApplication (on the offscreen platform) instead of a core application.
  if(T_NO_PEERS AND (T_GUI OR T_XVFB))
    message(FATAL_ERROR "dovrel_test(${T_NAME}): NO_PEERS is for tests on the core application")
  endif()
  if(T_XVFB)
    # Windows on a private X server (Xvfb, openbox) driven by xdotool: testsupport/desktop/.
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} dovrel_testsupport_xvfb GTest::gtest)
  elseif(T_GUI)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} dovrel_testsupport_gui GTest::gtest)
  elseif(T_NO_PEERS)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} dovrel_testsupport_main GTest::gtest)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} dovrel_testsupport GTest::gtest)
  endif()
  if(DOVREL_PCH)
    if(T_GUI OR T_XVFB)
      target_precompile_headers(${T_NAME} REUSE_FROM dovrel_test_pch_gui)
    else()
      target_precompile_headers(${T_NAME} REUSE_FROM dovrel_test_pch)
    endif()
    # A precompiled header the compiler cannot take is skipped silently: say so, without failing.
    # GCC 12 loses the system-header mark of headers read from a precompiled header and then reports
    # libstdc++'s own inlined std::string copies as out of bounds, so these warnings are off in the
    # tests (the product's code keeps them).
    target_compile_options(${T_NAME} PRIVATE -Winvalid-pch -Wno-error=invalid-pch
      -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
  endif()
  if(T_CASES)
    list(GET T_CASES 0 first_case)
    list(SUBLIST T_CASES 1 -1 other_cases)
    list(TRANSFORM other_cases PREPEND "*.")
    list(JOIN other_cases ":" others_filter)
    set(tests)
    foreach(case IN LISTS T_CASES)
      if(case STREQUAL first_case)
        set(filter "-${others_filter}")
      else()
        set(filter "*.${case}")
      endif()
      add_test(NAME ${T_NAME}.${case} COMMAND ${T_NAME} --gtest_filter=${filter})
      list(APPEND tests ${T_NAME}.${case})
    endforeach()
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set(tests ${T_NAME})
  endif()
  set(scratch ${CMAKE_BINARY_DIR}/test-scratch/${T_NAME})
  # COST: CTest starts the dearest tests first. Before it has timed a run of its own, the time limit
  # stands in for the duration, so the long scenarios do not start last and stretch a parallel run.
  set_tests_properties(${tests} PROPERTIES
    LABELS ${T_LABEL}
    TIMEOUT ${T_TIMEOUT}
    COST ${T_TIMEOUT}
    ENVIRONMENT "DOVREL_TEST_SCRATCH=${scratch};DOVREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};DOVREL_BINARY_DIR=${PROJECT_BINARY_DIR};QT_QPA_PLATFORM=offscreen;${T_ENV}")
endfunction()
