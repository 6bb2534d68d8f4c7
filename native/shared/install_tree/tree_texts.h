#pragma once
// Refusal texts that several operations of the install tree share.

namespace orvane_win_security {

inline constexpr const char* kReadOnlyTree = "只读维护校验不能创建、写入、替换、删除或刷新安装文件";
inline constexpr const char* kChainChanged = "安装目录实际父子关系或磁盘身份变化，已停止操作";
inline constexpr const char* kNotRegularFile = "目标不是普通文件，已停止操作";
inline constexpr const char* kTargetChanged = "等待重试期间原插件目标发生变化，未覆盖，已停止";
inline constexpr const char* kStagedChanged = "等待重试期间待提交的暂存文件发生变化，已停止";

} // namespace orvane_win_security
