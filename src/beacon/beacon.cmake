# The beacon store and the beacon decoder.
target_sources(kelvor_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/beacon_store.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/beacon_decoder.cpp)
