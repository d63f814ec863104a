# player_subsystem(name): a static library of every .cpp file below the
# calling folder (main.cpp excluded: it belongs to an executable).
function(player_subsystem name)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT _sources)
    set(_sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${_sources})
  target_link_libraries(${name} PUBLIC project_options player_deps)
endfunction()
