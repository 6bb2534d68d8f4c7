/*
 * Sorts drive types into accepted and refused: 2 and 3 return at once, while any other value picks
 * a text and reaches the one throw, so 4 yields the network message followed by the path.
 */
#include "shared/ledger/local_volume.h"

#include <stdexcept>
#include <string>

namespace orvane_install {

void requireLocalVolume(uint32_t driveType, const std::filesystem::path& path) {
    const char* text = nullptr;
    switch (driveType) {
    case 2:
    case 3:
        return;
    case 0:
        text = "无法识别磁盘类型";
        break;
    case 1:
        text = "磁盘根目录不可用";
        break;
    case 4:
        text = "网络盘（含映射盘）不支持安装";
        break;
    default:
        text = "此卷类型不支持安装，仅支持本机固定或可移动磁盘";
        break;
    }
    throw std::runtime_error(std::string(text) + "：" + path.string());
}

} // namespace orvane_install
