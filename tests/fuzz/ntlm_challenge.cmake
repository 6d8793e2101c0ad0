qz_fuzzer(ntlm_challenge_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ntlm_challenge_fuzz.cpp LIBS qz_net qz_platform qz_common)
