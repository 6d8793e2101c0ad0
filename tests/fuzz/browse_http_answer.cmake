qz_fuzzer(browse_http_answer_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/browse_http_answer_fuzz.cpp LIBS qz_browse qz_net qz_config qz_platform qz_common)
