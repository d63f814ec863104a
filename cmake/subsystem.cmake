# player_subsystem(name): a static library of every .cpp file below the
# calling folder (main.cpp excluded: it belongs to an executable). With PLAYER_UNITY_BUILD the
# library's files compile in batches (CMake's unity build): a batch parses the common headers once
# for all its files, which is most of the time a small file takes. File-local names must then
# differ between the files of a library; a file that cannot share a batch is listed with
# SKIP_UNITY_BUILD_INCLUSION in its folder's CMakeLists.txt. The dev preset turns it on: its
# sanitizer flags make each file's share of parsing and code generation dear, and a batch of 8 took
# about half the CPU time of its files compiled one by one. The release preset leaves it off, so
# the benchmarks' code is not inlined across the files of a batch.
option(PLAYER_UNITY_BUILD "Compile each library's files in batches (unity build)" OFF)
set(PLAYER_UNITY_BATCH_SIZE 8 CACHE STRING "Files per batch of the unity build")

function(player_subsystem name)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT _sources)
    set(_sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${_sources})
  target_link_libraries(${name} PUBLIC project_options player_deps)
  if(PLAYER_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PLAYER_UNITY_BATCH_SIZE})
  endif()
endfunction()
