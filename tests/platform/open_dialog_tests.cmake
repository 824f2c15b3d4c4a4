# The dialog's answer format and the code page, tested without any toolkit.
kelvor_gtest(open_dialog_tests ${CMAKE_CURRENT_LIST_DIR}/open_dialog_result_test.cpp)
