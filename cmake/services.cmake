# The services over libcurl that need no Windows (HTTP transfer, the update
# logic, statistics, identity), built by both builds, and their wiring.
if(WIN32)
  # The static libcurl that scripts/build-curl-mingw.sh builds into
  # KTS_CACHE/curl-mingw-VERSION-RECIPE, RECIPE being the start of that
  # script's SHA-256; the newest complete one of this recipe is used.
  if(DEFINED ENV{KTS_CACHE})
    set(KTS_CACHE_DIR $ENV{KTS_CACHE})
  else()
    set(KTS_CACHE_DIR /var/cache/kts)
  endif()
  set(KTS_CURL_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/build-curl-mingw.sh)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KTS_CURL_SCRIPT})
  file(SHA256 ${KTS_CURL_SCRIPT} KTS_CURL_RECIPE)
  string(SUBSTRING ${KTS_CURL_RECIPE} 0 12 KTS_CURL_RECIPE)
  file(GLOB KTS_CURL_MARKERS ${KTS_CACHE_DIR}/curl-mingw-*-${KTS_CURL_RECIPE}/.complete)
  if(NOT KTS_CURL_MARKERS)
    message(FATAL_ERROR "No libcurl for MinGW of recipe ${KTS_CURL_RECIPE} in ${KTS_CACHE_DIR}: "
      "run scripts/setup.sh first")
  endif()
  list(SORT KTS_CURL_MARKERS COMPARE NATURAL ORDER DESCENDING)
  list(GET KTS_CURL_MARKERS 0 KTS_CURL_MARKER)
  get_filename_component(KTS_CURL_PREFIX ${KTS_CURL_MARKER} DIRECTORY)
  # Found anew at each configure: a cached CURL_DIR would keep an older folder.
  unset(CURL_DIR CACHE)
  find_package(CURL CONFIG REQUIRED PATHS ${KTS_CURL_PREFIX} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  set(KTS_FILE_IO services/file_io_win.cpp)
else()
  find_package(CURL REQUIRED)
  set(KTS_FILE_IO services/file_io_posix.cpp)
endif()
find_package(Threads REQUIRED)

set(KTS_SERVICES_SOURCES
  services/http.cpp
  services/identity.cpp
  services/md5.cpp
  services/statistics.cpp
  services/update.cpp
  ${KTS_FILE_IO}
)
list(TRANSFORM KTS_SERVICES_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)

function(kts_services_library name portable)
  add_library(${name} STATIC ${KTS_SERVICES_SOURCES})
  target_compile_options(${name} PRIVATE ${KTS_WARNINGS} ${ARGN})
  target_link_libraries(${name} PUBLIC ${portable} CURL::libcurl Threads::Threads)
endfunction()

set(KTS_OPERATOR_SITE ${CMAKE_SOURCE_DIR}/tools/operator_site.py)

if(WIN32)
  kts_services_library(kts_services kts_portable)
  target_sources(kts_win PRIVATE
    ${CMAKE_SOURCE_DIR}/services/identity_win.cpp
    ${CMAKE_SOURCE_DIR}/services/update_win.cpp)
  target_link_libraries(kts_win PUBLIC kts_services netapi32)
  # A stand-in installer for the tests: records its command line.
  add_executable(kts_test_installer tests/windows/test_installer.cpp)
  target_compile_options(kts_test_installer PRIVATE ${KTS_WARNINGS})
  target_link_options(kts_test_installer PRIVATE -municode ${KTS_STATIC_RUNTIME})
  add_dependencies(kts_win_tests kts_test_installer)
  set_property(TEST windows_tests journey_tests APPEND PROPERTY ENVIRONMENT
    "KTS_TEST_INSTALLER=Z:$<TARGET_FILE:kts_test_installer>")
else()
  kts_services_library(kts_services kts_portable)
  target_link_libraries(kts_native_tests PRIVATE kts_services)
  target_compile_definitions(kts_native_tests PRIVATE KTS_OPERATOR_SITE="${KTS_OPERATOR_SITE}")
  foreach(src ${KTS_FUZZERS})
    get_filename_component(name ${src} NAME_WE)
    target_link_libraries(${name} PRIVATE kts_services)
  endforeach()
  # The benchmarks: optimised, without sanitizers.
  kts_services_library(kts_services_fast kts_portable_fast -O2)
  foreach(src ${KTS_BENCHMARKS})
    get_filename_component(name ${src} NAME_WE)
    target_link_libraries(${name} PRIVATE kts_services_fast)
    target_compile_definitions(${name} PRIVATE KTS_OPERATOR_SITE="${KTS_OPERATOR_SITE}")
  endforeach()
endif()
