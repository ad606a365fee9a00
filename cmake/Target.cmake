# Target tree: setup.exe, the demo product, and the tests that run under Wine.
enable_language(RC)

set(QLX_MKPAYLOAD "" CACHE FILEPATH "the host build's mkpayload")
if(NOT QLX_MKPAYLOAD)
  message(FATAL_ERROR "QLX_MKPAYLOAD must name the host build's mkpayload (scripts/build sets it)")
endif()

# Every program of ours: small, static runtimes, byte-identical rebuilds.
set(CMAKE_C_FLAGS_RELEASE "-DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-DNDEBUG")
# A Debug build is for winedbg, whose Wine 8 reads DWARF up to version 4
# (the compiler writes 5 unless told), and is optimized only as far as
# stepping line by line and reading locals allow; every other build is -Os.
set(CMAKE_C_FLAGS_DEBUG "-g -gdwarf-4")
set(CMAKE_CXX_FLAGS_DEBUG "-g -gdwarf-4")
add_compile_options($<IF:$<CONFIG:Debug>,-Og,-Os> -ffunction-sections -fdata-sections -Wall -Wextra -Wno-cast-function-type)
add_link_options(-static -Wl,--gc-sections -Wl,--no-insert-timestamp)

# What ships is stripped in a release build: setup.exe and the product's
# programs its payload carries, whose symbols would also name the build's
# paths in the bytes the rebuild test pins. Every other program, and every
# program of a Debug build, keeps its symbols for winedbg and gdb.
function(qlx_strip_in_release target)
  target_link_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
endfunction()
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} --codepage=1252")

# Program code is built without exceptions and RTTI; tests turn them back on.
set(QLX_PROGRAM_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-unwind-tables)

# qlx_program_library(NAME STATIC|OBJECT SOURCES... [LAYER FOLDER]
# [LINK LIBRARIES...]) makes a library of program code on the layer of
# FOLDER, or of the calling CMakeLists.txt's folder (cmake/Layers.cmake):
# built with the program flags, its users include its headers as
# "FOLDER/name.h", and it links LIBRARIES for them, which the folder's row
# of cmake/layers.txt must allow.
function(qlx_program_library name kind)
  cmake_parse_arguments(ARG "" "LAYER" "LINK" ${ARGN})
  add_library(${name} ${kind} ${ARG_UNPARSED_ARGUMENTS})
  qlx_layer(${name} ${ARG_LAYER})
  target_compile_options(${name} PRIVATE ${QLX_PROGRAM_FLAGS})
  if(ARG_LINK)
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  endif()
endfunction()

# Wine in a private prefix inside this tree; CTest runs target tests through it.
# QLX_WINE=10 in the environment runs them under Wine 10, in the root
# scripts/bootstrap makes (its path is also read from QLX_WINE10_ROOT at run
# time, as bootstrap reads it).
set(QLX_WINE10_ROOT /var/lib/quorlax-setup/wine10 CACHE PATH "the Debian 13 root that holds Wine 10")
set(QLX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_SOURCE_DIR}/tests/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

set(QLX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${QLX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# The prefix is made once, in a test of its own, before anything runs in it,
# and held up for the tests by tests/support's holder, so that they neither
# start nor wait for Wine's services and desktop; the last test ends it.
add_test(NAME wineprefix COMMAND ${CMAKE_BINARY_DIR}/wine-run --serve $<TARGET_FILE:qlx_prefix_hold>)
set_tests_properties(wineprefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
add_test(NAME wineserver_end COMMAND ${CMAKE_BINARY_DIR}/wine-run --kill-server)
set_tests_properties(wineserver_end PROPERTIES FIXTURES_CLEANUP wine)

# Two more drives of the prefix, D: and E:, each a fresh file system whose
# first folder (D:\Quorlax, E:\Backup) reports the same volume serial number
# and file index as the other's; their disks lie beside the prefix, one pair
# for each. A test that needs them requires the fixture two_drives and takes
# the folders from QLX_TWO_DRIVES; support's TwoDriveFolders reads it.
set(two_drives ${CMAKE_SOURCE_DIR}/tests/support/two-drives)
set(two_drives_args twodrives D:Quorlax E:Backup)
set(folders ${two_drives_args})
list(FILTER folders INCLUDE REGEX "^[A-Z]:")
list(TRANSFORM folders REPLACE ":" ":\\\\")
list(JOIN folders "," folders)
set(QLX_TWO_DRIVES_ENV "QLX_TWO_DRIVES=${folders}")
add_test(NAME two_drives_setup COMMAND ${two_drives} setup ${two_drives_args})
add_test(NAME two_drives_cleanup COMMAND ${two_drives} cleanup ${two_drives_args})
set_tests_properties(two_drives_setup PROPERTIES FIXTURES_SETUP two_drives FIXTURES_REQUIRED wine
  ENVIRONMENT QLX_WINE_RUN=${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(two_drives_cleanup PROPERTIES FIXTURES_CLEANUP two_drives
  ENVIRONMENT QLX_WINE_RUN=${CMAKE_CROSSCOMPILING_EMULATOR})

foreach(dir win codec resources framework identity install system product app tests/unit tests/lz32 tests/support tests/product tests/e2e tests/release bench)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endforeach()
qlx_layers_check_links()
