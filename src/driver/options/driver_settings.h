#pragma once
// The environment switches of the verification driver, read from the process
// environment into one record (fromEnvironment) by whoever starts the engine:
// the front end's main hands it to the session, which gives each model checker
// a copy (the checker's search workers take their owner's). Tests set the
// record of the checker they run instead of the environment.
//
//   VELMOR_OLD_SYNTAX          oldSyntax: models in the old syntax by default
//   VELMOR_DISABLE_SWEEPLINE   disableSweepLine: no sweep-line lists even
//                              where the model has progress measures
//   VELMOR_DISABLE_SYMMETRY    disableSymmetry: no symmetry reduction
//   VELMOR_REPORT_STATES       reportStates: "stored N" on standard error after
//                              each reachability search, on one thread followed
//                              by " explored M" (benchmark scripts)
//   VELMOR_DUMP_STATE          dumpState: reached states and costs on standard
//                              error; read again when a check starts
//   VELMOR_WORKERS             searchWorkers: threads of the whole-space search
//                              (a positive number; 1 is the one-thread search,
//                              anything else leaves 0: one per hardware thread)
//
// Only presence matters for the switches; VELMOR_WORKERS is read as a number.
// dumpState is read again when a check starts (readDumpState). The compiler's
// switches (compiler/compiler_settings.h) come along in `compiler`, which each
// checker hands to the compiler it makes.

#include "compiler/compiler_settings.h"

#include <cstdint>

struct DriverSettings {
    bool oldSyntax = false;
    bool disableSweepLine = false;
    bool disableSymmetry = false;
    bool reportStates = false;
    bool dumpState = false;
    uint32_t searchWorkers = 0;  ///< 0: one per hardware thread
    /// Stored states one thread searches alone before the workers take over
    /// (0: the workers start at once).
    uint64_t soloStates = 20000;
    /// Depth first, how many states up the search path a successor is
    /// compared with for a cycle that widens a zone (0: none; see
    /// driver/search/widening_cycles.h). Longer cycles rarely grow again the same way.
    uint32_t cycleSpan = 16;
    /// Depth first on one thread, a zone of a discrete part seen before that
    /// widens none of its zones waits until the stack is empty (see
    /// storage/passed_waiting_list.h; false: the plain stack).
    bool deferRevisits = true;
    /// Seconds between two progress reports of a session's job (0: one at
    /// every unit of work, for tests that need a report inside a search).
    double reportInterval = 1.0;
    CompilerSettings compiler;

    /// The switches the environment sets; the rest keep their defaults.
    static DriverSettings fromEnvironment();
    /// Reads VELMOR_DUMP_STATE again; called once per check.
    void readDumpState();
};
