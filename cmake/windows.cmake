# Windows build: kts.exe and the Windows tests, run under Wine by CTest.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/lib/wine-run.sh)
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

find_program(KTS_OPENSSL openssl REQUIRED)
# The publisher's key list of a signed release, from the certificates given
# (the signing one first): OUT, made by cmake/publisher_keys.cmake.
function(kts_publisher_keys out)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOPENSSL=${KTS_OPENSSL} "-DCERTS=${ARGN}" -DOUT=${out}
      -P ${CMAKE_SOURCE_DIR}/cmake/publisher_keys.cmake
    DEPENDS ${ARGN} ${CMAKE_SOURCE_DIR}/cmake/publisher_keys.cmake VERBATIM)
endfunction()

# kts.exe's resources, with the project's version (MAJOR.MINOR.PATCH.0) in
# its VERSIONINFO and, for a signed release, the publisher's key list
# KEYS: generated/KTS_RC_NAME.rc.
function(kts_configure_rc name version)
  cmake_parse_arguments(RC "" "KEYS" "" ${ARGN})
  set(KTS_RC_VERSION "${version}.0")
  string(REPLACE "." "," KTS_RC_VERSION_COMMAS "${KTS_RC_VERSION}")
  set(KTS_PUBLISHER_KEYS_LINE "")
  set(depends "${KTS_SKIN_ZIP};${KTS_APP_ICON};${CMAKE_SOURCE_DIR}/app/kts.manifest;${KTS_PLUGIN_DLL}")
  if(RC_KEYS)
    set(KTS_PUBLISHER_KEYS_LINE "PUBLISHER_KEYS_RESOURCE_ID RCDATA \"${RC_KEYS}\"")
    list(APPEND depends ${RC_KEYS})
  endif()
  configure_file(app/kts.rc.in ${CMAKE_BINARY_DIR}/generated/${name}.rc @ONLY)
  set_source_files_properties(${CMAKE_BINARY_DIR}/generated/${name}.rc PROPERTIES
    OBJECT_DEPENDS "${depends}")
endfunction()
# kts.exe from its resources, linked in FOLDER (the build folder when empty).
function(kts_add_client target rc folder)
  add_executable(${target} WIN32 app/main.cpp ${CMAKE_BINARY_DIR}/generated/${rc}.rc)
  add_dependencies(${target} kts_skin_zip vexelgame)
  target_compile_options(${target} PRIVATE ${KTS_WARNINGS})
  set(output ${CMAKE_BINARY_DIR})
  if(folder)
    set(output ${CMAKE_BINARY_DIR}/${folder})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME kts RUNTIME_OUTPUT_DIRECTORY ${output})
  endif()
  # Sections that nothing calls are dropped; the map is read by scripts/size.sh.
  target_link_options(${target} PRIVATE -municode -s -Wl,--gc-sections -Wl,-Map=${output}/kts.map
    ${KTS_STATIC_RUNTIME})
  target_link_libraries(${target} PRIVATE kts_system_imports kts_app)
