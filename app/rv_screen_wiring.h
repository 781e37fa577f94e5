// Connects the cabinet screens to the scan and map screens: the cabinet
// list's right button and the my-cabinets scan button open RVSweepController,
// a cabinet row opens RVMapController on its position. Start-up calls it
// once. Main thread only.
#pragma once

namespace courier::app {

void installCabinetScreenOpeners();

}  // namespace courier::app
