# The application key of exported (protected) schemes.
#
# A build given -DORVANE_SCHEME_KEY_FILE=<absolute path> (a release build) reads its key from that
# file at run time and ships none. A build without it makes a key of its own once, 32 random bytes
# from the system's random source written as 64 hexadecimal digits to ${PROJECT_BINARY_DIR}/scheme.key
# (owner-only, never in the source tree), and ships that file in the module's data folder, where the
# installer puts it owner-only; every installation of the build then exchanges schemes with every
# other. Deleting the file makes a new key at the next configure (schemes exported under the old
# one no longer open).
#
# Sets ORVANE_SCHEME_KEY_FILE (the cache setting) and ORVANE_BUILD_SCHEME_KEY (the file this build
# ships, empty when the build names its key file).

set(ORVANE_SCHEME_KEY_FILE "" CACHE FILEPATH "Absolute path of the protected-scheme key file (a release build's)")
set(ORVANE_BUILD_SCHEME_KEY "")
if(ORVANE_SCHEME_KEY_FILE)
  if(NOT IS_ABSOLUTE "${ORVANE_SCHEME_KEY_FILE}")
    message(FATAL_ERROR "ORVANE_SCHEME_KEY_FILE must be an absolute path: ${ORVANE_SCHEME_KEY_FILE}")
  endif()
else()
  set(ORVANE_BUILD_SCHEME_KEY ${PROJECT_BINARY_DIR}/scheme.key)
  if(NOT EXISTS ${ORVANE_BUILD_SCHEME_KEY})
    file(READ /dev/urandom key_digits LIMIT 32 HEX)
    string(LENGTH "${key_digits}" key_length)
    if(NOT key_length EQUAL 64)
      message(FATAL_ERROR "Could not read 32 random bytes for the scheme key from /dev/urandom")
    endif()
    # Made owner-only while still empty, then filled and moved into place.
    set(key_draft ${ORVANE_BUILD_SCHEME_KEY}.draft)
    file(REMOVE ${key_draft})
    file(TOUCH ${key_draft})
    file(CHMOD ${key_draft} PERMISSIONS OWNER_READ OWNER_WRITE)
    file(APPEND ${key_draft} "${key_digits}\n")
    file(RENAME ${key_draft} ${ORVANE_BUILD_SCHEME_KEY})
    set(key_digits "")
    message(STATUS "Scheme key: made a new one for this build in ${ORVANE_BUILD_SCHEME_KEY}")
  endif()
endif()
