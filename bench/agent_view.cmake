# The agent view's list built from 10, 100 and 1,000 applications in one
# folder (the controller's side, no X), and the whole program in bench/agent_view.py.
add_executable(agent_view_bench ${CMAKE_CURRENT_LIST_DIR}/agent_view_bench.cpp)
target_link_libraries(agent_view_bench PRIVATE qz_agent qz_launch qz_model qz_net qz_config qz_platform qz_common)
