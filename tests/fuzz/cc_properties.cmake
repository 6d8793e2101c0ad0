# The Connection Center's property decoders: the lists, the status record and
# the answer, and the removal that rewrites the lists.
qz_fuzzer(cc_properties_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cc_properties_fuzz.cpp
  LIBS qz_ccproto)
