#pragma once
// "modelCheck" and "modelCheckState": one query checked on the loaded model,
// answered with its verdict, texts and trace.

#include "driver/jobs/job_result.h"
#include "frontend/message_reader.h"
#include "frontend/json_writer.h"

#include <memory>

class Path;

/// "trace": null for an empty handle, else one {"trans", "state"} per step.
void write_symbolic_trace(message_writer& writer, const std::shared_ptr<Path>& last);
/// The fields of a result inside the "info" object.
void write_job_result(message_writer& writer, const JobResult& result);

void handle_model_check(message_reader& reader, message_writer& writer);
void handle_model_check_state(message_reader& reader, message_writer& writer);
