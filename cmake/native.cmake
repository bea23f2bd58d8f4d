# Native build: the portable code under AddressSanitizer and
# UndefinedBehaviorSanitizer, its fuzz targets and its benchmarks.
find_package(ZLIB REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(PkgConfig REQUIRED)

set(KTS_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

kts_portable_library(kts_portable ${CMAKE_SOURCE_DIR}/ui/platform_posix.cpp)
target_compile_options(kts_portable PUBLIC ${KTS_SANITIZE} -fsanitize=fuzzer-no-link)
target_link_options(kts_portable PUBLIC ${KTS_SANITIZE})
target_include_directories(kts_portable SYSTEM PUBLIC /usr/include/stb)
target_link_libraries(kts_portable PUBLIC ZLIB::ZLIB)

# The stand-in browser control's page reader, tested here; the control itself
# is a Windows test-and-demo DLL, never part of kts.exe.
add_library(kts_standin_page STATIC ${CMAKE_SOURCE_DIR}/tools/browser_standin/html_page.cpp)
target_compile_options(kts_standin_page PRIVATE ${KTS_WARNINGS})
target_link_libraries(kts_standin_page PUBLIC kts_portable)

file(GLOB KTS_NATIVE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/native/*_test.cpp)
add_executable(kts_native_tests ${KTS_NATIVE_TESTS})
target_link_libraries(kts_native_tests PRIVATE kts_portable kts_standin_page GTest::gtest_main)
target_compile_definitions(kts_native_tests PRIVATE
  KTS_SKIN_ZIP="${KTS_SKIN_ZIP}" KTS_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
add_dependencies(kts_native_tests kts_skin_zip)
add_test(NAME native_tests COMMAND kts_native_tests)

# Fuzz targets: each gets a short run in the test suite; see README for long runs.
file(GLOB KTS_FUZZERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(src ${KTS_FUZZERS})
  get_filename_component(name ${src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" corpus ${name})
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE kts_portable kts_standin_page)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_test(NAME fuzz_${corpus}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
      $<TARGET_FILE:${name}> -max_total_time=20 -timeout=5 -rss_limit_mb=1024
      -print_final_stats=0 -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz-${corpus}-
      ${CMAKE_BINARY_DIR}/fuzz-corpus/${corpus} ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${corpus})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus/${corpus})
endforeach()

# Benchmarks: built without sanitizers so that the figures mean something.
kts_portable_library(kts_portable_fast ${CMAKE_SOURCE_DIR}/ui/platform_posix.cpp)
target_compile_options(kts_portable_fast PRIVATE -O2)
target_include_directories(kts_portable_fast SYSTEM PUBLIC /usr/include/stb)
target_link_libraries(kts_portable_fast PUBLIC ZLIB::ZLIB)
file(GLOB KTS_BENCHMARKS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/bench/*_bench.cpp)
foreach(src ${KTS_BENCHMARKS})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_compile_options(${name} PRIVATE -O2)
  target_link_libraries(${name} PRIVATE kts_portable_fast benchmark::benchmark pugixml)
  target_compile_definitions(${name} PRIVATE KTS_SKIN_ZIP="${KTS_SKIN_ZIP}")
  add_dependencies(${name} kts_skin_zip)
endforeach()
