# The browser preference file parser on arbitrary bytes.
qz_fuzzer(browser_prefs SOURCES ${CMAKE_CURRENT_LIST_DIR}/browser_prefs_fuzz.cpp LIBS qz_proxycfg qz_config qz_platform qz_common SECONDS 15)
