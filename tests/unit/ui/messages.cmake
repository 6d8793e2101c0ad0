find_library(XTST_LIB Xtst REQUIRED)
qz_x_target()
if(NOT TARGET qz_test_support)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/unit/support ${CMAKE_BINARY_DIR}/tests/unit/support_lib)
endif()
qz_unit_test(ui_messages_test
  SOURCES messages_test.cpp app_defaults_test.cpp
  LIBS qz_ui qz_platform qz_common qz_x ${XTST_LIB} qz_test_support)
