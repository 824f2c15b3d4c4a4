# nconvert: the PNG converter the window snapshot starts. It shares the snapshot's file
# naming rule, compiled in directly so the tool does not depend on the whole core.
if(KELVOR_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Gui)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(IMAGEQUANT REQUIRED IMPORTED_TARGET imagequant)
  add_executable(nconvert
    ${CMAKE_CURRENT_LIST_DIR}/nconvert.cpp
    ${CMAKE_CURRENT_LIST_DIR}/palette_picture.cpp
    ${CMAKE_SOURCE_DIR}/src/shell/snapshot_paths.cpp)
  target_include_directories(nconvert PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(nconvert PRIVATE Qt6::Gui PkgConfig::IMAGEQUANT kelvor_warnings)
endif()
