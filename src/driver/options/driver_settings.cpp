/*
 * Fills a settings record from environment variables through two small readers, one for presence
 * and one for positive numbers, with readDumpState kept apart so that it can run again alone.
 */
#include "driver/options/driver_settings.h"

#include <cstdlib>

namespace {
bool present(const char* name) { return std::getenv(name) != nullptr; }

// The whole text must be a number: "8" gives 8, while "8x", "" and "-1" give 0; "300" is capped at
// 256.
uint32_t positive(const char* name)
{
    const char* given = std::getenv(name);
    if (given == nullptr) return 0;
    char* end = nullptr;
    const long n = std::strtol(given, &end, 10);
    return end != given && *end == '\0' && n > 0 ? static_cast<uint32_t>(n < 256 ? n : 256) : 0;
}
}  // namespace

void DriverSettings::readDumpState() { dumpState = present("VELMOR_DUMP_STATE"); }

DriverSettings DriverSettings::fromEnvironment()
{
    DriverSettings s;
    s.oldSyntax = present("VELMOR_OLD_SYNTAX");
    s.disableSweepLine = present("VELMOR_DISABLE_SWEEPLINE");
    s.disableSymmetry = present("VELMOR_DISABLE_SYMMETRY");
    s.reportStates = present("VELMOR_REPORT_STATES");
    s.searchWorkers = positive("VELMOR_WORKERS");
    s.readDumpState();
    s.compiler = CompilerSettings::fromEnvironment();
    return s;
}
