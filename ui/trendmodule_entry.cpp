// The module ht08-trend: the trend window with its plot, made through one C entry point.
#include "trendview.h"
#include "trendwindow.h"

#include <type_traits>

extern "C" Q_DECL_EXPORT TrendView *ht08_create_trend_view_3(StationTrends &trends, QWidget *parent)
{
    return TrendWindow::Create(trends, parent);
}
static_assert(std::is_same_v<decltype(&ht08_create_trend_view_3), TrendViewFactory>);
