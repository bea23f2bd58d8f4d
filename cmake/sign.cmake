# Run by the kts target after each link (cmake -P): signs the executable with
# Authenticode when the operator gave a certificate and a key, and states
# the size of the result.
#   -DEXE=path [-DCERT=cert.pem -DKEY=key.pem [-DPASS_FILE=file]
#   [-DTIMESTAMP_URL=url] -DSIGNER=osslsigncode]
if(CERT AND KEY)
  if(NOT SIGNER)
    message(FATAL_ERROR "sign: no osslsigncode found; run scripts/setup.sh")
  endif()
  foreach(file IN ITEMS "${CERT}" "${KEY}")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "sign: ${file} does not exist")
    endif()
  endforeach()
  set(options -certs "${CERT}" -key "${KEY}" -h sha256 -n "Zorvo-Kantis")
  if(PASS_FILE)
    list(APPEND options -readpass "${PASS_FILE}")
  endif()
  if(TIMESTAMP_URL)
    list(APPEND options -ts "${TIMESTAMP_URL}")
  endif()
  # Signed into a new file, which replaces the executable only when whole.
  file(REMOVE "${EXE}.signed")
  execute_process(COMMAND "${SIGNER}" sign ${options} -in "${EXE}" -out "${EXE}.signed"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    file(REMOVE "${EXE}.signed")
    message(FATAL_ERROR "sign: osslsigncode failed:\n${output}")
  endif()
  file(RENAME "${EXE}.signed" "${EXE}")
  set(state "signed")
else()
  set(state "not signed: set KTS_SIGN_CERT and KTS_SIGN_KEY to sign it")
endif()
file(SIZE "${EXE}" size)
math(EXPR kib "${size} / 1024")
message(STATUS "kts.exe: ${size} bytes (${kib} KiB), ${state}")
