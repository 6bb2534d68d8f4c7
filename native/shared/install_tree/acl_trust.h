#pragma once
// The ownership and permission check of every folder and file an installation reads with trust or
// changes: the owner must be a trusted principal (root or the installing user) and nobody else
// may change, replace, delete or re-permission the object. Here the permission bits stand in for
// the access-control list: write permission for the group or for everybody refuses the object,
// except where untrusted principals may only add children of their own, which a sticky folder
// guarantees (others can add entries but never rename or delete ours). Extended POSIX ACLs are
// covered too: their named entries are bounded by the group class bits examined here.

#include "shared/install_tree/acl_trace.h"

namespace orvane_win_security {

// Returns normally or throws the refusal's text, after recording it in the ACL trace. Callers:
// ancestors (allowCreateChildren, role ancestor, their depth), the install root and folders inside
// it (no children allowance), files (role file). sharedAncestor and readOnlySharedProof are kept
// for the trace: shared folders need no redirection protection of their own here, because the
// tree never follows a link and refuses any entry owned by somebody untrusted.
void requireTrustedAcl(int fd, bool allowCreateChildren, orvane_acl::Role role, unsigned depth, bool sharedAncestor,
                       bool readOnlySharedProof);

} // namespace orvane_win_security
