# The KISS capture reader, its bounded logs and the batch load.
target_sources(kelvor_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/capture_reader.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/recent_log.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/batch_load.cpp)
