#pragma once
// The series of a simulate query outside the protocol: a gnuplot script with
// one CSV file per run, and a plain text dump. Nothing in the engine calls
// them; they write only where they are told to.

#include "driver/jobs/verification_job.h"

#include <iosfwd>
#include <string>
#include <vector>

/// Writes base + ".plot" (a script drawing base + ".eps") and one CSV file
/// per run: base, "-s" and the run index when the series has more than one
/// run, "-e" and the series index, ".csv". Each series has its hue, its runs
/// paler shades; only run 0 is titled. An empty list writes nothing.
/// Throws std::system_error "Failed to write to " + script name when the
/// script cannot be opened; a CSV file that cannot be written is skipped.
void writeGnuplotScript(const std::vector<SimulationSeries>& series, const std::string& base);

/// "name:\n" per series, then per run i "[i]:" and " (time,value)" per point
/// and a newline, with 16 significant digits (the stream's precision is
/// restored afterwards).
void printSimulationSeries(const std::vector<SimulationSeries>& series, std::ostream& out);
