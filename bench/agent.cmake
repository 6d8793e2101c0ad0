# The agent's XML reader beside libxml2's reader on the same enumeration
# answers, and HTTP fetches of growing bodies from the fake agent server.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(LIBXML2 QUIET IMPORTED_TARGET libxml-2.0)
endif()
if(TARGET PkgConfig::LIBXML2)
  add_executable(agent_bench ${CMAKE_CURRENT_LIST_DIR}/agent_bench.cpp)
  target_link_libraries(agent_bench PRIVATE qz_agent qz_net qz_config qz_platform qz_common PkgConfig::LIBXML2)
endif()
