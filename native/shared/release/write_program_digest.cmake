# Writes the maintenance program's digest (64 lowercase hexadecimal digits) as a build constant.
# -DOUTPUT=<source to write> -DPROGRAM=<built program>
if(NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "program missing: ${PROGRAM}")
endif()
file(SHA256 "${PROGRAM}" digest)
file(WRITE "${OUTPUT}.tmp" "// Made by the build from the maintenance program it ships (write_program_digest.cmake); do not edit.
#include \"shared/release/maintenance_digest.h\"

namespace orvane_maintenance {

std::string_view expectedMaintenanceDigest() {
    return \"${digest}\";
}

} // namespace orvane_maintenance
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
