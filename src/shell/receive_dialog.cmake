# The "Receive from TNC…" dialog; it names sources through the live reception target.
if(KELVOR_GUI)
  target_sources(kelvor_gui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/receive_dialog.cpp)
  target_link_libraries(kelvor_gui PUBLIC kelvor_live)
endif()
