# Forwarding's costs: queuing a beacon on disk, loading a long sent memory and queue, and
# POSTs per second to a local server.
if(TARGET kelvor_forward)
  find_package(benchmark REQUIRED)
  add_executable(forward_bench ${CMAKE_CURRENT_LIST_DIR}/forward_bench.cpp)
  target_link_libraries(forward_bench PRIVATE kelvor_forward kelvor_warnings benchmark::benchmark)
  target_include_directories(forward_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests
                                                   ${CMAKE_SOURCE_DIR}/tests/forward)
endif()
