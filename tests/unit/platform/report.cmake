if(NOT TARGET qz_test_support)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/unit/support ${CMAKE_BINARY_DIR}/tests/unit/support_lib)
endif()
qz_unit_test(platform_report_test
  SOURCES report_test.cpp message_format_test.cpp resource_env_test.cpp
  LIBS qz_platform qz_common qz_test_support)
