# The window snapshot and the Info window: Qt parts of the shell.
if(KELVOR_GUI)
  target_sources(kelvor_gui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/snapshot.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/info_window.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/satellite_picture.cpp)
endif()
