#pragma once
// The session's job: one query on the model checker, with the progress
// reports it sends while the search runs and the client's interruption.

#include "driver/verification_job.h"

#include <cstdint>

class engine_session;
class progress_listener;
struct TelemetryMetric;

class SessionJob : public AbstractJob {
public:
    SessionJob(ZOLT::PropInfo&& query, engine_session& session);

    void resetTelemetry() override { load_entry = nullptr; }
    /// One unit of work; the clock is read every `capacity` calls (at most
    /// 1024) and a
    /// report goes out about once per report interval.
    void progress() override;
    /// Throws protocol_error with the message.
    [[noreturn]] void fail(const std::string& message) override;
    /// Sends one progress report; an "interrupt" answer stops the check.
    void report();

    const TelemetryMetric* load_entry = nullptr;
    uint64_t total_steps = 0;
    bool cancelled = false;
    int64_t start_time;
    double report_interval = 1.0;
    double since_report = 0;
    double elapsed = 0;
    double last_report = 0;
    uint64_t step_count = 0;
    uint64_t capacity = 1;
    engine_session* session;
};
