# The settings file parser, tested without any toolkit.
kelvor_gtest(settings_tests ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp)
