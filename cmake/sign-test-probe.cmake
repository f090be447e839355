# Signs a copy of the hand-off probe for the signed hand-off's tests, as a publisher signs the program:
# a self-signed certificate made here (and a second one, another publisher), the probe signed with
# each by osslsigncode, and the first certificate's SHA-256 (of its DER form: the pin) written beside.
#   cmake -DOPENSSL=<openssl> -DOSSLSIGNCODE=<osslsigncode> -DPROBE=<probe.exe> -DOUT=<folder> -P sign-test-probe.cmake
foreach(who publisher other)
  set(key ${OUT}/${who}-key.pem)
  set(cert ${OUT}/${who}-cert.pem)
  if(NOT EXISTS ${cert})
    execute_process(COMMAND ${OPENSSL} req -x509 -newkey rsa:2048 -nodes -keyout ${key} -out ${cert} -days 3650
                            -subj "/CN=Tavrel test ${who}" RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "openssl could not make the ${who} certificate")
    endif()
  endif()
  set(signed ${OUT}/handoff_probe_${who}.exe)
  file(REMOVE ${signed})
  execute_process(COMMAND ${OSSLSIGNCODE} sign -certs ${cert} -key ${key} -h sha256 -in ${PROBE} -out ${signed}
                  RESULT_VARIABLE done OUTPUT_QUIET)
  if(NOT done EQUAL 0)
    message(FATAL_ERROR "osslsigncode could not sign the probe as ${who}")
  endif()
endforeach()
execute_process(COMMAND ${OPENSSL} x509 -in ${OUT}/publisher-cert.pem -outform DER -out ${OUT}/publisher-cert.der
                RESULT_VARIABLE converted)
file(SHA256 ${OUT}/publisher-cert.der pin)
file(WRITE ${OUT}/handoff_probe_publisher.pin "${pin}")
