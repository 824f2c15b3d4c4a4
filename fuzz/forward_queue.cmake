# The forwarding queue and sent memory loaders on arbitrary files, and the time parser.
kelvor_fuzzer(fuzz_forward_queue ${CMAKE_CURRENT_LIST_DIR}/forward_queue_fuzz.cpp)
target_compile_options(kelvor_forward_core PRIVATE ${kelvor_fuzz_sanitizers}
                                                   -fsanitize=fuzzer-no-link)
target_link_libraries(fuzz_forward_queue PRIVATE kelvor_forward_core)
