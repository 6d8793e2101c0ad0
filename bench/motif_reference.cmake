# The plain Motif program the whole-program benchmarks compare with.
qz_x_target()
add_executable(motif_reference ${CMAKE_CURRENT_LIST_DIR}/motif_reference.cpp)
target_link_libraries(motif_reference PRIVATE qz_x)
