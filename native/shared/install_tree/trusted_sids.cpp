/*
 * Sorts a user id into root, the installing user or anybody else, and maps that kind to a
 * principal number. Both answers rest on the one id given to the constructor, so they can't
 * disagree. A separate lookup turns principal numbers into words.
 */
#include "shared/install_tree/trusted_sids.h"

#include <unistd.h>

namespace orvane_win_security {

const char* principalWord(uint32_t principal) {
    static constexpr const char* kWords[] = {"unknown",
                                             "system",
                                             "administrators",
                                             "trusted_installer",
                                             "users",
                                             "authenticated_users",
                                             "everyone",
                                             "creator_owner",
                                             "owner_rights",
                                             "other",
                                             "admin_account",
                                             "standard_account",
                                             "account_unverified"};
    // The number indexes kWords directly, so both ends are tested: 0 and 13 each give "unknown".
    return principal >= 1 && principal <= 12 ? kWords[principal] : kWords[0];
}

uint32_t TrustedSids::kind(uint32_t uid) const {
    // Root comes first: when root itself installs, uid 0 is still account_builtin, not
    // account_trusted_user.
    if (uid == 0)
        return account_builtin;
    return uid == installingUser_ ? account_trusted_user : account_standard;
}

uint32_t TrustedSids::principal(uint32_t uid) const {
    switch (kind(uid)) {
    case account_builtin:
        return principal_system;
    case account_trusted_user:
        return principal_admin_account;
    default:
        return principal_standard_account;
    }
}

const TrustedSids& trustedSids() {
    // A later change of the effective user leaves this set as it was.
    static const TrustedSids sids(static_cast<uint32_t>(::geteuid()));
    return sids;
}

} // namespace orvane_win_security
