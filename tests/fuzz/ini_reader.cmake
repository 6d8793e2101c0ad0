# The INI reader and rewriter on arbitrary file contents.
qz_fuzzer(ini_reader SOURCES ${CMAKE_CURRENT_LIST_DIR}/ini_reader_fuzz.cpp LIBS qz_config qz_platform qz_common SECONDS 15)
if(TARGET ini_reader)
  target_compile_definitions(ini_reader PRIVATE QZ_GLYPHCONV_DIR="$<TARGET_FILE_DIR:glyphconv>")
  add_dependencies(ini_reader glyphconv)
endif()