endfunction()
# Authenticode signing of release builds: a PEM certificate (chain) and key,
# an optional file with the key's password and an optional RFC 3161
# time-stamp server. A signed release carries the certificate's public key,
# and that of the next certificate when one is given, and runs only update
# packages signed with one of them.
set(KTS_SIGN_CERT "" CACHE FILEPATH "Code-signing certificate (PEM) for kts.exe")
set(KTS_SIGN_KEY "" CACHE FILEPATH "Private key (PEM) of the code-signing certificate")
set(KTS_SIGN_NEXT_CERT "" CACHE FILEPATH "The publisher's next code-signing certificate (PEM)")
set(KTS_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the key's password, if it has one")
set(KTS_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server for the signature")
set(KTS_RELEASE_KEYS "")
if(KTS_SIGN_NEXT_CERT AND NOT KTS_SIGN_CERT)
  message(FATAL_ERROR "KTS_SIGN_NEXT_CERT needs KTS_SIGN_CERT")
endif()
if(KTS_SIGN_CERT)
  set(KTS_RELEASE_KEYS KEYS ${CMAKE_BINARY_DIR}/generated/publisher-keys.der)
  kts_publisher_keys(${CMAKE_BINARY_DIR}/generated/publisher-keys.der ${KTS_SIGN_CERT}
    ${KTS_SIGN_NEXT_CERT})
endif()
kts_configure_rc(kts ${PROJECT_VERSION} ${KTS_RELEASE_KEYS})
kts_add_client(kts kts "")
find_program(KTS_OSSLSIGNCODE osslsigncode)
add_custom_command(TARGET kts POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:kts> -DCERT=${KTS_SIGN_CERT} -DKEY=${KTS_SIGN_KEY}
    -DPASS_FILE=${KTS_SIGN_PASSWORD_FILE} -DTIMESTAMP_URL=${KTS_SIGN_TIMESTAMP_URL}
    -DSIGNER=${KTS_OSSLSIGNCODE} -P ${CMAKE_SOURCE_DIR}/cmake/sign.cmake
  VERBATIM)

# The installer, kts-setup-VERSION.exe, around kts.exe: NSIS's makensis
# builds installer/kts.nsi, signed as kts.exe is. Its application id is the
# one the client's update passes in /appid=.
find_program(KTS_MAKENSIS makensis REQUIRED)
file(STRINGS ${CMAKE_SOURCE_DIR}/services/update.h KTS_APPID_LINE REGEX "kUpdateAppId\\[\\] = ")
string(REGEX MATCH "{[0-9A-F-]+}" KTS_UPDATE_APP_ID "${KTS_APPID_LINE}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/services/update.h)
# Its pictures, drawn from the launcher's artwork; its icon is kts.exe's.
set(KTS_INSTALLER_ART ${CMAKE_BINARY_DIR}/installer-art)
add_custom_command(OUTPUT ${KTS_INSTALLER_ART}/welcome.bmp ${KTS_INSTALLER_ART}/header.bmp
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/installer_art.py ${KTS_INSTALLER_ART}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/installer_art.py ${CMAKE_SOURCE_DIR}/tools/skin_art.py
  COMMENT "Drawing the installer's pictures")
add_custom_target(kts_installer_art
  DEPENDS ${KTS_INSTALLER_ART}/welcome.bmp ${KTS_INSTALLER_ART}/header.bmp ${KTS_APP_ICON})
add_dependencies(kts_installer_art kts_skin_zip)
function(kts_add_installer target client version out)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DMAKENSIS=${KTS_MAKENSIS} -DSCRIPT=${CMAKE_SOURCE_DIR}/installer/kts.nsi
      -DEXE=$<TARGET_FILE:${client}> -DVERSION=${version} -DAPPID=${KTS_UPDATE_APP_ID} -DOUT=${out}
      -DICON=${KTS_APP_ICON} -DART=${KTS_INSTALLER_ART}
      -DCERT=${KTS_SIGN_CERT} -DKEY=${KTS_SIGN_KEY} -DPASS_FILE=${KTS_SIGN_PASSWORD_FILE}
      -DTIMESTAMP_URL=${KTS_SIGN_TIMESTAMP_URL} -DSIGNER=${KTS_OSSLSIGNCODE}
      -P ${CMAKE_SOURCE_DIR}/cmake/installer.cmake
    DEPENDS ${client} ${CMAKE_SOURCE_DIR}/installer/kts.nsi ${CMAKE_SOURCE_DIR}/cmake/installer.cmake
      ${CMAKE_SOURCE_DIR}/cmake/sign.cmake ${KTS_INSTALLER_ART}/welcome.bmp
      ${KTS_INSTALLER_ART}/header.bmp ${KTS_APP_ICON}
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${out})
  add_dependencies(${target} kts_installer_art)
endfunction()
set(KTS_SETUP ${CMAKE_BINARY_DIR}/kts-setup-${PROJECT_VERSION}.exe)
# The version, for scripts/release.sh.
file(WRITE ${CMAKE_BINARY_DIR}/kts-version.txt "${PROJECT_VERSION}\n")
kts_add_installer(kts_installer kts ${PROJECT_VERSION} ${KTS_SETUP})

# The next version of the client for the installer's journey: the same
# objects linked with a resource one patch level higher, in next/.
math(EXPR KTS_NEXT_PATCH "${PROJECT_VERSION_PATCH} + 1")
set(KTS_NEXT_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${KTS_NEXT_PATCH})
kts_configure_rc(kts_next ${KTS_NEXT_VERSION} ${KTS_RELEASE_KEYS})
kts_add_client(kts_next kts_next next)
# Versions A and B once more as a signed release would be built, carrying
# the keys of two throw-away certificates made here (signers/ours and
# signers/next), for the installer's signed journey.
set(KTS_TEST_SIGNERS ${CMAKE_BINARY_DIR}/signers)
add_custom_command(OUTPUT ${KTS_TEST_SIGNERS}/ours.pem ${KTS_TEST_SIGNERS}/next.pem
  COMMAND ${CMAKE_COMMAND} -DOPENSSL=${KTS_OPENSSL} -DDIR=${KTS_TEST_SIGNERS} "-DNAMES=ours;next"
    -P ${CMAKE_SOURCE_DIR}/cmake/test_signers.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/test_signers.cmake VERBATIM)
kts_publisher_keys(${KTS_TEST_SIGNERS}/keys.der ${KTS_TEST_SIGNERS}/ours.pem
  ${KTS_TEST_SIGNERS}/next.pem)
kts_configure_rc(kts_signed_a ${PROJECT_VERSION} KEYS ${KTS_TEST_SIGNERS}/keys.der)
kts_add_client(kts_signed_a kts_signed_a signed-a)
kts_configure_rc(kts_signed_b ${KTS_NEXT_VERSION} KEYS ${KTS_TEST_SIGNERS}/keys.der)
kts_add_client(kts_signed_b kts_signed_b signed-b)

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
  tests/windows/recording_owner.cpp
  tests/windows/screenshot_modes.cpp
  tests/windows/soak_modes.cpp
  ${CMAKE_BINARY_DIR}/generated/kts.rc)
target_include_directories(kts_win_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(kts_win_tests PRIVATE ${KTS_WARNINGS})
target_link_options(kts_win_tests PRIVATE -municode ${KTS_STATIC_RUNTIME})
target_link_libraries(kts_win_tests PRIVATE kts_system_imports kts_app kts_standin_page gtest wininet
  version crypt32)
target_compile_definitions(kts_win_tests PRIVATE KTS_SKIN_ZIP="${KTS_SKIN_ZIP}")
add_dependencies(kts_win_tests kts kts_skin_zip vexelgame)
add_dependencies(kts_win_tests browser_standin)
# Each Windows test is a CTest entry of its own, so that a test that fails or
# hangs is named by CTest and the run goes on with the next one. The names
# are read from the sources; windows_test_list checks them against the
# binary's own list, so that no test is left out.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KTS_WINDOWS_TESTS})
set(KTS_WINDOWS_TEST_NAMES)
foreach(source ${KTS_WINDOWS_TESTS})
  file(STRINGS ${source} declarations REGEX "^TEST(_F)?\\(")
  foreach(declaration ${declarations})
    string(REGEX REPLACE "^TEST(_F)?\\(([A-Za-z0-9_]+), ([A-Za-z0-9_]+)\\).*" "\\2.\\3" name
      "${declaration}")
    # A disabled test runs only when a test starts it itself.
    if(NOT name MATCHES "[.]DISABLED_")
      list(APPEND KTS_WINDOWS_TEST_NAMES ${name})
    endif()
  endforeach()
endforeach()
list(JOIN KTS_WINDOWS_TEST_NAMES "\n" KTS_WINDOWS_TEST_LIST)
file(WRITE ${CMAKE_BINARY_DIR}/windows_tests.txt "${KTS_WINDOWS_TEST_LIST}\n")
add_test(NAME windows_test_list
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows/check_test_list.sh
    ${CMAKE_SOURCE_DIR}/scripts/lib/wine-run.sh $<TARGET_FILE:kts_win_tests> ${CMAKE_BINARY_DIR}/windows_tests.txt)

# Stand-in installers for the tests: each records its command line. The
# one the tests name carries a version far above the client's, as a new
# release's installer does; beside it one as old as the client, one older
# and one without a version resource.
function(kts_test_installer target version)
  set(sources tests/windows/test_installer.cpp)
  if(version)
    set(STANDIN_VERSION ${version})
    string(REPLACE "." "," STANDIN_VERSION_COMMAS "${version}")
    configure_file(tests/windows/test_installer.rc.in ${CMAKE_BINARY_DIR}/generated/${target}.rc @ONLY)
    list(APPEND sources ${CMAKE_BINARY_DIR}/generated/${target}.rc)
  endif()
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${KTS_WARNINGS})
  target_link_options(${target} PRIVATE -municode ${KTS_STATIC_RUNTIME})
  add_dependencies(kts_win_tests ${target})
endfunction()
kts_test_installer(kts_test_installer 99.0.0.0)
kts_test_installer(kts_test_installer_same ${PROJECT_VERSION}.0)
kts_test_installer(kts_test_installer_older 0.9.9.0)
kts_test_installer(kts_test_installer_unversioned "")
add_dependencies(kts_win_tests kts_next kts_signed_a kts_signed_b kts_installer_art)

# The journeys through the pages need the local operator site on the
# operator's port; the other tests serve that port themselves. The test
# binary's watchdog ends a test after its own limit (120 s unless it asks for
# more); CTest's limit is the backstop behind it.
foreach(name ${KTS_WINDOWS_TEST_NAMES})
  if(name MATCHES "^SignedUpdate")
    continue()  # run by signed_update below
  elseif(name MATCHES "^InstallerJourney")
    continue()  # run by installer_journey below
  elseif(name MATCHES "^NetworkTest[.]")
    # The network tests' servers and proxies (tools/net_site.py).
    add_test(NAME ${name}
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/lib/with-net-site.sh
        ${CMAKE_SOURCE_DIR}/scripts/lib/wine-run.sh $<TARGET_FILE:kts_win_tests> --gtest_filter=${name})
  elseif(name MATCHES "^(Journey|UpdateFaults)[.]")
    add_test(NAME ${name}
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/lib/with-site.sh $<TARGET_FILE:kts_test_installer>
        ${CMAKE_SOURCE_DIR}/scripts/lib/wine-run.sh $<TARGET_FILE:kts_win_tests> --gtest_filter=${name})
  else()
    add_test(NAME ${name} COMMAND kts_win_tests --gtest_filter=${name})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 RESOURCE_LOCK operator_port
    ENVIRONMENT "KTS_EXE=Z:$<TARGET_FILE:kts>;KTS_TEST_INSTALLER=Z:$<TARGET_FILE:kts_test_installer>")
