if(NOT TARGET qz_test_support)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/unit/support ${CMAKE_BINARY_DIR}/tests/unit/support_lib)
endif()
qz_unit_test(platform_startup_test SOURCES cmdline_test.cpp config_paths_test.cpp LIBS qz_platform qz_test_support)
