qz_unit_test(platform_dispatch_test
  SOURCES dispatch_test.cpp
  LIBS qz_platform)
