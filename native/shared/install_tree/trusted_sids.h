#pragma once
// The trusted principals of this process, who may own and change installation folders and files:
// root and the installing user (the process's effective user). Users are named by their user ids,
// the counterpart of security identifiers here. Built once per process.

#include <cstdint>

namespace orvane_win_security {

// Principal kinds written to the ACL trace (0: none).
enum Principal : uint32_t {
    principal_none = 0,
    principal_system = 1,
    principal_administrators = 2,
    principal_trusted_installer = 3,
    principal_users = 4,
    principal_authenticated_users = 5,
    principal_everyone = 6,
    principal_creator_owner = 7,
    principal_owner_rights = 8,
    principal_other = 9,
    principal_admin_account = 10,
    principal_standard_account = 11,
    principal_account_unverified = 12,
};

// "system" … "account_unverified"; "unknown" outside 1..12.
const char* principalWord(uint32_t principal);

// Account kinds: 0 the built-in trusted principal (root), 1 the trusted installing user,
// 2 any other user.
enum AccountKind : uint32_t { account_builtin = 0, account_trusted_user = 1, account_standard = 2 };

class TrustedSids {
public:
    explicit TrustedSids(uint32_t installingUser) : installingUser_(installingUser) {}

    bool trusted(uint32_t uid) const { return uid == 0 || uid == installingUser_; }
    uint32_t kind(uint32_t uid) const;
    // root "system", the installing user "admin_account", anybody else "standard_account".
    uint32_t principal(uint32_t uid) const;
    uint32_t installingUser() const { return installingUser_; }

private:
    uint32_t installingUser_;
};

// The process's set: the installing user is the effective user at the first call.
const TrustedSids& trustedSids();

} // namespace orvane_win_security
