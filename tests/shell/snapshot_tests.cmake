# The window snapshot and the Info window under the offscreen platform.
if(KELVOR_GUI)
  foreach(name snapshot info_window)
    add_executable(${name}_tests ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
    set_target_properties(${name}_tests PROPERTIES AUTOMOC ON)
    target_link_libraries(${name}_tests PRIVATE kelvor_gui kelvor_warnings Qt6::Test)
    add_test(NAME ${name}_tests COMMAND ${name}_tests)
    set_tests_properties(${name}_tests PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
  # The snapshot test starts the real converter from its own folder.
  add_dependencies(snapshot_tests nconvert)
endif()
