kelvor_gtest(reports_tests ${CMAKE_CURRENT_LIST_DIR}/reports_test.cpp)
