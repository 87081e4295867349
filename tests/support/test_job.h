#pragma once
// A verification job for tests of the checkers: it counts the progress calls
// and ignores telemetry and failures. Include only where the driver is linked.

#include "driver/jobs/verification_job.h"

namespace velmor::test {

class TestJob : public AbstractJob {
public:
    using AbstractJob::AbstractJob;
    void resetTelemetry() override {}
    void progress() override { ++steps; }
    void fail(const std::string&) override {}

    int steps = 0;  ///< progress calls so far
};

}  // namespace velmor::test
