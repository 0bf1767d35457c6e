// SPDX-License-Identifier: BSD-2-Clause
// The closed-loop library: the vehicle plant, the driver's manoeuvres, the
// model-predictive controller, the simulation of one run with its summary,
// and the campaign engine (criteria, cases and runner, CSV and merge). The
// one header its users include.
#pragma once

#include "campaign.h"
#include "campaign_csv.h"
#include "criteria.h"
#include "manoeuvre.h"
#include "mpc.h"
#include "plant.h"
#include "simulation.h"
#include "summary.h"
