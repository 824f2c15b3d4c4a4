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

# The real window, offscreen, with the real converter beside it: a whole session, and
# snapshots that cannot be written.
if(KELVOR_GUI)
  foreach(name session_checksum snapshot_hostile)
    add_executable(hardening_${name}_tests ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
    set_target_properties(hardening_${name}_tests PROPERTIES AUTOMOC ON)
    target_link_libraries(hardening_${name}_tests PRIVATE kelvor_gui kelvor_warnings Qt6::Test)
    target_include_directories(hardening_${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    add_dependencies(hardening_${name}_tests nconvert)
    add_test(NAME hardening_${name}_tests COMMAND hardening_${name}_tests)
    set_tests_properties(hardening_${name}_tests PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
endif()
