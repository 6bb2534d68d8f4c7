// The update program's one box text.
#include "maintenance/renew/renew_report.h"

namespace orvane_update {

std::string reportText(const std::string& failure) {
    return "更新未完成。\r\n" + failure +
           "\r\n不会把未配置、启动或未验签下载当作成功。自定义P256签名不等于Windows Authenticode签名。";
}

} // namespace orvane_update
