# Shared build settings and the helpers every subsystem uses to declare
# its library, tests and fuzz targets.

set(QZ_WARNINGS -Wall -Wextra -Wshadow)
if(QZ_WERROR)
  list(APPEND QZ_WARNINGS -Werror)
endif()
add_compile_options(${QZ_WARNINGS})
# GCC 12 at -O2/-O3 reports -Wrestrict inside libstdc++'s own string
# concatenation (a known false positive of that release), for code as plain as
# "x" + std::to_string(n); it is not a fault of ours to mend call by call.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()

if(QZ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# qz_unit_test(NAME SOURCES... LIBS ...) : a GoogleTest binary, label "unit".
function(qz_unit_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 300
    ENVIRONMENT "QZ_SOURCE_DIR=${CMAKE_SOURCE_DIR};QZ_BUILD_DIR=${CMAKE_BINARY_DIR};${A_ENV}")
endfunction()

# qz_fuzzer(NAME SOURCES... LIBS ...) : a libFuzzer target run briefly, label "fuzz".
function(qz_fuzzer name)
  cmake_parse_arguments(A "" "SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT QZ_FUZZ)
    return()
  endif()
  if(NOT A_SECONDS)
    set(A_SECONDS 20)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  # A fixed seed: every run of the tests walks the same inputs (a slower
  # machine walks fewer of them), so a result can be reproduced; new inputs
  # are found by running the target longer by hand.
  set(corpus ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name})
  set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
  file(MAKE_DIRECTORY ${work})
  if(EXISTS ${corpus})
    add_test(NAME ${name} COMMAND ${name} -seed=1 -max_total_time=${A_SECONDS} -rss_limit_mb=2048 ${work} ${corpus})
  else()
    add_test(NAME ${name} COMMAND ${name} -seed=1 -max_total_time=${A_SECONDS} -rss_limit_mb=2048 ${work})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

# qz_e2e_test(NAME FILE [LABEL e2e|peer]) : a pytest file run against the installed root.
function(qz_e2e_test name file)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT" "" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL e2e)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  add_test(NAME ${name}
    COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${file}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/e2e)
  set_tests_properties(${name} PROPERTIES LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT}
    FIXTURES_REQUIRED qz_root
    ENVIRONMENT "QZ_ROOT=${CMAKE_BINARY_DIR}/root;QZ_BUILD_DIR=${CMAKE_BINARY_DIR};QZ_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# qz_subsystem(NAME [LIBS ...]) : the static library of one src/ directory, from
# every .cpp in it (an interface library while the directory has none).
function(qz_subsystem name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_LIBS})
  endif()
endfunction()

# Motif over the X Toolkit over Xlib, as one target: what code that builds
# widgets includes. (Motif's own library brings the rest it needs.)
function(qz_x_target)
  if(TARGET qz_x)
    return()
  endif()
  add_library(qz_x INTERFACE)
  target_link_libraries(qz_x INTERFACE ${XM_LIB} ${XT_LIB} ${X11_X11_LIB})
  target_include_directories(qz_x INTERFACE ${X11_INCLUDE_DIR})
endfunction()

# qz_programs_target() : the target "programs", everything built outside the
# tests and the benchmarks (the program, its tools and the suite's stand-ins):
# what running and packaging need.
function(qz_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    qz_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(qz_programs_target)
  add_custom_target(programs)
  get_property(subdirs DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  foreach(dir ${subdirs})
    if(dir MATCHES "^${CMAKE_SOURCE_DIR}/(tests|bench)(/|$)")
      continue()
    endif()
    qz_collect_targets(${dir} targets)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        add_dependencies(programs ${t})
      endif()
    endforeach()
  endforeach()
endfunction()
