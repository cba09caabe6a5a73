// The candidate and science records: science configuration, candidate
// value, meta-candidates, multiplets, stars and candidate counts.
#pragma once

#include "schema/science_candidate.h"
#include "schema/science_config.h"
#include "schema/science_multiplet.h"
#include "schema/science_star.h"
