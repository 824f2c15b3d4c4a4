# The main window and the kelvor1 program.
if(KELVOR_GUI)
  target_sources(kelvor_gui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/fonts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_box.cpp
    ${CMAKE_CURRENT_LIST_DIR}/grid_navigation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_fit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/view_widget.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_layout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kelvor1.qrc)
  target_link_libraries(kelvor_gui PUBLIC Qt6::PrintSupport)

  add_executable(kelvor1 ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(kelvor1 PRIVATE kelvor_gui kelvor_warnings)
endif()
