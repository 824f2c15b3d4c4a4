kelvor_fuzzer(fuzz_settings ${CMAKE_CURRENT_LIST_DIR}/settings_fuzz.cpp)
