# The main window's filter at 10,000 entries, per key press, on real Motif
# lists under a private Xvfb.
if(TARGET benchmark::benchmark)
  qz_x_target()
  if(NOT TARGET qz_test_support)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/unit/support ${CMAKE_BINARY_DIR}/tests/unit/support_lib)
  endif()
  add_executable(bench_filter ${CMAKE_CURRENT_LIST_DIR}/filter_bench.cpp)
  target_link_libraries(bench_filter PRIVATE qz_ui qz_x qz_test_support benchmark::benchmark)
endif()
