# INI storage: read one section, read one key, rewrite one key at 10, 1,000
# and 10,000 sections. config_compare.py runs it beside Python's configparser.
if(TARGET benchmark::benchmark)
  add_executable(config_bench ${CMAKE_CURRENT_LIST_DIR}/config_bench.cpp)
  target_link_libraries(config_bench PRIVATE qz_config qz_platform qz_common benchmark::benchmark)
endif()
