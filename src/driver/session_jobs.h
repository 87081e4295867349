#pragma once
// The session's job: one query on the model checker, with the progress
// reports it sends while the search runs and the client's interruption.

#include "driver/jobs/progress_pacer.h"
#include "driver/jobs/verification_job.h"

#include <cstdint>

class engine_session;
class progress_listener;

class SessionJob : public AbstractJob {
public:
    SessionJob(ZOLT::PropInfo&& query, engine_session& session);

    void resetTelemetry() override { load_entry.reset(); }
    /// One unit of work; a report goes out about once per second.
    void progress() override;
    /// Throws protocol_error with the message.
    [[noreturn]] void fail(const std::string& message) override;
    /// Sends one progress report; an "interrupt" answer stops the check.
    void report();

    KeptMetric load_entry;
    bool cancelled = false;
    ProgressPacer pacer;
    engine_session* session;
};
