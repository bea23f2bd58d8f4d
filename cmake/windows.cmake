# Windows build: kts.exe and the Windows tests, run under Wine by CTest.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh)
set(KTS_MINGW_ZLIB /usr/i686-w64-mingw32/lib/libz.a)
# A static runtime: no MinGW DLL ships beside kts.exe.
set(KTS_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

kts_portable_library(kts_portable ${CMAKE_SOURCE_DIR}/ui/platform_win.cpp)
target_include_directories(kts_portable SYSTEM PUBLIC /usr/include/stb)
target_link_libraries(kts_portable PUBLIC ${KTS_MINGW_ZLIB})

# The Windows side of the program, shared by kts.exe and the tests.
add_library(kts_win STATIC
  base/known_folders.cpp
  base/module.cpp
  base/resources.cpp
  app/app_window.cpp
  app/game_wnd.cpp
  app/login_wnd.cpp
  app/startup.cpp
  ipc/child_launch.cpp
  child/child_process.cpp
  child/ipc_window.cpp
  ui/dib_surface.cpp
  ui/module.cpp
  ui/paint_manager.cpp
  ui/text_painter_win.cpp
  ui/window_impl_base.cpp
  ui/window_wnd.cpp
)
target_sources(kts_win PRIVATE
  app/crash_handler.cpp
  browser/ax_host.cpp
  browser/page_policy.cpp
  browser/script_errors.cpp
  browser/web_browser.cpp
  ipc/interface_handoff.cpp
  ipc/page_command.cpp
  child/page_thread.cpp
  services/browser_open.cpp
  services/cache.cpp
  services/plugin.cpp
)
target_compile_options(kts_win PRIVATE ${KTS_WARNINGS})
target_link_libraries(kts_win PUBLIC kts_portable user32 gdi32 msimg32 shell32 ole32 comctl32)
target_link_libraries(kts_win PUBLIC wininet dbghelp shlwapi advapi32)
target_link_libraries(kts_win PUBLIC oleaut32 uuid)

# The game plug-in control, carried in kts.exe as resource ZIPRES 115. Its
# type library is built by widl and kept in the DLL as resource TYPELIB 1.
find_program(KTS_WIDL NAMES i686-w64-mingw32-widl widl REQUIRED)
set(KTS_PLUGIN_IDL ${CMAKE_SOURCE_DIR}/plugin/vexelgame.idl)
set(KTS_PLUGIN_GEN ${CMAKE_BINARY_DIR}/generated)
set(KTS_PLUGIN_DLL ${CMAKE_BINARY_DIR}/plugin/vexelgame.ocx)
set(KTS_WIDL_FLAGS --win32 -I /usr/include/wine/wine/windows -L /usr/lib/i386-linux-gnu/wine/i386-windows)
add_custom_command(OUTPUT ${KTS_PLUGIN_GEN}/vexelgame.tlb ${KTS_PLUGIN_GEN}/vexelgame.h
  COMMAND ${KTS_WIDL} ${KTS_WIDL_FLAGS} -t -o ${KTS_PLUGIN_GEN}/vexelgame.tlb ${KTS_PLUGIN_IDL}
  COMMAND ${KTS_WIDL} ${KTS_WIDL_FLAGS} -h -o ${KTS_PLUGIN_GEN}/vexelgame.h ${KTS_PLUGIN_IDL}
  DEPENDS ${KTS_PLUGIN_IDL} VERBATIM)
add_custom_target(kts_plugin_idl DEPENDS ${KTS_PLUGIN_GEN}/vexelgame.tlb ${KTS_PLUGIN_GEN}/vexelgame.h)
add_library(vexelgame SHARED plugin/vexelgame.cpp plugin/vexelgame.def plugin/vexelgame.rc)
add_dependencies(vexelgame kts_plugin_idl)
set_source_files_properties(plugin/vexelgame.rc PROPERTIES
  OBJECT_DEPENDS ${KTS_PLUGIN_GEN}/vexelgame.tlb)
set_target_properties(vexelgame PROPERTIES PREFIX "" SUFFIX ".ocx"
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugin)
target_include_directories(vexelgame PRIVATE ${CMAKE_SOURCE_DIR} ${KTS_PLUGIN_GEN})
# No C++ runtime inside: nothing in the control throws or asks for types.
target_compile_options(vexelgame PRIVATE ${KTS_WARNINGS} -fno-exceptions -fno-rtti)
target_link_options(vexelgame PRIVATE -Wl,--enable-stdcall-fixup -s ${KTS_STATIC_RUNTIME})
target_link_libraries(vexelgame PRIVATE ole32 oleaut32 shlwapi advapi32 uuid)

# The stand-in browser control of the test and demo Wine prefix (never
# inside kts.exe), registered there by scripts/register-standin.sh. Its
# interface base classes are generated from MinGW-w64's own headers.
set(KTS_MINGW_INCLUDE /usr/share/mingw-w64/include)
set(KTS_STANDIN_STUBS ${CMAKE_BINARY_DIR}/generated/standin_stubs.h)
add_custom_command(OUTPUT ${KTS_STANDIN_STUBS}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/browser_standin/make_stubs.py ${KTS_STANDIN_STUBS}
    ${KTS_MINGW_INCLUDE}/exdisp.h ${KTS_MINGW_INCLUDE}/mshtml.h ${KTS_MINGW_INCLUDE}/oleidl.h
    ${KTS_MINGW_INCLUDE}/ocidl.h ${KTS_MINGW_INCLUDE}/objidl.h --
    IWebBrowser2 IHTMLDocument2 IHTMLElement IHTMLElement2 IHTMLAnchorElement IHTMLAreaElement
    IHTMLElementCollection IHTMLWindow2 IHTMLRect IOleObject IOleInPlaceObject IOleInPlaceActiveObject
    IPersistStreamInit IConnectionPointContainer IConnectionPoint
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/browser_standin/make_stubs.py VERBATIM)
add_library(browser_standin SHARED
  tools/browser_standin/browser_standin.cpp
  tools/browser_standin/document.cpp
  tools/browser_standin/html_page.cpp
  tools/browser_standin/browser_standin.def
  ${KTS_STANDIN_STUBS})
set_target_properties(browser_standin PROPERTIES PREFIX "")
target_include_directories(browser_standin PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_compile_options(browser_standin PRIVATE ${KTS_WARNINGS})
target_link_options(browser_standin PRIVATE -Wl,--enable-stdcall-fixup -s ${KTS_STATIC_RUNTIME})
target_link_libraries(browser_standin PRIVATE kts_portable CURL::libcurl ole32 oleaut32 uuid user32 gdi32 advapi32)

configure_file(app/kts.rc.in ${CMAKE_BINARY_DIR}/generated/kts.rc @ONLY)
add_executable(kts WIN32 app/main.cpp ${CMAKE_BINARY_DIR}/generated/kts.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/kts.rc PROPERTIES
  OBJECT_DEPENDS "${KTS_SKIN_ZIP};${KTS_APP_ICON};${CMAKE_SOURCE_DIR}/app/kts.manifest;${KTS_PLUGIN_DLL}")
target_include_directories(kts PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(kts kts_skin_zip vexelgame)
target_compile_options(kts PRIVATE ${KTS_WARNINGS})
# Sections that nothing calls are dropped; the map is read by scripts/size.sh.
target_link_options(kts PRIVATE -municode -s -Wl,--gc-sections -Wl,-Map=${CMAKE_BINARY_DIR}/kts.map
  ${KTS_STATIC_RUNTIME})
target_link_libraries(kts PRIVATE kts_win)

# GoogleTest cross-built from Debian's source package.
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

file(GLOB KTS_WINDOWS_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows/*_test.cpp)
# The tests carry the same resources as kts.exe, so that the real windows
# can be built in the test process.
add_executable(kts_win_tests ${KTS_WINDOWS_TESTS} tests/windows/test_main.cpp tests/windows/test_support.cpp
  tests/windows/client_support.cpp
  tests/windows/page_server.cpp
  tools/browser_standin/html_page.cpp
  tests/windows/screenshot_modes.cpp
  tests/windows/soak_modes.cpp
  ${CMAKE_BINARY_DIR}/generated/kts.rc)
target_include_directories(kts_win_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(kts_win_tests PRIVATE ${KTS_WARNINGS})
target_link_options(kts_win_tests PRIVATE -municode ${KTS_STATIC_RUNTIME})
target_link_libraries(kts_win_tests PRIVATE kts_win gtest)
target_compile_definitions(kts_win_tests PRIVATE KTS_SKIN_ZIP="${KTS_SKIN_ZIP}")
add_dependencies(kts_win_tests kts kts_skin_zip vexelgame)
add_dependencies(kts_win_tests browser_standin)
# The journeys through the pages need the local operator site on the
# operator's port; the other tests serve that port themselves.
set(KTS_SITE_TESTS "Journey.*:UpdateFaults.*")
add_test(NAME windows_tests COMMAND kts_win_tests --gtest_filter=-${KTS_SITE_TESTS})
add_test(NAME journey_tests
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-site.sh $<TARGET_FILE:kts_test_installer>
    ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh $<TARGET_FILE:kts_win_tests> --gtest_filter=${KTS_SITE_TESTS})
set_tests_properties(windows_tests journey_tests PROPERTIES
  ENVIRONMENT "KTS_EXE=Z:$<TARGET_FILE:kts>" TIMEOUT 900 RESOURCE_LOCK operator_port)
