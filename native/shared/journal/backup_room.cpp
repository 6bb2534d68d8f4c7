// The room a transaction needs and the refusal that names it.
#include "shared/journal/backup_room.h"

namespace orvane_install::journal {

namespace {

constexpr uint64_t kBlock = 4096;
constexpr uint64_t kMegabyte = 1024 * 1024;

uint64_t wholeBlocks(uint64_t size) {
    return (size + kBlock - 1) / kBlock * kBlock;
}

std::string megabytesUp(uint64_t bytes) {
    return std::to_string((bytes + kMegabyte - 1) / kMegabyte) + " MB";
}

std::string megabytesDown(uint64_t bytes) {
    return std::to_string(bytes / kMegabyte) + " MB";
}

} // namespace

void countFile(RoomNeeded& room, uint64_t size, bool copy) {
    (copy ? room.copies : room.staged) += size;
    room.total += wholeBlocks(size) + kBlock;
}

std::string diskFullText(const RoomNeeded& room, uint64_t available) {
    std::string parts;
    if (room.staged != 0)
        parts = "新文件 " + megabytesUp(room.staged);
    if (room.copies != 0)
        parts += (parts.empty() ? "" : "，") + std::string("原文件的备份 ") + megabytesUp(room.copies);
    return "磁盘已满：这一步需要约 " + megabytesUp(room.total) + " 可用空间" +
           (parts.empty() ? "" : "（" + parts + "）") + "，插件文件夹所在的磁盘只剩 " + megabytesDown(available) +
           // Only a transaction that replaces or deletes files has files of the installation to keep.
           (room.copies != 0 ? "。没有写入任何文件，原有文件保持原样；请腾出空间后再试。"
                             : "。没有写入任何文件；请腾出空间后再试。");
}

} // namespace orvane_install::journal
