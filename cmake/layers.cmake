# The program's folders are layers, one static library each, linked only
# downwards. A layer sees the headers of its own folder and of the layers it
# links, and no others: its include path holds a tree with its folder alone,
# so that an include of a folder above (or beside) it is a build error.
#
# Each layer lists its sources that need no Windows (built by both builds),
# those that need Windows, and those that stand in for them natively.
# Natively every layer is built twice: under the sanitizers for the tests and
# fuzz targets, and optimised without them (suffix _fast) for the benchmarks.
set(KTS_LAYER_VARIANTS default)
if(NOT WIN32)
  list(APPEND KTS_LAYER_VARIANTS fast)
  set(KTS_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  set(KTS_VARIANT_COMPILE ${KTS_SANITIZE} -fsanitize=fuzzer-no-link)
  set(KTS_VARIANT_LINK ${KTS_SANITIZE})
  set(KTS_VARIANT_COMPILE_fast -O2)
  set(KTS_VARIANT_LINK_fast "")
endif()

# kts_layer(FOLDER [DEPENDS layer...] [PORTABLE src...] [WINDOWS src...]
#           [POSIX src...] [LIBS lib...] [WINDOWS_LIBS lib...] [POSIX_LIBS lib...])
function(kts_layer folder)
  cmake_parse_arguments(L "" "" "DEPENDS;PORTABLE;WINDOWS;POSIX;LIBS;WINDOWS_LIBS;POSIX_LIBS" ${ARGN})
  set(sources ${L_PORTABLE})
  set(libs ${L_LIBS})
  if(WIN32)
    list(APPEND sources ${L_WINDOWS})
    list(APPEND libs ${L_WINDOWS_LIBS})
  else()
    list(APPEND sources ${L_POSIX})
    list(APPEND libs ${L_POSIX_LIBS})
  endif()
  list(TRANSFORM sources PREPEND ${CMAKE_SOURCE_DIR}/${folder}/)

  set(tree ${CMAKE_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${tree})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${tree}/${folder} SYMBOLIC)

  foreach(variant_name IN LISTS KTS_LAYER_VARIANTS)
    set(variant "")
    if(NOT variant_name STREQUAL "default")
      set(variant _${variant_name})
    endif()
    set(name kts_${folder}${variant})
    # A layer with nothing to build here (the child natively) still passes on
    # its include path and the layers below it.
    if(sources)
      add_library(${name} STATIC ${sources})
      target_compile_options(${name} PRIVATE ${KTS_WARNINGS})
      set(scope PUBLIC)
    else()
      add_library(${name} INTERFACE)
      set(scope INTERFACE)
    endif()
    target_include_directories(${name} ${scope} ${tree})
    set(deps ${L_DEPENDS})
    list(TRANSFORM deps PREPEND kts_)
    list(TRANSFORM deps APPEND "${variant}")
    target_link_libraries(${name} ${scope} ${deps} ${libs})
    if(folder STREQUAL "base")
      # What every layer is built with: the generated hosts header and the
      # variant's compiler and linker options.
      target_include_directories(${name} PUBLIC ${CMAKE_BINARY_DIR}/generated)
      target_compile_options(${name} PUBLIC ${KTS_VARIANT_COMPILE${variant}})
      target_link_options(${name} PUBLIC ${KTS_VARIANT_LINK${variant}})
    endif()
  endforeach()
endfunction()

kts_layer(base
  PORTABLE cpu.cpp text.cpp
  WINDOWS known_folders.cpp lazy_import.cpp module.cpp resources.cpp
  WINDOWS_LIBS ole32 oleaut32 shell32 uuid)

# The bound-at-first-call pointers of every system function outside the
# first paint's DLLs (base/system_imports_win.cpp). They are objects of the
# programs themselves, not members of a library, so that they are there
# before any library or import library is searched.
if(WIN32)
  add_library(kts_system_imports OBJECT base/system_imports_win.cpp)
  # Nothing throws through a bound call: without unwind tables of their own
  # the calls cost a few bytes each.
  target_compile_options(kts_system_imports PRIVATE ${KTS_WARNINGS} -fno-exceptions
    -fno-asynchronous-unwind-tables)
  target_link_libraries(kts_system_imports PUBLIC kts_base)
endif()

kts_layer(ui DEPENDS base
  PORTABLE attributes.cpp button.cpp container.cpp control.cpp dialog_builder.cpp image.cpp
    image_description.cpp inflate.cpp markup.cpp png_reader.cpp premultiply.cpp render.cpp
    skin_resources.cpp skin_state.cpp zip_archive.cpp
  WINDOWS dib_surface.cpp module.cpp paint_manager.cpp platform_win.cpp text_painter_win.cpp
    window_impl_base.cpp window_wnd.cpp
  POSIX platform_posix.cpp
  LIBS ${KTS_ZLIB} kts_stb
  WINDOWS_LIBS user32 gdi32 msimg32 comctl32)

kts_layer(ipc DEPENDS base
  PORTABLE child_switches.cpp payload.cpp
  WINDOWS child_launch.cpp endpoints.cpp interface_handoff.cpp page_command.cpp senders.cpp
  WINDOWS_LIBS user32)

kts_layer(services DEPENDS base
  PORTABLE cache_entries.cpp file_io.cpp handover_log.cpp http_download.cpp http_headers.cpp
    http_request.cpp identity.cpp md5.cpp pe_version.cpp plugin_rules.cpp proxy.cpp publisher_keys.cpp
    statistics.cpp update.cpp work_queue.cpp
  WINDOWS browser_open.cpp cache.cpp file_io_win.cpp identity_win.cpp plugin.cpp proxy_win.cpp
    signature_win.cpp tls_check_win.cpp update_win.cpp
  POSIX file_io_posix.cpp identity_posix.cpp proxy_posix.cpp tls_check_posix.cpp
  LIBS CURL::libcurl Threads::Threads
  WINDOWS_LIBS shell32 shlwapi advapi32 netapi32 user32)

kts_layer(browser DEPENDS ipc services ui
  PORTABLE navigation_policy.cpp server_page.cpp
  WINDOWS ax_host.cpp event_sink.cpp hit_test.cpp page_policy.cpp script_errors.cpp
    web_browser.cpp web_page.cpp
  WINDOWS_LIBS user32 gdi32 shlwapi)

kts_layer(child DEPENDS browser ipc
  WINDOWS child_process.cpp ipc_window.cpp page_thread.cpp
  WINDOWS_LIBS user32)

kts_layer(app DEPENDS child browser ipc services ui base
  PORTABLE command_line.cpp drag_setting.cpp operator_urls.cpp update_request.cpp
  WINDOWS app_window.cpp client.cpp crash_handler.cpp game_wnd.cpp login_wnd.cpp
    pending_update.cpp startup.cpp
  WINDOWS_LIBS dbghelp shell32 user32)

# The Windows build is optimised for size, but for the loops that decode the
# skin's images and compose the frame before the launcher first shows, which
# are built for speed.
if(WIN32)
  set_source_files_properties(ui/inflate.cpp ui/png_reader.cpp ui/premultiply.cpp ui/render.cpp
    PROPERTIES COMPILE_OPTIONS -O2)
endif()
