// Sizes, timings, keys and texts shared by the pull-to-refresh strips.
#pragma once

namespace courier::refresh {

inline constexpr double kKWRefreshHeaderHeight = 54.0;
inline constexpr double kKWRefreshFooterHeight = 44.0;
inline constexpr double kKWRefreshFastAnimationDuration = 0.25;
inline constexpr double kKWRefreshSlowAnimationDuration = 0.4;
// Share of the header's height taken by the status line (the rest shows the
// last-update time).
inline constexpr double kKWRefreshHeaderStateLineRatio = 0.55;
// The header returns to idle this long after endRefreshing.
inline constexpr double kKWRefreshHeaderEndDelay = 0.05;
// The footer's callbacks run this long after it starts loading.
inline constexpr double kKWRefreshFooterCallbackDelay = 1.0;
// Indicators stand this far left of the centre when the text lines show.
inline constexpr double kKWRefreshLegendIndicatorOffset = 100.0;
// Image strips: the image view ends this far left of the centre.
inline constexpr double kKWRefreshGifImageInset = 90.0;
inline constexpr double kKWRefreshGifFrameDuration = 0.1;
// A hair less than half a turn, so the arrow always turns the same way.
inline constexpr double kKWRefreshArrowTurnAngle = 0.000001 - 3.14159265358979323846;

inline constexpr const char* kKWRefreshHeaderUpdatedTimeKey = "KWRefreshHeaderUpdatedTimeKey";
// The arrow of the legend header, from the strips' resource bundle.
inline constexpr const char* kKWRefreshBundleName = "KWRefresh.bundle";
inline constexpr const char* kKWRefreshArrowImageName = "arrow.png";

inline constexpr const char* kKWRefreshHeaderIdleText = "下拉可以刷新";
inline constexpr const char* kKWRefreshHeaderPullingText = "松开立即刷新";
inline constexpr const char* kKWRefreshHeaderRefreshingText = "正在刷新数据中...";
inline constexpr const char* kKWRefreshHeaderUpdatedTimeFormat = "最后更新：%@";
inline constexpr const char* kKWRefreshHeaderNoUpdatedTimeText = "最后更新：无记录";
inline constexpr const char* kKWRefreshHeaderTodayFormat = "今天 HH:mm";
inline constexpr const char* kKWRefreshHeaderThisYearFormat = "MM-dd HH:mm";
inline constexpr const char* kKWRefreshHeaderOtherYearFormat = "yyyy-MM-dd HH:mm";

inline constexpr const char* kKWRefreshFooterIdleText = "点击加载更多";
inline constexpr const char* kKWRefreshFooterRefreshingText = "正在加载更多的数据...";
inline constexpr const char* kKWRefreshFooterNoMoreDataText = "已经全部加载完毕";

}  // namespace courier::refresh
