# The main window's lists filled from 10, 1,000 and 10,000 saved connections,
# and the reload a start does, on real Motif lists under a private Xvfb.
if(TARGET benchmark::benchmark)
  qz_x_target()
  if(NOT TARGET qz_test_support)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/unit/support ${CMAKE_BINARY_DIR}/tests/unit/support_lib)
  endif()
  add_executable(bench_main_window ${CMAKE_CURRENT_LIST_DIR}/main_window_bench.cpp)
  target_link_libraries(bench_main_window PRIVATE qz_ui qz_model qz_config qz_platform qz_common qz_x
                        qz_test_support benchmark::benchmark)
endif()
