#include "app/rv_system_version.h"

namespace courier::app {

double rvSystemVersion() { return 8.0; }

}  // namespace courier::app
