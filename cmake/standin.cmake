# The stand-in browser control of the test and demo Wine prefix (never part
# of kts.exe) and its own tests, apart from the product's.
set(KTS_STANDIN_DIR ${CMAKE_SOURCE_DIR}/tools/browser_standin)

# Its page reader (layout, hit-testing, addresses) needs no Windows; the
# product's journey tests read the local site's pages with it too.
add_library(kts_standin_page STATIC ${KTS_STANDIN_DIR}/html_page.cpp)
target_include_directories(kts_standin_page PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(kts_standin_page PRIVATE ${KTS_WARNINGS})
target_link_libraries(kts_standin_page PUBLIC kts_base)

if(NOT WIN32)
  add_executable(standin_native_tests ${KTS_STANDIN_DIR}/tests/html_page_test.cpp)
  target_link_libraries(standin_native_tests PRIVATE kts_standin_page GTest::gtest_main)
  add_test(NAME standin_native_tests COMMAND standin_native_tests)
  kts_fuzz_target(${KTS_STANDIN_DIR}/tests/html_page_fuzz.cpp ${KTS_STANDIN_DIR}/tests/corpus/html_page
    kts_standin_page)
  return()
endif()

# The control, registered in the prefix by scripts/lib/register-standin.sh. Its
# interface base classes are generated from MinGW-w64's own headers.
set(KTS_MINGW_INCLUDE /usr/share/mingw-w64/include)
set(KTS_STANDIN_STUBS ${CMAKE_BINARY_DIR}/generated/standin_stubs.h)
add_custom_command(OUTPUT ${KTS_STANDIN_STUBS}
  COMMAND ${Python3_EXECUTABLE} ${KTS_STANDIN_DIR}/make_stubs.py ${KTS_STANDIN_STUBS}
    ${KTS_MINGW_INCLUDE}/exdisp.h ${KTS_MINGW_INCLUDE}/mshtml.h ${KTS_MINGW_INCLUDE}/oleidl.h
    ${KTS_MINGW_INCLUDE}/ocidl.h ${KTS_MINGW_INCLUDE}/objidl.h --
    IWebBrowser2 IHTMLDocument2 IHTMLElement IHTMLElement2 IHTMLAnchorElement IHTMLAreaElement
    IHTMLElementCollection IHTMLWindow2 IHTMLRect IOleObject IOleInPlaceObject IOleInPlaceActiveObject
    IPersistStreamInit IConnectionPointContainer IConnectionPoint
  DEPENDS ${KTS_STANDIN_DIR}/make_stubs.py VERBATIM)
add_library(browser_standin SHARED
  ${KTS_STANDIN_DIR}/browser_standin.cpp
  ${KTS_STANDIN_DIR}/browser.cpp
  ${KTS_STANDIN_DIR}/navigation.cpp
  ${KTS_STANDIN_DIR}/embedding.cpp
  ${KTS_STANDIN_DIR}/view.cpp
  ${KTS_STANDIN_DIR}/fetch.cpp
  ${KTS_STANDIN_DIR}/document.cpp
  ${KTS_STANDIN_DIR}/browser_standin.def
  ${KTS_STANDIN_STUBS})
set_target_properties(browser_standin PROPERTIES PREFIX "")
target_compile_options(browser_standin PRIVATE ${KTS_WARNINGS})
target_link_options(browser_standin PRIVATE -Wl,--enable-stdcall-fixup -s ${KTS_STATIC_RUNTIME})
target_link_libraries(browser_standin PRIVATE kts_standin_page CURL::libcurl ole32 oleaut32 uuid user32
  gdi32 advapi32)

# Its tests under Wine, with the Windows tests' support.
add_executable(standin_win_tests ${KTS_STANDIN_DIR}/tests/standin_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/windows/test_main.cpp ${CMAKE_SOURCE_DIR}/tests/windows/test_support.cpp
  ${CMAKE_SOURCE_DIR}/tests/windows/page_server.cpp)
target_compile_options(standin_win_tests PRIVATE ${KTS_WARNINGS})
target_link_options(standin_win_tests PRIVATE -municode ${KTS_STATIC_RUNTIME})
target_link_libraries(standin_win_tests PRIVATE kts_standin_page kts_ui gtest ws2_32 shlwapi)
add_dependencies(standin_win_tests browser_standin)
add_test(NAME standin_tests COMMAND standin_win_tests)
set_tests_properties(standin_tests PROPERTIES TIMEOUT 600)
