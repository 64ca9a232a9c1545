# dovrel_test(NAME <name> LABEL unit|peer|e2e SOURCES <files...> LIBS <targets...> [GUI] [XVFB]
#             [TIMEOUT <seconds>] [ENV <VAR=value...>])
# One GoogleTest binary registered as one CTest test with the given label.
# Each test runs with DOVREL_ROOT and XDG_* inside its own scratch folder.
function(dovrel_test)
  cmake_parse_arguments(T "GUI;XVFB" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  # GUI tests get a QApplication (on the offscreen platform) instead of a core application.
  if(T_XVFB)
    # Windows on a private X server (Xvfb, openbox) driven by xdotool: testsupport/desktop/.
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} dovrel_testsupport_xvfb GTest::gtest GTest::gmock)
  elseif(T_GUI)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} dovrel_testsupport_gui GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} dovrel_testsupport GTest::gtest GTest::gmock)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(scratch ${CMAKE_BINARY_DIR}/test-scratch/${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS ${T_LABEL}
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "DOVREL_TEST_SCRATCH=${scratch};DOVREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};DOVREL_BINARY_DIR=${PROJECT_BINARY_DIR};QT_QPA_PLATFORM=offscreen;${T_ENV}")
endfunction()
