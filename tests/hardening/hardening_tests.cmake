# Hostile input and failures in the core, the framer against a plain reference, and the
# inputs the fuzzers found.
kelvor_gtest(hardening_tests ${CMAKE_CURRENT_LIST_DIR}/framing_differential_test.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/fuzz_findings_test.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/capture_hostile_test.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/reports_hostile_test.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/settings_hostile_test.cpp)
