# The one-pass floor that the saved-connection figures are set against.
if(TARGET benchmark::benchmark)
  add_executable(bench_onepass_floor ${CMAKE_CURRENT_LIST_DIR}/onepass_floor.cpp)
  target_link_libraries(bench_onepass_floor PRIVATE benchmark::benchmark)
endif()
