/*
 * Turns environment variables into process-wide switches; presence alone counts, so a variable set
 * to 0 still switches its option on.
 */
#include "driver/driver_settings.h"

#include <cstdlib>

namespace {
bool present(const char* name) { return std::getenv(name) != nullptr; }
}  // namespace

void DriverSettings::readDumpState() { dumpState = present("VELMOR_DUMP_STATE"); }

DriverSettings& driverSettings()
{
    // Built once, on the first call; later environment changes reach only dumpState, through
    // another readDumpState.
    static DriverSettings settings = [] {
        DriverSettings s;
        s.oldSyntax = present("VELMOR_OLD_SYNTAX");
        s.disableSweepLine = present("VELMOR_DISABLE_SWEEPLINE");
        s.disableSymmetry = present("VELMOR_DISABLE_SYMMETRY");
        s.reportStates = present("VELMOR_REPORT_STATES");
        s.readDumpState();
        return s;
    }();
    return settings;
}
