# The window as a desktop user finds it: what it paints, the keyboard, files named on the
# command line; and the command line's paths without any toolkit.
kelvor_gtest(command_line_tests ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp)
if(KELVOR_GUI)
  foreach(name look keyboard startup_files)
    add_executable(kelvor_${name}_tests ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
    set_target_properties(kelvor_${name}_tests PROPERTIES AUTOMOC ON)
    target_link_libraries(kelvor_${name}_tests PRIVATE kelvor_gui kelvor_warnings Qt6::Test)
    target_include_directories(kelvor_${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    add_test(NAME kelvor_${name}_tests COMMAND kelvor_${name}_tests)
    set_tests_properties(kelvor_${name}_tests PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
endif()
