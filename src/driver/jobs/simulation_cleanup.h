#pragma once
// The clean-up of a simulate job's series once the job has ended: the plot
// receives only real values and runs that hold at least one point.

class SimulationJob;

/// Removes from every run the points whose value is NaN, then every run left
/// empty, then every series left without runs; the order of what stays is kept.
void removeNaNPoints(SimulationJob& data);
