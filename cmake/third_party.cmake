# What the program builds on besides the C++ library and Win32: zlib, the
# stb image decoder (headers only) and libcurl.
find_package(Threads REQUIRED)

add_library(kts_stb INTERFACE)
target_include_directories(kts_stb SYSTEM INTERFACE /usr/include/stb)

if(WIN32)
  set(KTS_ZLIB /usr/i686-w64-mingw32/lib/libz.a)
  # The static libcurl that scripts/build-curl-mingw.sh builds into
  # KTS_CACHE/curl-mingw-VERSION; the newest complete one is used.
  if(DEFINED ENV{KTS_CACHE})
    set(KTS_CACHE_DIR $ENV{KTS_CACHE})
  else()
    set(KTS_CACHE_DIR /var/cache/kts)
  endif()
  file(GLOB KTS_CURL_MARKERS ${KTS_CACHE_DIR}/curl-mingw-*/.complete)
  if(NOT KTS_CURL_MARKERS)
    message(FATAL_ERROR "No libcurl for MinGW in ${KTS_CACHE_DIR}: run scripts/setup.sh first")
  endif()
  list(SORT KTS_CURL_MARKERS COMPARE NATURAL ORDER DESCENDING)
  list(GET KTS_CURL_MARKERS 0 KTS_CURL_MARKER)
  get_filename_component(KTS_CURL_PREFIX ${KTS_CURL_MARKER} DIRECTORY)
  find_package(CURL CONFIG REQUIRED PATHS ${KTS_CURL_PREFIX} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
else()
  find_package(ZLIB REQUIRED)
  set(KTS_ZLIB ZLIB::ZLIB)
  find_package(CURL REQUIRED)
endif()
