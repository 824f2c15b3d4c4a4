kelvor_fuzzer(fuzz_reports ${CMAKE_CURRENT_LIST_DIR}/reports_fuzz.cpp)
