// The zbar C interface as this component sees it: zbar's header puts its
// declarations in namespace zbar when compiled as C++.
#pragma once

#include <zbar.h>

namespace courier::reader {
using namespace ::zbar;  // NOLINT: the C names, unchanged
}  // namespace courier::reader
