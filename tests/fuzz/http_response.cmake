qz_fuzzer(http_response_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_response_fuzz.cpp LIBS qz_agent qz_net qz_config qz_platform qz_common)
