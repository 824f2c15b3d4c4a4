kelvor_fuzzer(fuzz_framing_diff ${CMAKE_CURRENT_LIST_DIR}/framing_diff_fuzz.cpp)
