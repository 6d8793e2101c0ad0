# Sections into the client settings and connection entry records.
qz_fuzzer(records_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/records_fuzz.cpp
          LIBS qz_model qz_config qz_platform qz_common SECONDS 10)
