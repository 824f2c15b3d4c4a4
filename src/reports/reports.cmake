target_sources(kelvor_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/report_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_replace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reports.cpp)
