# How the executable and its modules are linked. Their code is compiled one section per function
# (top-level CMakeLists.txt), so the link drops what nothing calls.
function(dovrel_service_link target)
  target_link_options(${target} PRIVATE -Wl,--gc-sections)
endfunction()
