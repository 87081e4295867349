#pragma once
// The registry changes that follow from how a compiled system synchronises.
// The model checker calls this while it adapts its registry to a query,
// after the default registrations and before any pipeline is made:
//  - priorities declared (System::prioritised): "copy-filter" makes the
//    priority filter, which takes the copy filter's place and duties;
//  - a broadcast receiver with a clock guard (the broadcast-guard flag):
//    "successor-filter" makes SuccessorFilterBroadcast;
//  - CSP synchronisation (syncSemantics 2): "transition-filter" and
//    "transition-filter-liveness" make CSPTransitionFilter.
// The liveness variants that also depend on these flags are not set here.

class FilterConfiguration;
class System;

/// Sync semantics value of CSP synchronisation.
inline constexpr int cspSynchronisation = 2;

void configureSynchronisationFilters(FilterConfiguration& filters, const System& system);
