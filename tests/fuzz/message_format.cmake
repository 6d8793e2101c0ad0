qz_fuzzer(message_format_fuzz SOURCES ${CMAKE_SOURCE_DIR}/tests/fuzz/message_format_fuzz.cpp LIBS qz_platform SECONDS 15)
