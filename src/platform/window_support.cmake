# Toolkit-free platform pieces of the window (the dialog's answer format, the code page),
# kept in the core so plain tests and the tools reach them.
target_sources(kelvor_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/open_dialog_result.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/windows1252.cpp)
