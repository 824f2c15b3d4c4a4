# The window's response times (offscreen; build in Release or RelWithDebInfo to measure).
if(KELVOR_GUI)
  find_package(benchmark REQUIRED)
  add_executable(gui_bench ${CMAKE_CURRENT_LIST_DIR}/gui_bench.cpp)
  target_link_libraries(gui_bench PRIVATE kelvor_gui kelvor_warnings benchmark::benchmark)
  target_include_directories(gui_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
