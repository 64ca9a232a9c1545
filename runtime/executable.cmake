# The one executable: every run mode. Linked last, above every subsystem library.
add_executable(dovrel ${PROJECT_SOURCE_DIR}/runtime/main.cpp)
target_link_libraries(dovrel PRIVATE dovrel_runtime Qt6::Core)
