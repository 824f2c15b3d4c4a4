target_sources(kelvor_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/scroll_bar.cpp)
