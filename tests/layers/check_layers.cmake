# Builds each probe of tests/layers/CMakeLists.txt in BUILD_DIR and checks that
# a layer compiles its own header and is refused every header above it.
# Usage: cmake -DBUILD_DIR=DIR -DPROBES=FILE -P check_layers.cmake
include(${PROBES})
set(faults)
set(refused 0)
foreach(probe IN LISTS LAYER_PROBES)
  string(REPLACE "|" ";" fields "${probe}")
  list(GET fields 0 target)
  list(GET fields 1 low)
  list(GET fields 2 header)
  list(GET fields 3 expect)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expect STREQUAL "compile")
    if(NOT result EQUAL 0)
      string(APPEND faults "\n${low}: a file of its own cannot include ${header}:\n${output}")
    endif()
  elseif(result EQUAL 0)
    string(APPEND faults "\n${low}: a file of it includes ${header} and compiles: "
      "that layer lies above it and must stay out of reach")
  else()
    # GCC: "HEADER: No such file or directory"; clang: "'HEADER' file not found".
    string(FIND "${output}" "${header}: No such file or directory" gcc_says)
    string(FIND "${output}" "'${header}' file not found" clang_says)
    if(gcc_says EQUAL -1 AND clang_says EQUAL -1)
      string(APPEND faults "\n${low}: including ${header} failed, but not for want of "
        "the header:\n${output}")
    else()
      math(EXPR refused "${refused} + 1")
    endif()
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "layer probes:${faults}")
endif()
list(LENGTH LAYER_PROBES count)
message(STATUS "layer probes: ${count} built, ${refused} upward includes refused")
