#pragma once
// The model checker's filter set-up: everything a search adds to the default
// registrations of a fresh registry, decided by one plan.
//  - the options and the system become the registry's search context;
//  - "progress-filter" reports to the job;
//  - search order 2 sorts at random, 4 by cost ("sorting-filter");
//  - symmetry, when planned, gets "symmetry-filter";
//  - priorities declared (System::prioritised): "copy-filter" makes the
//    priority filter, which takes the copy filter's place and duties;
//  - a broadcast receiver with a clock guard: "successor-filter" makes
//    SuccessorFilterBroadcast;
//  - CSP synchronisation (System::syncSemantics): "transition-filter" and
//    "transition-filter-liveness" make CSPTransitionFilter;
//  - priorities or guarded broadcast receivers: the liveness transition and
//    successor stages that respect them;
//  - the planned extrapolation under "extrapolation-filter", and
//    "zuba-extrapolation-filter" as its alias;
//  - the two list factories.

#include "driver/options/verification_options.h"

#include <cstdint>
#include <optional>

class FilterConfiguration;
class System;

/// What decides the registrations of a search.
struct FilterPlan {
    VerificationOptions options;
    /// The compiled system; null before a model is compiled (the system's
    /// registrations are then left out). Must outlive the registry.
    const System* system = nullptr;
    /// Register the symmetry filter: the model has scalarsets, symmetry is not
    /// switched off and no trace is asked for.
    bool symmetry = false;
    /// The name "extrapolation-filter" becomes an alias of; null removes the
    /// name (no extrapolation); absent keeps the default.
    std::optional<const char*> extrapolation;
};

/// Whether a search uses symmetry reduction: the model has scalarsets, no
/// trace is asked for and VELMOR_DISABLE_SYMMETRY is not set.
bool symmetryApplies(bool hasScalarsets, TraceKind traceKind, bool symmetryDisabled);

/// Adds the plan's registrations to `filters` (a fresh registry).
void configureFilters(FilterConfiguration& filters, const FilterPlan& plan);
/// "extrapolation-filter" becomes an alias of `extrapolation` (null removes
/// the name; absent keeps what it has), and "zuba-extrapolation-filter" an
/// alias of the result. A search set up before its extrapolation is known
/// calls it again once it is.
void setExtrapolationFilter(FilterConfiguration& filters, std::optional<const char*> extrapolation);
