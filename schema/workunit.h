// Every work-unit description class in one include.
#pragma once

#include "schema/workunit_analysis.h"
#include "schema/workunit_data.h"
#include "schema/workunit_grp.h"
#include "schema/workunit_header.h"
#include "schema/workunit_receiver.h"
#include "schema/workunit_recorder.h"
#include "schema/workunit_settings.h"
#include "schema/workunit_splitter.h"
#include "schema/workunit_tape.h"
#include "schema/workunit_values.h"
