# Shared build settings and helpers for every library, tool, test, benchmark and fuzz target.

find_program(KV_CCACHE ccache)
if(KV_CCACHE)
  # The tests' precompiled headers can be cached only with these two exceptions (ccache's manual, "Precompiled
  # headers").
  set(kv_launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${KV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${kv_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${kv_launcher})
endif()

add_compile_options(-Wall -Wextra -Werror)
# GCC 12 reports false -Wrestrict overlaps inside libstdc++'s std::string at -O3 (GCC bug 105329), and at
# -O3 false out-of-range bounds and offsets of the memchr and memcpy that std::string's find, substr and
# concatenation inline (a size it cannot bound after npos checks): those warnings are left to the other
# builds and compilers there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    add_compile_options(-Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds)
  endif()
endif()

# The sanitizer build is the test build: libraries at -O1 with line tables only (enough for the sanitizers'
# and the crash reports' stack traces, and half the compile time of full debug information at -O1).
set(KV_SANITIZE_FLAGS "-O1 -g1" CACHE STRING "Optimisation and debug-information flags of the sanitizer build")
if(KV_SANITIZE)
  separate_arguments(kv_sanitize_flags UNIX_COMMAND "${KV_SANITIZE_FLAGS}")
  # float-cast-overflow is not included in "undefined" in GCC: a float converted to an integer type that cannot
  # hold it is undefined behaviour all the same, so it is asked for by name.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow
                      -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer
                      ${kv_sanitize_flags})
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
  # The test programs start hundreds of times per run, and a position-independent program relocates its own
  # data at every start: position-dependent code halves their start-up page faults. Nothing in this build
  # is a shared library.
  set(CMAKE_POSITION_INDEPENDENT_CODE OFF)
  add_compile_options(-fno-pie)
  add_link_options(-no-pie)
endif()

# Environment changes of every test (CTest's ENVIRONMENT_MODIFICATION; see kv_set_test_environment). GCC 12's
# sanitizer runtime takes a dynamic TLS block that happens to start 16 bytes into a page (Mesa's, for one) for
# a block of a glibc older than 2.25 and reads a size from the bytes before it; now and then the leak check at
# exit then crashes ("Tracer caught signal 11") after every case passed. Tests run without that interception.
# The sanitizer's quarantine of freed blocks is 32 MB instead of 256 MB per process: a test that streams video
# then stays near 300 MB instead of 900 MB, so that three times as many tests as cores fit in memory, and
# a freed block is still held long enough to catch a use within the work that freed it.
# Mesa's software GL driver (llvmpipe) rasterises in as many threads as there are cores, which wait for each
# other on every frame a test's window draws; the tests' windows are small, and rasterising in the drawing
# thread spends half the processor time (a window journey: 60 instead of 124 CPU-seconds on 15 cores) for
# the same pixels.
# A test's X display with no session bus named makes the D-Bus library under SDL start one of its own
# (dbus-launch) for every window; when the display closes, that launcher ends its bus with SIGTERM and, three
# seconds later, sends SIGKILL to the bus's old process id, which a busy machine may meanwhile have given to a
# thread of another test: that test then dies as "Subprocess killed". Tests name a bus that is not there, as
# on a machine without a desktop session; those that need one start their own and name it.
set(KV_TEST_ENVIRONMENT_MODIFICATION "LP_NUM_THREADS=set:0"
    "DBUS_SESSION_BUS_ADDRESS=set:unix:path=/nonexistent/kv-test-session-bus")
if(KV_SANITIZE)
  list(APPEND KV_TEST_ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=path_list_append:intercept_tls_get_addr=0"
       "ASAN_OPTIONS=path_list_append:quarantine_size_mb=32")
endif()

# kv_set_test_environment(<test>): the environment changes above for a test added with add_test().
function(kv_set_test_environment test)
  set_tests_properties(${test} PROPERTIES ENVIRONMENT_MODIFICATION "${KV_TEST_ENVIRONMENT_MODIFICATION}")
endfunction()

# The ThreadSanitizer build (`make tsan`, with clang, which serves as the clang build as well): -O1 with line
# tables only, enough for the reports' stack traces and the suppressions' function names.
set(KV_TSAN_FLAGS "-O1 -g1" CACHE STRING "Optimisation and debug-information flags of the ThreadSanitizer build")
if(KV_TSAN)
  separate_arguments(kv_tsan_flags UNIX_COMMAND "${KV_TSAN_FLAGS}")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer ${kv_tsan_flags})
  add_link_options(-fsanitize=thread)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC warns that ThreadSanitizer does not model std::atomic_thread_fence (the asymmetric fence's
    # fallback). GCC 12 also reports out-of-bounds copies in inlined std::string concatenation under this
    # instrumentation at -O1 (a false positive the other builds do not show), and an inserted constant array
    # into a vector as a read from a region of size 0 in the same way, so those warnings are left to the
    # other builds.
    add_compile_options(-Wno-tsan -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
endif()

# The test programs that the build's default target makes; empty: every one. The ThreadSanitizer build
# makes only those that hold its tests (the others stay buildable by name).
set(KV_TEST_PROGRAMS "" CACHE STRING "Test programs built by default (empty: all)")

# The fuzz build's sanitizers besides libFuzzer's coverage; empty for a build that only checks that the
# targets build and run (`make clang-check`: the test build replays every corpus under them already).
set(KV_FUZZ_SANITIZERS "address,undefined" CACHE STRING "Sanitizers of the fuzz build")
# Without coverage the fuzz targets are libFuzzer programs that replay inputs but cannot search for new ones:
# the ThreadSanitizer build, which checks that they build and replay their corpora, has none, since the
# coverage counters are shared by every thread without synchronisation and it would report each of them.
# libFuzzer's main is linked into the fuzz targets either way (fuzz/CMakeLists.txt).
option(KV_FUZZ_COVERAGE "Instrument the fuzz build for libFuzzer's coverage" ON)
if(KV_FUZZ AND KV_FUZZ_COVERAGE)
  if(KV_FUZZ_SANITIZERS)
    add_compile_options(-fsanitize=fuzzer-no-link,${KV_FUZZ_SANITIZERS} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${KV_FUZZ_SANITIZERS})
  else()
    # The coverage hooks come with libFuzzer's runtime, which the other sanitizers' runtimes brought along.
    add_compile_options(-fsanitize=fuzzer-no-link -fno-omit-frame-pointer)
    add_link_options(-fsanitize=fuzzer-no-link)
  endif()
endif()

# A faster linker when one is installed (mold, then lld).
find_program(KV_MOLD mold)
find_program(KV_LLD ld.lld)
if(KV_MOLD)
  add_link_options(-fuse-ld=mold)
elseif(KV_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Unity builds: every library, tool and test executable compiles its sources in batches, each batch one
# translation unit (CMake's UNITY_BUILD), which saves the repeated parsing of shared headers. Inside a batch the
# files see each other's file-local names, so helpers and constants in anonymous namespaces or declared static
# carry their file's unit in the name (kArchiveMagic, not kMagic), and a .cpp file keeps any `using namespace`
# inside a namespace or function. When a new file still clashes with a neighbour of its batch (the error names
# a redefinition or an ambiguous name in unity_<n>_cxx.cxx), rename its file-local name; where that is not a
# small local edit (macros it or its system headers define), leave the file out of the batches:
#   set_source_files_properties(<file> PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# in the CMakeLists.txt of its target. Batches shift as files are added, so a name that is unique in its batch
# today may clash tomorrow: -DKV_UNITY_BATCH_SIZE=0 puts each target into one batch and shows every clash at
# once. -DKV_UNITY_BUILD=OFF builds file by file (for tools that read the compile commands per file).
option(KV_UNITY_BUILD "Compile each target's sources in batches" ON)
set(KV_UNITY_BATCH_SIZE 16 CACHE STRING "Source files per unity batch")
if(KV_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${KV_UNITY_BATCH_SIZE})
  # A class whose members use a type of its file's anonymous namespace is fine in that file; GCC only sees that
  # the type comes from an included file (the batch includes every file).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-subobject-linkage)
  endif()
endif()

set(KV_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

find_package(Threads REQUIRED)
include(GoogleTest)
find_package(PkgConfig REQUIRED)

function(kv_add_optional_subdirectory dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# kv_add_library(<target> [DIR <dir>])
# A static library from <dir>/src/**/*.cpp with public headers in <dir>/include and private ones in <dir>/src.
function(kv_add_library target)
  cmake_parse_arguments(ARG "" "DIR" "" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/src/*.cpp ${ARG_DIR}/src/*.c)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${ARG_DIR}/include PRIVATE ${ARG_DIR}/src)
  target_link_libraries(${target} PUBLIC Threads::Threads)
  kv_library_build_settings(${target})
endfunction()

# Compile settings of every static library (and of the fuzz targets' objects where one program holds them
# all): the standard headers their sources use most come from one precompiled header that they all share
# (built once, by kv_library_pch), instead of being parsed again by each unity batch (about a CPU-second and
# a half each under the sanitizers). The shared header is valid for every library because they all compile
# with the same options, -pthread included (the package flags of some of them bring it, or its _REENTRANT,
# which the C library's headers test); only their definitions differ, and none of those appears in the
# headers below.
function(kv_library_build_settings target)
  if(NOT TARGET kv_library_pch)
    set(anchor ${CMAKE_BINARY_DIR}/kv_library_pch.cpp)
    if(NOT EXISTS ${anchor})
      file(WRITE ${anchor} "// The precompiled header of the libraries is built with this empty source.\n")
    endif()
    add_library(kv_library_pch OBJECT ${anchor})
    target_precompile_headers(kv_library_pch PRIVATE
      <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
      <functional> <limits> <map> <memory> <mutex> <optional> <string> <string_view> <unordered_map> <utility>
      <vector>)
    target_compile_options(kv_library_pch PRIVATE -pthread)
  endif()
  target_precompile_headers(${target} REUSE_FROM kv_library_pch)
  target_compile_options(${target} PRIVATE -pthread)
endfunction()

# Compile settings of every test executable: the test framework and the heavy standard headers come from one
# precompiled header that every test executable shares (built once, by kv_test_pch), and test code is not
# optimised in the sanitizer and ThreadSanitizer builds (it spends its time waiting on peers, while optimising
# it costs as much as the libraries' whole build; unoptimised, ThreadSanitizer sees every access the test code
# makes, none kept in a register). The shared header is valid for every test executable because they all
# compile with the same options; only their definitions differ, and none of those appears in the headers below.
function(kv_test_build_settings target)
  if(NOT TARGET kv_test_pch)
    set(anchor ${CMAKE_BINARY_DIR}/kv_test_pch.cpp)
    if(NOT EXISTS ${anchor})
      file(WRITE ${anchor} "// The precompiled header of the test executables is built with this empty source.\n")
    endif()
    add_library(kv_test_pch OBJECT ${anchor})
    # Compiled like the executables' sources (-fPIE, or -fno-pie in the sanitizer build; not a library's
    # -fPIC), which the header must match.
    set_target_properties(kv_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    if(NOT KV_SANITIZE)
      target_compile_options(kv_test_pch PRIVATE -fPIE)
    endif()
    target_link_libraries(kv_test_pch PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(kv_test_pch PRIVATE
      <gmock/gmock.h> <gtest/gtest.h> <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring>
      <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <sstream> <string> <thread>
      <vector>)
    kv_test_compile_options(kv_test_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM kv_test_pch)
  kv_test_compile_options(${target})
endfunction()

# Some test executables get -pthread (or its _REENTRANT) through their libraries' package flags; every one
# gets it, so that the shared header matches them all (glibc only reads _REENTRANT below the POSIX level that
# _GNU_SOURCE selects anyway).
function(kv_test_compile_options target)
  target_compile_options(${target} PRIVATE -pthread)
  if(KV_SANITIZE OR KV_TSAN)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# kv_add_tests(<library> [DIR <dir>] [LIBS <extra libs>...] [SPLIT_SUITES <suites>...])
# Every <dir>/tests/**/*_test.cpp goes into one GoogleTest executable <library>_tests; <dir>/tests/support/*.cpp
# is compiled once into the static library <library>_test_support, which that executable links and which the
# test programs and benchmarks of other folders link instead of compiling its sources again. CTest runs the executable once per test source, under the name <library>:<source> (source
# relative to tests/, without "_test.cpp"): a failure names its file, and the suites of a file share one
# process. The cases of a suite named in SPLIT_SUITES (suites whose cases mostly wait on peers) are run one per
# process instead, named <library>:<source>:<suite>.<case>, so that CTest can overlap their waits.
function(kv_add_tests library)
  if(NOT KV_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIR" "LIBS;SPLIT_SUITES" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${ARG_DIR}/tests/*_test.cpp)
  file(GLOB_RECURSE support CONFIGURE_DEPENDS ${ARG_DIR}/tests/support/*.cpp)
  if(tests)
    kv_add_test_executable(${library}_tests ${library} ${ARG_DIR} "${tests}" "${ARG_LIBS}"
                           "${ARG_SPLIT_SUITES}")
    if(support)
      kv_add_test_support(${library} ${ARG_DIR} "${support}" "${ARG_LIBS}")
      target_link_libraries(${library}_tests PRIVATE ${library}_test_support)
    endif()
  endif()
endfunction()

# The static library <library>_test_support of the helpers in <dir>/tests/support, compiled as the test
# executables' sources are (their flags, the sanitizers', their precompiled header), so that each helper is
# compiled once per build whatever links it. Its users see <dir>/tests.
function(kv_add_test_support library dir sources libs)
  set(target ${library}_test_support)
  add_library(${target} STATIC ${sources})
  if(KV_TEST_PROGRAMS AND NOT ${library}_tests IN_LIST KV_TEST_PROGRAMS)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  if(NOT KV_SANITIZE)
    target_compile_options(${target} PRIVATE -fPIE)
  endif()
  # The helpers see the folders and definitions their tests see, also those a folder adds later.
  target_include_directories(${target} PUBLIC ${dir}/tests
                             PRIVATE $<TARGET_PROPERTY:${library}_tests,INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${library}_tests,COMPILE_DEFINITIONS>)
  target_link_libraries(${target} PUBLIC ${library} GTest::gtest GTest::gmock ${libs})
  kv_test_build_settings(${target})
endfunction()

function(kv_add_test_executable exe library dir sources libs split_suites)
  add_executable(${exe} ${sources})
  if(KV_TEST_PROGRAMS AND NOT exe IN_LIST KV_TEST_PROGRAMS)
    set_target_properties(${exe} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_include_directories(${exe} PRIVATE ${dir}/tests ${dir}/src)
  target_compile_definitions(${exe} PRIVATE KV_TEST_DATA_DIR="${dir}/tests/data")
  target_link_libraries(${exe} PRIVATE ${library} GTest::gtest_main GTest::gmock ${libs})
  kv_test_build_settings(${exe})

  # Which source defines which suite, for the test names.
  set(suite_map "")
  foreach(source ${sources})
    if(NOT source MATCHES "_test\\.cpp$")
      continue()
    endif()
    file(RELATIVE_PATH rel ${dir}/tests ${source})
    string(REGEX REPLACE "_test\\.cpp$" "" rel "${rel}")
    file(STRINGS ${source} macros REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([ \t]*[A-Za-z_0-9]+")
    foreach(macro ${macros})
      string(REGEX REPLACE "^[ \t]*[A-Z_]+\\([ \t]*([A-Za-z_0-9]+).*$" "\\1" suite "${macro}")
      string(APPEND suite_map "${suite} ${rel}\n")
    endforeach()
  endforeach()
  set(map_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.txt)
  file(CONFIGURE OUTPUT ${map_file} CONTENT "${suite_map}")

  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_tests.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT "\
if(EXISTS \"$<TARGET_FILE:${exe}>\")
  if(NOT EXISTS \"${ctest_file}\" OR \"$<TARGET_FILE:${exe}>\" IS_NEWER_THAN \"${ctest_file}\"
     OR \"${map_file}\" IS_NEWER_THAN \"${ctest_file}\" OR \"${include_file}\" IS_NEWER_THAN \"${ctest_file}\")
    set(EXECUTABLE \"$<TARGET_FILE:${exe}>\")
    set(CTEST_FILE \"${ctest_file}\")
    set(NAME_PREFIX \"${library}\")
    set(SUITE_MAP \"${map_file}\")
    set(WORKING_DIRECTORY \"${CMAKE_CURRENT_BINARY_DIR}\")
    set(TIMEOUT 600)
    set(ENVIRONMENT \"KV_ASSERT_DIALOG=0\")
    set(ENVIRONMENT_MODIFICATION \"${KV_TEST_ENVIRONMENT_MODIFICATION}\")
    set(SPLIT_SUITES \"${split_suites}\")
    include(\"${KV_CMAKE_DIR}/KvTestSuites.cmake\")
  endif()
  include(\"${ctest_file}\")
else()
  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
