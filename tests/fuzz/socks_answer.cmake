qz_fuzzer(socks_answer_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/socks_answer_fuzz.cpp LIBS qz_net qz_platform qz_common)
