# Telling a connection file from any other file.
qz_fuzzer(connection_file_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/connection_file_fuzz.cpp
          LIBS qz_launch qz_model qz_config qz_platform qz_common SECONDS 10)
