# The beacon store and the beacon decoder.
kelvor_gtest(beacon_tests ${CMAKE_CURRENT_LIST_DIR}/beacon_store_test.cpp
                          ${CMAKE_CURRENT_LIST_DIR}/beacon_decoder_test.cpp)
