# Throw-away code-signing certificates for the tests (cmake -P): NAME.pem and
# NAME.key in DIR for each name, self-signed, made once.
#   -DOPENSSL=openssl -DDIR=folder -DNAMES=ours;next
foreach(name IN LISTS NAMES)
  if(EXISTS "${DIR}/${name}.pem" AND EXISTS "${DIR}/${name}.key")
    continue()
  endif()
  file(MAKE_DIRECTORY "${DIR}")
  execute_process(COMMAND "${OPENSSL}" req -x509 -newkey rsa:2048 -nodes
      -keyout "${DIR}/${name}.key" -out "${DIR}/${name}.pem" -subj "/CN=kts test signer ${name}"
      -days 3650 -addext extendedKeyUsage=codeSigning
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "test signers: openssl failed:\n${error}")
  endif()
endforeach()
