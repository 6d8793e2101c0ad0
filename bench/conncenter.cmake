# The Connection Center's session table: the two lists read from the store
# and decoded into sessions with their applications, at 10 and 500 sessions.
if(TARGET benchmark::benchmark)
  add_executable(conncenter_bench ${CMAKE_CURRENT_LIST_DIR}/conncenter_bench.cpp)
  target_link_libraries(conncenter_bench PRIVATE qz_ccproto qz_platform qz_common benchmark::benchmark)
endif()
