/*
 * Decides from an open descriptor whether an object's owner and permission bits are acceptable for
 * an installation, and throws a user-readable text if not. One Event is filled in as the check
 * proceeds, so a refusal records everything learned up to that point. The owner is judged first,
 * then the write bits of the group, then those of everybody else; the first failure ends the
 * check.
 */
#include "shared/install_tree/acl_trust.h"

#include "platform/file_information.h"
#include "shared/install_tree/trusted_sids.h"
#include "shared/install_tree/windows_failure.h"

#include <sys/stat.h>

#include <stdexcept>

namespace orvane_win_security {
namespace {

using orvane_acl::Event;

const char* ownerText(uint32_t principal) {
    switch (principal) {
    case principal_account_unverified:
        return "OBS 所在目录的所有者是一个用户账户，但无法确认它是不是 root 或正在安装的账户；为安全已停止安装。"
               "请导出诊断发给我们";
    case principal_standard_account:
        return "OBS 所在目录的所有者是另一个普通用户账户（不是 root，也不是正在安装的账户），这个账户能替换插件文件；"
               "为避免插件被篡改，已停止安装。请导出诊断发给我们";
    default:
        return "OBS 安装目录不归 root 或正在安装的账户所有；为避免提权写入被劫持，已停止安装";
    }
}

// Records before throwing, so the trace holds the refusal even if a caller catches the exception.
[[noreturn]] void refuse(Event& event, uint32_t reason, const std::string& text) {
    event.reason = reason;
    orvane_acl::aclTrace().record(event);
    throw std::runtime_error(text);
}

// One class of users besides the owner and the write bit that lets them change the folder's
// entries or the file.
struct PermissionClass {
    uint32_t index;
    uint32_t trustee;
    uint32_t bits;
    uint32_t write;
};

constexpr PermissionClass kClasses[] = {
    {0, principal_other, S_IRWXG, S_IWGRP},
    {1, principal_everyone, S_IRWXO, S_IWOTH},
};

} // namespace

void requireTrustedAcl(int fd, bool allowCreateChildren, orvane_acl::Role role, unsigned depth, bool sharedAncestor,
                       bool readOnlySharedProof) {
    const TrustedSids& sids = trustedSids();
    Event event;
    event.role = role;
    event.depth = depth;
    event.allowCreateChildren = allowCreateChildren;
    event.sharedMetadataCandidate = sharedAncestor || readOnlySharedProof;
    event.readOnlySharedProof = readOnlySharedProof;

    platform_files::FileStatus status;
    int error = 0;
    if (!platform_files::statusOf(fd, status, error)) {
        event.errorNumber = codeOf(error);
        refuse(event, orvane_acl::read_security, withSystemReason("无法读取安装路径权限", error));
    }
    event.owner = sids.principal(status.owner);
    // Comes before the permission bits because an owner can change those at will: mode 0700 means
    // nothing if the owner isn't accepted.
    if (!sids.trusted(status.owner))
        refuse(event, orvane_acl::untrusted_owner, ownerText(event.owner));

    // Untrusted principals may add entries to a sticky folder that allows children: they can never
    // rename, replace or delete entries they do not own there.
    const bool childrenOnly = allowCreateChildren && status.directory && (status.mode & S_ISVTX) != 0;
    for (const PermissionClass& entry : kClasses) {
        event.aceIndex = entry.index;
        event.trustee = entry.trustee;
        event.rawMask = status.mode;
        // For mode 0775 the group entry gives mapped 0070 and dangerous 0020, and is refused. For
        // 0757 the group passes with 0050 and the second entry is refused with dangerous 0002.
        event.mappedMask = status.mode & entry.bits;
        // A folder with mode 1777 passes when children are allowed, although both write bits are
        // set; without that allowance, or without the sticky bit, the same bits refuse it.
        event.dangerousMask = childrenOnly ? 0 : status.mode & entry.write;
        if (event.dangerousMask != 0)
            refuse(event, orvane_acl::untrusted_write,
                   "安装路径允许非受信账户改写、删除或改权限；为避免提权安装被劫持，已停止安装");
    }
}

} // namespace orvane_win_security
