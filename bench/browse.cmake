# A UDP browse of 1,000 servers and of 1,000 applications from the fake master
# browser on loopback, beside a minimal client that sends and receives the
# same packets.
if(TARGET benchmark::benchmark)
  add_executable(browse_bench ${CMAKE_CURRENT_LIST_DIR}/browse_bench.cpp
    ${CMAKE_SOURCE_DIR}/tests/unit/browse/fake_browser_process.cpp)
  target_include_directories(browse_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit/browse)
  target_link_libraries(browse_bench PRIVATE qz_browse qz_net qz_config qz_platform qz_common benchmark::benchmark)
endif()
