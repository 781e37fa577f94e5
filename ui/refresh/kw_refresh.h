// Pull-to-refresh: a pull-down header and a load-more footer for any scroll
// view. Start here: kw_refresh_scroll_view.h adds them in one call.
#pragma once

#include "ui/refresh/kw_extension.h"
#include "ui/refresh/kw_refresh_component.h"
#include "ui/refresh/kw_refresh_const.h"
#include "ui/refresh/kw_refresh_deprecated.h"
#include "ui/refresh/kw_refresh_footer.h"
#include "ui/refresh/kw_refresh_gif_footer.h"
#include "ui/refresh/kw_refresh_gif_header.h"
#include "ui/refresh/kw_refresh_header.h"
#include "ui/refresh/kw_refresh_legend_footer.h"
#include "ui/refresh/kw_refresh_legend_header.h"
#include "ui/refresh/kw_refresh_scroll_view.h"
