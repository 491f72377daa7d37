# The core library: every source under src/ except the program entry, so that
# the program, the tests and the fuzz targets link the same code with the same
# dependencies. nelox_core_library(NAME) defines it under that name.
set(CURSES_NEED_WIDE TRUE)
find_package(Curses REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET GLOBAL libpcre2-8)

function(nelox_core_library name)
  set(src ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${src}/*.cpp)
  list(REMOVE_ITEM sources ${src}/main.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${src})
  target_include_directories(${name} PRIVATE ${CURSES_INCLUDE_DIRS})
  target_link_libraries(${name} PUBLIC ${CURSES_LIBRARIES} PkgConfig::PCRE2)
endfunction()
