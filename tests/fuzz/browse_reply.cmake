qz_fuzzer(browse_reply_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/browse_reply_fuzz.cpp LIBS qz_browse qz_net qz_config qz_platform qz_common)
