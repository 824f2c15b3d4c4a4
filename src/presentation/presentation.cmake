target_sources(kelvor_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/channel_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/number_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/beacon_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_column.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_window.cpp)
