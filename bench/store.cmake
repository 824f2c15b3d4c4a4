# The compact store and the reports at a million beacons (build it in Release to measure).
find_package(benchmark REQUIRED)
add_executable(store_bench ${CMAKE_CURRENT_LIST_DIR}/store_bench.cpp)
target_link_libraries(store_bench PRIVATE kelvor_core kelvor_warnings benchmark::benchmark)
