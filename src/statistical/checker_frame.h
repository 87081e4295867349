#pragma once
// What the statistical checkers share. A checker is one pipeline element per
// query: made, given its SimpleStop sink, configured through its "verifier:"
// properties, started, given the initial concrete state through put (the
// whole query runs inside that call), finished and deleted. It writes its
// results into the job and passes one bool, its verdict, to its sink.
//
// "verifier:STOP" sets the checker's `stopped` flag and the stop flag of the
// generator that is running; the run in progress returns at its next check
// and the query ends with what it collected. A checker that was stopped
// before put does no run.
//
// The checkers keep no telemetry collector: "verifier:TELEMETRY" is only
// passed on to their elements, so they add no figure to the job's telemetry.

/// Marks the checkers whose runs are bounded by a clock or by steps.
class BoundClock {
};
