# kelvor1's command-line paths belong to the core: they need no toolkit.
target_sources(kelvor_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp)
