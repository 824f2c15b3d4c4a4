# The Qt stand-ins for the platform components: chart, file-open dialog, message boxes.
if(KELVOR_GUI)
  target_sources(kelvor_gui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/qt_chart.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qt_open_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qt_message_box.cpp)
endif()
