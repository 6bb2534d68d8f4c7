// The update program's one box text.
#include "maintenance/renew/renew_report.h"

namespace orvane_update {

std::string reportText(const std::string& failure) {
    return "更新未完成。\r\n" + failure +
           "\r\n不会把未配置、启动或未验签下载当作成功。更新清单用 ECDSA P-256 签名，由插件内置的公钥核对；下载的安装器"
           "按签名清单里的大小和 SHA-256 核对。Linux 不为程序做系统签名认证，以上两项核对就是全部。";
}

} // namespace orvane_update
