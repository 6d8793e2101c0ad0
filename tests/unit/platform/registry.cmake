if(NOT TARGET qz_test_support)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/unit/support ${CMAKE_BINARY_DIR}/tests/unit/support_lib)
endif()
qz_unit_test(platform_registry_test SOURCES registry_test.cpp memory_test.cpp LIBS qz_platform qz_test_support)
