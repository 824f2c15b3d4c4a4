# Hostile input and failures in the core, the framer against a plain reference, and the
# inputs the fuzzers found.
kelvor_gtest(hardening_tests ${CMAKE_CURRENT_LIST_DIR}/framing_differential_test.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/fuzz_findings_test.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/capture_hostile_test.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/reports_hostile_test.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/settings_hostile_test.cpp)

# kelvor1-decode as a script runs it: arguments without a shell, outputs that fail.
if(TARGET kelvor1-decode)
  kelvor_gtest(hardening_decoder_tests ${CMAKE_CURRENT_LIST_DIR}/decoder_cli_hostile_test.cpp)
  target_compile_definitions(hardening_decoder_tests
                             PRIVATE KELVOR_DECODE_PROGRAM="$<TARGET_FILE:kelvor1-decode>")
  add_dependencies(hardening_decoder_tests kelvor1-decode)
endif()

# A whole session in the real window, offscreen, with the real converter beside it.
if(KELVOR_GUI)
  add_executable(hardening_session_tests ${CMAKE_CURRENT_LIST_DIR}/session_checksum_test.cpp)
  set_target_properties(hardening_session_tests PROPERTIES AUTOMOC ON)
  target_link_libraries(hardening_session_tests PRIVATE kelvor_gui kelvor_warnings Qt6::Test)
  target_include_directories(hardening_session_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_dependencies(hardening_session_tests nconvert)
  add_test(NAME hardening_session_tests COMMAND hardening_session_tests)
  set_tests_properties(hardening_session_tests PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
