kelvor_fuzzer(fuzz_bytes_to_number ${CMAKE_CURRENT_LIST_DIR}/bytes_to_number_fuzz.cpp)
