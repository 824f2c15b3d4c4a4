# The settings file parser belongs to the core: it needs no toolkit.
target_sources(kelvor_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/settings.cpp)
