# The capture reader's throughput benchmark (build it in Release to measure).
find_package(benchmark REQUIRED)
add_executable(capture_bench ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp)
target_link_libraries(capture_bench PRIVATE kelvor_core kelvor_warnings benchmark::benchmark)
