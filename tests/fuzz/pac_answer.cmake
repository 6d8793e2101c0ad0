# The proxy script's answer, its entries and script URLs, on arbitrary bytes.
qz_fuzzer(pac_answer SOURCES ${CMAKE_CURRENT_LIST_DIR}/pac_answer_fuzz.cpp LIBS qz_proxycfg qz_config qz_platform qz_common SECONDS 15)
