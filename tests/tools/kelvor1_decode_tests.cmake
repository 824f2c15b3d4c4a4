kelvor_gtest(kelvor1_decode_tests ${CMAKE_CURRENT_LIST_DIR}/kelvor1_decode_test.cpp)
target_compile_definitions(kelvor1_decode_tests PRIVATE KELVOR1_DECODE="$<TARGET_FILE:kelvor1-decode>")
add_dependencies(kelvor1_decode_tests kelvor1-decode)
