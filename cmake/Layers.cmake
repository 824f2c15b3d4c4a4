# One static library per source folder. A folder's headers are reachable only from targets
# that link its library: each library publishes an include folder that holds nothing but a
# link to its own source folder, so an #include against the layering does not compile.
function(kelvor_publish_headers target folder)
  set(layer ${CMAKE_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${layer})
  if(NOT EXISTS ${layer}/${folder})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${layer}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${layer})
  else()
    target_include_directories(${target} PUBLIC ${layer})
  endif()
endfunction()

# kelvor_library(<target> <folder> <sources>...): the folder's library, with our warnings.
function(kelvor_library target folder)
  add_library(${target} STATIC ${ARGN})
  kelvor_publish_headers(${target} ${folder})
  target_link_libraries(${target} PRIVATE kelvor_warnings)
endfunction()
