# player_subsystem(name): a static library of every .cpp file below the calling folder, but main.cpp
# (it belongs to an executable) and the files of a subfolder that is a library of its own
# (player_part_library below). With PLAYER_UNITY_BUILD the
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
  # A subfolder with a CMakeLists.txt of its own holds a library of its own, which the folder's
  # CMakeLists.txt adds and links.
  file(GLOB_RECURSE _own_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(_list IN LISTS _own_lists)
    get_filename_component(_own_dir ${_list} DIRECTORY)
    set(_kept "")
    foreach(_source IN LISTS _sources)
      cmake_path(IS_PREFIX _own_dir ${_source} _inside)
      if(NOT _inside)
        list(APPEND _kept ${_source})
      endif()
    endforeach()
    set(_sources ${_kept})
  endforeach()
  if(NOT _sources)
    set(_sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${_sources})
  target_link_libraries(${name} PUBLIC project_options player_deps)
  if(PLAYER_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PLAYER_UNITY_BATCH_SIZE})
  endif()
endfunction()

# player_part_library(name sources...): a part of a folder that is a library of its own, in a
# subfolder with its own CMakeLists.txt: its files with the project's options and no system
# library, so a program that needs only this part links it alone (the data-file writer links
# vm/check/, the check of byte code) and takes nothing else of the player. Its files may include
# headers of the folder above it that need no library (declarations and constexpr code); a call
# into the rest of the player shows as an undefined reference in that program's link.
function(player_part_library name)
  add_library(${name} STATIC ${ARGN})
  target_link_libraries(${name} PUBLIC project_options)
  if(PLAYER_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PLAYER_UNITY_BATCH_SIZE})
  endif()
endfunction()
