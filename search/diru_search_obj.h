#pragma once

// Every result object of the search client (see the headers included).

#include "search/diru_geometry.h"
#include "search/diru_result_bus_geocode.h"
#include "search/diru_result_common.h"
#include "search/diru_result_poi.h"
#include "search/diru_result_route.h"
