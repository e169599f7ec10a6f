# Helpers shared by every subsystem's CMakeLists.txt.

# Adds every direct subfolder of DIR that has a CMakeLists.txt.
function(ombrel_add_subfolders dir)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# ombrel_add_test(NAME SOURCES ... [LIBS ...])
# One GoogleTest executable, run by CTest as one test. It links every object
# of the library (so internal helpers are reachable), the runtime and the
# shared test support, whose main fails a test that leaks a host block.
function(ombrel_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ombrel_objects ombrel_test_support ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "OMBREL_TOOL=$<TARGET_FILE:ombrel_tool>"
    TIMEOUT 900)
endfunction()

# ombrel_add_benchmark(NAME SOURCES ... [LIBS ...]) — Google Benchmark.
function(ombrel_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ombrel_objects benchmark::benchmark ${B_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
endfunction()

# ombrel_add_fuzzer(NAME SOURCES ... [LIBS ...]) — libFuzzer target.
function(ombrel_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ombrel_objects ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
