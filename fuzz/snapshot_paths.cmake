kelvor_fuzzer(fuzz_snapshot_paths ${CMAKE_CURRENT_LIST_DIR}/snapshot_paths_fuzz.cpp)
