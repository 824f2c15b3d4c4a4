kelvor_fuzzer(fuzz_capture_reader ${CMAKE_CURRENT_LIST_DIR}/capture_reader_fuzz.cpp)
