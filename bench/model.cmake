# Saved connections at 10 to 100,000 entries: list, read one, save one, check
# for changes, list and show as qzctl does, and the one-pass floor
# (bench_model_floor, also a process of its own). bench/model_compare.py runs
# them and prints the ratios.
add_executable(bench_model_floor ${CMAKE_CURRENT_LIST_DIR}/model_floor.cpp)
if(TARGET benchmark::benchmark)
  add_executable(bench_model ${CMAKE_CURRENT_LIST_DIR}/model_bench.cpp)
  target_include_directories(bench_model PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(bench_model PRIVATE qz_model qz_config qz_platform qz_common benchmark::benchmark)
endif()
