# Enumerations of growing size end to end against the fake agent server.
add_executable(enumeration_bench ${CMAKE_CURRENT_LIST_DIR}/enumeration_bench.cpp)
target_link_libraries(enumeration_bench PRIVATE qz_agent qz_launch qz_model qz_net qz_config qz_platform qz_common)
