qz_fuzzer(tunnel_reply_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tunnel_reply_fuzz.cpp LIBS qz_net qz_platform qz_common)
