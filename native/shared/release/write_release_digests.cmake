# Writes the current release identity: the version and the SHA-256 (64 lowercase hexadecimal
# digits) of every payload file, in the order of the payload target table. A "-" in place of a
# file is a row the program cannot carry (its own file): its digest is written empty. A "!" is a
# row the payload ships as no file: its digest is that of no bytes.
# -DOUTPUT=<source to write> -DVERSION=<release version> -DPAYLOAD=<file>|<file>|...
string(REPLACE "|" ";" files "${PAYLOAD}")
list(LENGTH files count)
set(digests "")
foreach(file IN LISTS files)
  if(file STREQUAL "-")
    string(APPEND digests "        \"\",\n")
    continue()
  endif()
  if(file STREQUAL "!")
    string(APPEND digests "        \"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\",\n")
    continue()
  endif()
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "payload file missing: ${file}")
  endif()
  file(SHA256 "${file}" digest)
  string(APPEND digests "        \"${digest}\",\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Made by the build from the payload it ships (write_release_digests.cmake); do not edit.
#include \"shared/release/release_identity.h\"

#include \"shared/ledger/payload_targets.h\"

namespace orvane_install {

static_assert(targets.size() == ${count}, \"one payload file per target row\");

const ReleaseIdentity& currentReleaseIdentity() {
    static const ReleaseIdentity identity{\"${VERSION}\", ${count}, {
${digests}    }};
    return identity;
}

} // namespace orvane_install
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
