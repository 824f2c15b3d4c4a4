# Snapshot path rules belong to the core: they need no toolkit.
target_sources(kelvor_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/snapshot_paths.cpp)
