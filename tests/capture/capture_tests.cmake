# The KISS framer, the capture reader, its logs and the batch load.
kelvor_gtest(capture_tests ${CMAKE_CURRENT_LIST_DIR}/kiss_framer_test.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/capture_reader_test.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/recent_log_test.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/batch_load_test.cpp)
