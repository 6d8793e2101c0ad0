# The option tables, QZCMGR_OPTS words and the -launch decoding.
qz_fuzzer(command_line_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_line_fuzz.cpp
          LIBS qz_platform qz_common SECONDS 10)
