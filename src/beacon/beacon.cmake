# The beacon layer: frame layout and decoder, the number reader, the compact store.
target_sources(kelvor_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/beacon_store.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/beacon_decoder.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/bytes_to_number.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/rx_time_texts.cpp)
