# Native build: the portable code under AddressSanitizer and
# UndefinedBehaviorSanitizer, its fuzz targets and its benchmarks.
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

file(GLOB KTS_NATIVE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/native/*_test.cpp)
add_executable(kts_native_tests ${KTS_NATIVE_TESTS})
target_include_directories(kts_native_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(kts_native_tests PRIVATE kts_app GTest::gtest_main)
target_compile_definitions(kts_native_tests PRIVATE
  KTS_SKIN_ZIP="${KTS_SKIN_ZIP}" KTS_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
  KTS_OPERATOR_SITE="${KTS_OPERATOR_SITE}" KTS_NET_SITE="${KTS_NET_SITE}")
add_dependencies(kts_native_tests kts_skin_zip)
add_test(NAME native_tests COMMAND kts_native_tests)
# How scripts/test.sh tells a failed assertion from a crash or a time-out.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME failed_tests_script
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/scripts/failed_tests_test.py)

# kts_fuzz_target(SOURCE CORPUS LIBRARY...): a fuzz target with a short run
# in the test suite, from its corpus folder; see README for long runs.
function(kts_fuzz_target src corpus_dir)
  get_filename_component(name ${src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" corpus ${name})
  add_executable(${name} ${src})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_test(NAME fuzz_${corpus}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
      $<TARGET_FILE:${name}> -max_total_time=20 -timeout=5 -rss_limit_mb=1024
      -print_final_stats=0 -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz-${corpus}-
      ${CMAKE_BINARY_DIR}/fuzz-corpus/${corpus} ${corpus_dir})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus/${corpus})
endfunction()

file(GLOB KTS_FUZZERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(src ${KTS_FUZZERS})
  get_filename_component(name ${src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" corpus ${name})
  kts_fuzz_target(${src} ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${corpus} kts_app)
endforeach()

# Benchmarks: built on the layers' optimised variant, without sanitizers,
# so that the figures mean something.
file(GLOB KTS_BENCHMARKS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/bench/*_bench.cpp)
foreach(src ${KTS_BENCHMARKS})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -O2)
  target_link_libraries(${name} PRIVATE kts_app_fast benchmark::benchmark pugixml)
  target_compile_definitions(${name} PRIVATE KTS_SKIN_ZIP="${KTS_SKIN_ZIP}"
    KTS_OPERATOR_SITE="${KTS_OPERATOR_SITE}" KTS_NET_SITE="${KTS_NET_SITE}")
  add_dependencies(${name} kts_skin_zip)
endforeach()
