# The core: every source under src/ except the program entry, so that the
# program, the tests and the fuzz targets link the same code with the same
# dependencies. nelox_core_library(NAME) defines it under that name, as one
# static library per layer, each linking only the layers below it:
#   NAME_base -> NAME_platform -> NAME_catalog (catalog, scan: the headless
#   core) -> NAME_screen (screen, devices) -> NAME_dialogs (settings, dialogs)
#   -> NAME_browser (browser, errors) -> NAME_shell = NAME.
# Compile options and definitions given to NAME_base reach every layer and
# everything that links NAME.
#
# With NELOX_LAYER_CHECK, each layer is also linked as a shared object that
# must resolve every symbol from itself and the layers below (-z defs), so a
# call from a lower layer into a higher one fails the build.
set(CURSES_NEED_WIDE TRUE)
find_package(Curses REQUIRED)
find_package(LibArchive REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET GLOBAL libpcre2-8)
pkg_check_modules(SECCOMP REQUIRED IMPORTED_TARGET GLOBAL libseccomp)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET GLOBAL sqlite3)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET GLOBAL libxxhash)
pkg_check_modules(TSK REQUIRED IMPORTED_TARGET GLOBAL tsk)
pkg_check_modules(MAGIC REQUIRED IMPORTED_TARGET GLOBAL libmagic)
pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET GLOBAL exiv2)
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET GLOBAL taglib)
pkg_check_modules(AVFORMAT REQUIRED IMPORTED_TARGET GLOBAL libavformat libavcodec libavutil)
pkg_check_modules(POPPLER REQUIRED IMPORTED_TARGET GLOBAL poppler-cpp)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET GLOBAL libutf8proc)
pkg_check_modules(FUSE3 REQUIRED IMPORTED_TARGET GLOBAL fuse3)
pkg_check_modules(SIMDJSON REQUIRED IMPORTED_TARGET GLOBAL simdjson)

# Every library a layer may use, one to a line so that additions merge.
set(NELOX_LIBRARIES
    ${CURSES_LIBRARIES}
    LibArchive::LibArchive
    PkgConfig::PCRE2
    PkgConfig::SECCOMP
    PkgConfig::SQLITE3
    PkgConfig::XXHASH
    PkgConfig::TSK
    PkgConfig::MAGIC
    PkgConfig::EXIV2
    PkgConfig::TAGLIB
    PkgConfig::AVFORMAT
    PkgConfig::POPPLER
    PkgConfig::UTF8PROC
    PkgConfig::FUSE3
    PkgConfig::SIMDJSON)

option(NELOX_LAYER_CHECK "Fail the build on a call from a lower layer into a higher one" ON)

# nelox_layer(NAME LAYER BELOW FOLDER...): the library NAME_LAYER of the
# sources in src/FOLDER..., linking NAME_BELOW (none for the lowest).
function(nelox_layer name layer below)
  set(src ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src)
  set(sources)
  foreach(folder ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${src}/${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  set(target ${name}_${layer})
  add_library(${target} STATIC ${sources})
  # Position-independent for the shared link below; thread-local variables
  # keep the executable's model so that the program needs no __tls_get_addr.
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # A section per function and per variable, so that scripts/check_resets.py
  # can read what each function names.
  target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  target_compile_options(${target} PRIVATE -ftls-model=initial-exec)
  if(below)
    target_link_libraries(${target} PUBLIC ${name}_${below})
  else()
    target_include_directories(${target} PUBLIC ${src})
    target_include_directories(${target} PRIVATE ${CURSES_INCLUDE_DIRS})
    target_link_libraries(${target} PUBLIC ${NELOX_LIBRARIES})
  endif()
  if(NELOX_LAYER_CHECK)
    add_library(${target}_linked SHARED $<TARGET_OBJECTS:${target}>)
    target_link_options(${target}_linked PRIVATE -Wl,-z,defs)
    if(below)
      target_link_libraries(${target}_linked PUBLIC ${name}_${below}_linked)
    endif()
    target_link_libraries(${target}_linked PUBLIC ${NELOX_LIBRARIES})
  endif()
endfunction()

function(nelox_core_library name)
  nelox_layer(${name} base "" base)
  nelox_layer(${name} platform base platform)
  # UBSan's check of a C++ library object's type asks the kernel whether its
  # memory is readable (through a pipe), which the worker's filter refuses.
  set_source_files_properties(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/platform/media_photo.cpp
                              ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/platform/media_audio.cpp
                              ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/platform/media_document.cpp
                              PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
  nelox_layer(${name} catalog platform catalog scan)
  nelox_layer(${name} screen catalog screen devices)
  nelox_layer(${name} dialogs screen settings dialogs)
  nelox_layer(${name} browser dialogs browser errors)
  nelox_layer(${name} shell browser shell)
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${name}_shell)
endfunction()

# nelox_link_needed(TARGET NAME SOURCE): links TARGET with the core alone
# (NAME_catalog) unless SOURCE includes a header of a layer above it, then
# with the whole of NAME; so a benchmark or fuzz target of the core runs
# without the screens.
function(nelox_link_needed target name source)
  file(STRINGS ${source} above REGEX "#include \"(screen|devices|settings|dialogs|browser|errors|shell)/")
  if(above)
    target_link_libraries(${target} PRIVATE ${name})
  else()
    target_link_libraries(${target} PRIVATE ${name}_catalog)
  endif()
endfunction()
