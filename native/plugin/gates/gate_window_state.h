#pragma once
// What the update window shows and what was clicked: owned by the update worker, read by the
// window's painting and changed by its message handling, all on the worker thread.

#include <QRect>
#include <QString>

#include <cstdint>

namespace ov::gate::ui {

inline constexpr uint32_t kScreenRequired = 0;
inline constexpr uint32_t kScreenConfirmLive = 1;
inline constexpr uint32_t kScreenDownloading = 2;
inline constexpr uint32_t kScreenInstallerOpened = 3;
inline constexpr uint32_t kScreenFailed = 4;

inline constexpr int32_t kClickedNothing = 0;
inline constexpr int32_t kClickedPrimary = 1;
inline constexpr int32_t kClickedSecondary = 2; // the secondary button or a close request

struct State {
    uint32_t screen = kScreenRequired;
    QString versionText;
    QString notesText;
    QString message;
    double progress = 0.0;
    int32_t clicked = kClickedNothing;
    QRect primaryRect; // as last painted, client pixels; empty when not drawn
    QRect secondaryRect;
    float scale = 1.0f;
};

} // namespace ov::gate::ui
