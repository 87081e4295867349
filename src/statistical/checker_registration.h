#pragma once
// Makes the statistical checkers reachable from the model checker: registers
// the factory of the driver's statistical hook. Called once at start-up.

void registerStatisticalCheckers();
