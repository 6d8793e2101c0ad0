# The one-read index of a file and the saved-connection list on arbitrary file
# contents, against the section loader.
qz_fuzzer(saved_connections SOURCES ${CMAKE_CURRENT_LIST_DIR}/saved_connections_fuzz.cpp
          LIBS qz_model qz_config qz_platform qz_common SECONDS 15)
if(TARGET saved_connections)
  target_compile_definitions(saved_connections PRIVATE QZ_GLYPHCONV_DIR="$<TARGET_FILE_DIR:glyphconv>")
  add_dependencies(saved_connections glyphconv)
endif()
