qz_fuzzer(xml_reader_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/xml_reader_fuzz.cpp LIBS qz_agent qz_net qz_config qz_platform qz_common)
