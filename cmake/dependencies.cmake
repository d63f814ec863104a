# System libraries, all from Debian packages (see scripts/setup).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(LIBFFI REQUIRED IMPORTED_TARGET libffi)
pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(PCRE REQUIRED IMPORTED_TARGET libpcre)
pkg_check_modules(JSONC REQUIRED IMPORTED_TARGET json-c)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)

# Everything the subsystems may call, in one interface target. libcurl is loaded with the first
# HTTP request (platform/http_transfer.cpp): only its headers are used at build time.
add_library(player_deps INTERFACE)
if(LIBCURL_INCLUDE_DIRS)
  target_include_directories(player_deps INTERFACE ${LIBCURL_INCLUDE_DIRS})
endif()
target_link_libraries(player_deps INTERFACE
  PkgConfig::SDL2 PkgConfig::UTF8PROC PkgConfig::ZLIB PkgConfig::LIBFFI
  PkgConfig::PCRE PkgConfig::JSONC PkgConfig::LIBZIP PkgConfig::LIBPNG PkgConfig::FREETYPE
  PkgConfig::OGG vorbisidec gif jpeg box2d Threads::Threads ${CMAKE_DL_LIBS})
