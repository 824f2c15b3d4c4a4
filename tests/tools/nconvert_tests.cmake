# nconvert run as a program on BMP files the test writes.
if(KELVOR_GUI)
  kelvor_gtest(nconvert_tests ${CMAKE_CURRENT_LIST_DIR}/nconvert_test.cpp)
  target_link_libraries(nconvert_tests PRIVATE Qt6::Gui)
  target_compile_definitions(nconvert_tests PRIVATE NCONVERT_PATH="$<TARGET_FILE:nconvert>")
  add_dependencies(nconvert_tests nconvert)
endif()
