qz_fuzzer(enum_answer_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/enum_answer_fuzz.cpp LIBS qz_agent qz_launch qz_model qz_net qz_config qz_platform qz_common)
