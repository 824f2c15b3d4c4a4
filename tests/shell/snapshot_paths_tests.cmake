# Snapshot path rules, tested without any toolkit.
kelvor_gtest(snapshot_paths_tests ${CMAKE_CURRENT_LIST_DIR}/snapshot_paths_test.cpp)
