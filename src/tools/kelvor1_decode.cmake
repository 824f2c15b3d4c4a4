# The command-line decoder: the core and the view logic on an in-memory window.
add_executable(kelvor1-decode ${CMAKE_CURRENT_LIST_DIR}/kelvor1_decode.cpp)
target_link_libraries(kelvor1-decode PRIVATE kelvor_core kelvor_warnings)
target_compile_definitions(kelvor1-decode PRIVATE KELVOR_VERSION="${PROJECT_VERSION}")
