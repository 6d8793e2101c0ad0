# Desktop entries and their command words.
qz_fuzzer(desktop_entry_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_entry_fuzz.cpp
          LIBS qz_launch qz_model qz_config qz_platform qz_common SECONDS 10)
