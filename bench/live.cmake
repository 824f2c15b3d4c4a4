# Live reception's throughput: frames per second through the TCP source from a local server.
if(KELVOR_GUI)
  find_package(benchmark REQUIRED)
  add_executable(live_bench ${CMAKE_CURRENT_LIST_DIR}/live_bench.cpp)
  target_link_libraries(live_bench PRIVATE kelvor_live kelvor_warnings benchmark::benchmark)
endif()
