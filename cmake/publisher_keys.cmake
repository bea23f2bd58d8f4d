# Writes the publisher's key list that a signed release carries (cmake -P):
# the public key of each certificate, DER SubjectPublicKeyInfo, one after
# the other. The certificate of the signing key first, then the next one.
#   -DOPENSSL=openssl -DCERTS=signer.pem[;next.pem] -DOUT=publisher-keys.der
if(NOT OPENSSL OR NOT CERTS OR NOT OUT)
  message(FATAL_ERROR "publisher keys: OPENSSL, CERTS and OUT are needed")
endif()
set(keys "")
set(index 0)
foreach(cert IN LISTS CERTS)
  if(NOT EXISTS "${cert}")
    message(FATAL_ERROR "publisher keys: ${cert} does not exist")
  endif()
  # The first certificate of the file: the signer's, in a chain.
  execute_process(COMMAND "${OPENSSL}" x509 -in "${cert}" -noout -pubkey
    RESULT_VARIABLE result OUTPUT_VARIABLE pem ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "publisher keys: ${cert} is no PEM certificate:\n${error}")
  endif()
  set(part "${OUT}.${index}")
  file(WRITE "${part}.pem" "${pem}")
  execute_process(COMMAND "${OPENSSL}" pkey -pubin -in "${part}.pem" -outform DER -out "${part}"
    RESULT_VARIABLE result ERROR_VARIABLE error)
  file(REMOVE "${part}.pem")
  if(NOT result EQUAL 0)
    file(REMOVE "${part}")
    message(FATAL_ERROR "publisher keys: no public key in ${cert}:\n${error}")
  endif()
  list(APPEND keys "${part}")
  math(EXPR index "${index} + 1")
endforeach()
# Joined into a new file, which replaces the list only when whole.
execute_process(COMMAND "${CMAKE_COMMAND}" -E cat ${keys} OUTPUT_FILE "${OUT}.new"
  RESULT_VARIABLE result)
file(REMOVE ${keys})
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}.new")
  message(FATAL_ERROR "publisher keys: cannot write ${OUT}")
endif()
file(RENAME "${OUT}.new" "${OUT}")
