kelvor_gtest(presentation_tests
  ${CMAKE_CURRENT_LIST_DIR}/channel_table_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/beacon_view_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_batch_test.cpp)
