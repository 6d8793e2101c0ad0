# The stored-password decoder on arbitrary texts.
qz_fuzzer(password_decoder SOURCES ${CMAKE_CURRENT_LIST_DIR}/password_decoder_fuzz.cpp
          LIBS qz_config qz_platform qz_common SECONDS 10)
