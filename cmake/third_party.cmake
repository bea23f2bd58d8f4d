# What the program builds on besides the C++ library and Win32: zlib, the
# stb image decoder (headers only) and libcurl.
find_package(Threads REQUIRED)

add_library(kts_stb INTERFACE)
target_include_directories(kts_stb SYSTEM INTERFACE /usr/include/stb)

if(WIN32)
  set(KTS_ZLIB /usr/i686-w64-mingw32/lib/libz.a)
  # The static libcurl that scripts/lib/build-curl-mingw.sh builds into
  # KTS_CACHE/curl-mingw-VERSION-RECIPE, RECIPE being the start of that
  # script's SHA-256; the newest complete one of this recipe is used.
  if(DEFINED ENV{KTS_CACHE})
    set(KTS_CACHE_DIR $ENV{KTS_CACHE})
  else()
    set(KTS_CACHE_DIR /var/cache/kts)
  endif()
  set(KTS_CURL_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/lib/build-curl-mingw.sh)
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
else()
  find_package(ZLIB REQUIRED)
  set(KTS_ZLIB ZLIB::ZLIB)
  find_package(CURL REQUIRED)
endif()
