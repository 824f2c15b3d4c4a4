# The "Forwarding..." dialog over the forwarding settings.
if(KELVOR_GUI)
  target_sources(kelvor_gui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/forwarding_dialog.cpp)
  target_link_libraries(kelvor_gui PUBLIC kelvor_forward)
endif()
