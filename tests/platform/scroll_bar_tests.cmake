kelvor_gtest(scroll_bar_tests ${CMAKE_CURRENT_LIST_DIR}/scroll_bar_test.cpp)
