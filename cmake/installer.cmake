# Builds the installer (installer/kts.nsi) around one kts.exe (cmake -P),
# with the client's icon and the pictures of tools/installer_art.py.
# With a certificate and a key, the uninstaller inside it and the installer
# itself are signed by cmake/sign.cmake, as kts.exe is.
#   -DMAKENSIS=makensis -DSCRIPT=kts.nsi -DEXE=kts.exe -DVERSION=1.2.3
#   -DAPPID={...} -DOUT=kts-setup-1.2.3.exe -DICON=kts.ico
#   -DART=folder (welcome.bmp and header.bmp)
#   [-DCERT=cert.pem -DKEY=key.pem [-DPASS_FILE=file] [-DTIMESTAMP_URL=url]
#   -DSIGNER=osslsigncode]
foreach(name IN ITEMS MAKENSIS SCRIPT EXE VERSION APPID OUT ICON ART)
  if(NOT ${name})
    message(FATAL_ERROR "installer: ${name} is not given")
  endif()
endforeach()
get_filename_component(EXE "${EXE}" ABSOLUTE)
get_filename_component(OUT "${OUT}" ABSOLUTE)
get_filename_component(SCRIPT "${SCRIPT}" ABSOLUTE)
get_filename_component(ICON "${ICON}" ABSOLUTE)
get_filename_component(ART "${ART}" ABSOLUTE)
if(NOT VERSION MATCHES "^[0-9]+[.][0-9]+[.][0-9]+$")
  message(FATAL_ERROR "installer: the version ${VERSION} is not MAJOR.MINOR.PATCH")
endif()
if(NOT APPID MATCHES "^{[0-9A-Fa-f-]+}$")
  message(FATAL_ERROR "installer: the id ${APPID} is not a braced GUID")
endif()
foreach(file IN ITEMS "${EXE}" "${ICON}" "${ART}/welcome.bmp" "${ART}/header.bmp")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "installer: ${file} does not exist")
  endif()
endforeach()

# makensis runs the signing commands through the shell: every path goes in
# double quotes, so none may hold a character that the shell reads there.
set(sign_nsh "${OUT}.sign.nsh")
set(sign "")
if(CERT AND KEY)
  foreach(path IN ITEMS "${CMAKE_COMMAND}" "${SIGNER}" "${CERT}" "${KEY}" "${PASS_FILE}"
                        "${TIMESTAMP_URL}" "${CMAKE_CURRENT_LIST_DIR}" "${OUT}")
    if(path MATCHES "[\"'`$\\\\%]")
      message(FATAL_ERROR "installer: cannot sign with a quote, $, %, ` or \\ in ${path}")
    endif()
  endforeach()
  set(command "\"${CMAKE_COMMAND}\" -DEXE=\"%1\" -DSIGNER=\"${SIGNER}\" -DCERT=\"${CERT}\"")
  string(APPEND command " -DKEY=\"${KEY}\" -DPASS_FILE=\"${PASS_FILE}\"")
  string(APPEND command " -DTIMESTAMP_URL=\"${TIMESTAMP_URL}\" -P \"${CMAKE_CURRENT_LIST_DIR}/sign.cmake\"")
  set(sign "!uninstfinalize '${command}' = 0\n!finalize '${command}' = 0\n")
endif()
file(WRITE "${sign_nsh}" "${sign}")

# Built into a new file, which replaces the installer only when whole.
file(REMOVE "${OUT}.new")
execute_process(COMMAND "${MAKENSIS}" -V2 -INPUTCHARSET UTF8 "-DKTS_EXE=${EXE}"
    "-DKTS_VERSION=${VERSION}" "-DKTS_APPID=${APPID}" "-DKTS_OUT=${OUT}.new"
    "-DKTS_SIGN_NSH=${sign_nsh}" "-DKTS_ICON=${ICON}" "-DKTS_WELCOME=${ART}/welcome.bmp"
    "-DKTS_HEADER=${ART}/header.bmp" "${SCRIPT}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE "${sign_nsh}")
if(NOT result EQUAL 0 OR NOT EXISTS "${OUT}.new")
  file(REMOVE "${OUT}.new")
  message(FATAL_ERROR "installer: makensis failed:\n${output}")
endif()
file(RENAME "${OUT}.new" "${OUT}")
file(SIZE "${OUT}" size)
if(sign)
  set(state "signed, and its uninstaller")
else()
  set(state "not signed")
endif()
get_filename_component(name "${OUT}" NAME)
message(STATUS "${name}: ${size} bytes, ${state}")
