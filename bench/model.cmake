# Saved connections at 10, 1,000 and 10,000 entries: list, read one, save one,
# check for changes.
if(TARGET benchmark::benchmark)
  add_executable(bench_model ${CMAKE_CURRENT_LIST_DIR}/model_bench.cpp)
  target_link_libraries(bench_model PRIVATE qz_model qz_config qz_platform qz_common benchmark::benchmark)
endif()
