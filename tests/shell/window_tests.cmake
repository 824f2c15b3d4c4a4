# QtTest programs that drive the real main window offscreen, and the screenshot helper.
if(KELVOR_GUI)
  function(kelvor_qtest name)
    add_executable(${name} ${ARGN})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE kelvor_gui kelvor_warnings Qt6::Test)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endfunction()

  kelvor_qtest(kelvor_chart_tests ${CMAKE_CURRENT_LIST_DIR}/chart_test.cpp)
  kelvor_qtest(kelvor_window_tests ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp)
  kelvor_qtest(kelvor_batch_tests ${CMAKE_CURRENT_LIST_DIR}/batch_test.cpp)

  add_executable(kelvor1-screenshot ${CMAKE_CURRENT_LIST_DIR}/screenshot_main.cpp)
  target_link_libraries(kelvor1-screenshot PRIVATE kelvor_gui kelvor_warnings)
  target_include_directories(kelvor1-screenshot PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