endforeach()
# The signed update runs in tests/windows/signed_update.sh, which signs a
# copy of the tests and their packages first.
add_test(NAME signed_update
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows/signed_update.sh $<TARGET_FILE:kts_win_tests>
    $<TARGET_FILE:kts_test_installer> ${CMAKE_SOURCE_DIR})
set_tests_properties(signed_update PROPERTIES TIMEOUT 600 RESOURCE_LOCK operator_port)
# The installer's journey from version A to version B, unsigned and signed,
# in tests/windows/installer_journey.sh, which builds the installers.
add_test(NAME installer_journey
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows/installer_journey.sh $<TARGET_FILE:kts_win_tests>
    $<TARGET_FILE:kts> $<TARGET_FILE:kts_next> ${PROJECT_VERSION} ${KTS_NEXT_VERSION} ${CMAKE_SOURCE_DIR}
    $<TARGET_FILE:kts_signed_a> $<TARGET_FILE:kts_signed_b> ${KTS_TEST_SIGNERS} ${KTS_APP_ICON}
    ${KTS_INSTALLER_ART})
set_tests_properties(installer_journey PROPERTIES TIMEOUT 900 RESOURCE_LOCK operator_port)

# The start-up benchmark under Wine (scripts/bench.sh): a probe that starts a
# program and times its first painted window, and the bare programs that are
# the floors: with the first paint's imports alone, and with those that
# kts.exe had before (bare_window_imports). None is part of kts.exe.
add_executable(startup_probe tests/bench/windows/startup_probe.cpp)
target_compile_options(startup_probe PRIVATE ${KTS_WARNINGS})
target_link_options(startup_probe PRIVATE -municode ${KTS_STATIC_RUNTIME})
target_link_libraries(startup_probe PRIVATE psapi)
target_include_directories(startup_probe PRIVATE ${CMAKE_SOURCE_DIR})
# How long the launcher goes without answering during an update check.
add_executable(answer_probe tests/bench/windows/answer_probe.cpp)
target_compile_options(answer_probe PRIVATE ${KTS_WARNINGS})
target_link_options(answer_probe PRIVATE -municode ${KTS_STATIC_RUNTIME})
target_include_directories(answer_probe PRIVATE ${CMAKE_SOURCE_DIR})
add_executable(bare_window WIN32 tests/bench/windows/bare_window.cpp)
target_compile_options(bare_window PRIVATE ${KTS_WARNINGS})
target_link_options(bare_window PRIVATE -municode -s ${KTS_STATIC_RUNTIME})
add_executable(bare_window_imports WIN32 tests/bench/windows/bare_window.cpp)
target_compile_definitions(bare_window_imports PRIVATE KTS_SAME_IMPORTS)
target_compile_options(bare_window_imports PRIVATE ${KTS_WARNINGS})
target_link_options(bare_window_imports PRIVATE -municode -s ${KTS_STATIC_RUNTIME})
target_link_libraries(bare_window_imports PRIVATE bcrypt crypt32 dbghelp netapi32 ole32 oleaut32
  shell32 shlwapi ws2_32 advapi32)

# kts.exe's import table: only the DLLs of the launcher's first paint.
add_test(NAME kts_imports
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows/check_imports.sh ${CMAKE_OBJDUMP} $<TARGET_FILE:kts>)

# The release command's dist/, from this build's kts.exe and installer.
add_test(NAME release_dist
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/release/release_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
# The release build's signing step, on a copy of kts.exe.
add_test(NAME release_signing
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/release/signing_test.sh $<TARGET_FILE:kts> ${CMAKE_SOURCE_DIR})
