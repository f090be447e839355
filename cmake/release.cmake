# The shipped program (preset windows-x86-release): the tested build's code generation, stripped, its
# debug information in a file beside it, and the same bytes from the same commit in any folder.
#
# Included before the targets, since the compile options below apply to targets made after them;
# tavrel_split_debug_info is called once the program's other post-build steps are added.
if(MSVC)
  message(FATAL_ERROR "The release build is the mingw-w64 build: cmake --preset windows-x86-release")
endif()

# No folder of this machine in the program or its debug file: source files are named from the
# repository's root (source/frame/...), the build folder as ".". -ffile-prefix-map covers __FILE__
# (-fmacro-prefix-map) and the debug information (-fdebug-prefix-map); the last map given is tried
# first, so the build folder, which is usually inside the sources, comes second.
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=.>")
# The link's own time stamp is left out; objcopy, which writes the image last, sets the commit's.
add_link_options(-Wl,--no-insert-timestamp)

# The time stamp in the image's header is the commit's time, as the reproducible-builds convention
# has it: SOURCE_DATE_EPOCH when the caller sets it, the time of the checked-out commit otherwise.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(TAVREL_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE TAVREL_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_result ERROR_QUIET)
  if(NOT git_result EQUAL 0)
    message(FATAL_ERROR "The release's time stamp is its commit's: build it in a git clone, "
      "or set SOURCE_DATE_EPOCH")
  endif()
  # A new commit or checkout moves HEAD's log, which configures again, so the stamp follows the
  # commit; the post-build command changes with it, which links the program again.
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} rev-parse --path-format=absolute
      --git-path logs/HEAD
    OUTPUT_VARIABLE head_log OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(head_log AND EXISTS "${head_log}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${head_log}")
  endif()
endif()
if(NOT TAVREL_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: '${TAVREL_SOURCE_DATE_EPOCH}'")
endif()
if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "The release build needs the toolchain's objcopy")
endif()

# After the link and the load configuration step: the debug information goes to <program>.debug,
# the program is stripped and names that file (by name and checksum, so a debugger finds it beside
# the program), and the load configuration entry is checked again and the image's checksum
# recomputed, since objcopy writes the image anew. objcopy stamps what it writes with
# SOURCE_DATE_EPOCH, the debug file too, whose checksum the program carries.
function(tavrel_split_debug_info target)
  set(image $<TARGET_FILE:${target}>)
  set(with_stamp ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${TAVREL_SOURCE_DATE_EPOCH})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${with_stamp} ${CMAKE_OBJCOPY} --only-keep-debug ${image} ${image}.debug
    COMMAND ${with_stamp} ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${image}.debug ${image}
    COMMAND python3 ${CMAKE_SOURCE_DIR}/cmake/set-load-configuration.py --stripped ${image}
    VERBATIM)
endfunction()

# The optional signing step, last: with TAVREL_SIGNING_CERT (the publisher's certificate, PEM) and
# TAVREL_SIGNING_KEY (its private key, PEM) given, osslsigncode signs the stripped program with an
# Authenticode SHA-256 signature (and a time stamp from TAVREL_SIGNING_TIMESTAMP_URL when given).
# Build such a program with TAVREL_PUBLISHER_CERT_SHA256 set to that certificate's SHA-256, so that
# its hand-off accepts its own signed copy where its file could be changed by others.
set(TAVREL_SIGNING_CERT "" CACHE FILEPATH "The publisher's signing certificate (PEM), or empty: unsigned")
set(TAVREL_SIGNING_KEY "" CACHE FILEPATH "The private key of the signing certificate (PEM)")
set(TAVREL_SIGNING_TIMESTAMP_URL "" CACHE STRING "An RFC 3161 time-stamp server, or empty")
function(tavrel_sign target)
  if(NOT TAVREL_SIGNING_CERT)
    return()
  endif()
  find_program(TAVREL_OSSLSIGNCODE osslsigncode REQUIRED)
  if(NOT TAVREL_SIGNING_KEY)
    message(FATAL_ERROR "TAVREL_SIGNING_CERT is given without TAVREL_SIGNING_KEY")
  endif()
  set(image $<TARGET_FILE:${target}>)
  set(stamp)
  if(TAVREL_SIGNING_TIMESTAMP_URL)
    set(stamp -ts ${TAVREL_SIGNING_TIMESTAMP_URL})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${TAVREL_OSSLSIGNCODE} sign -certs ${TAVREL_SIGNING_CERT} -key ${TAVREL_SIGNING_KEY} -h sha256 ${stamp}
            -in ${image} -out ${image}.signed
    COMMAND ${CMAKE_COMMAND} -E rename ${image}.signed ${image}
    VERBATIM)
endfunction()
