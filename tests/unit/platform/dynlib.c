/* Plain C linkage keeps the name unmangled for lookup by string. */
int qz_test_answer(void) { return 42; }
