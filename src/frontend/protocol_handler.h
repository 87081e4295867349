#pragma once
// The one object through which the engine serves its client: the command loop,
// the mapping of failures to answers, and the progress reports of long jobs.

#include "driver/jobs/progress_listener.h"
#include "frontend/message_reader.h"
#include "frontend/json_writer.h"

#include <functional>
#include <istream>
#include <map>
#include <ostream>
#include <string>

class engine_session;

using command_handler = std::function<void(message_reader&, message_writer&)>;
using command_map = std::map<std::string, command_handler>;

class protocol_handler : public progress_listener {
public:
    /// `session` places the model errors of failed evaluations and tells when a
    /// compile-only run ends; it outlives the handler.
    protocol_handler(std::istream& in, std::ostream& out, const engine_session& session);

    /// Greets the client and serves requests until end of input. Ends the
    /// process itself for fatal failures and for "close" and "quit".
    void run();

    /// Writes a progress line and reads the client's reply: true for "interrupt",
    /// false for "continue". Throws unexpected_command_error for any other word.
    bool report(const progress_info& info) override;

    std::istream& in;
    std::ostream& out;
    message_reader reader;
    message_writer writer;
    command_map commands;

private:
    const engine_session& session;

    void serve_one();
    /// Answers the exception in flight; returns false when the engine must end.
    bool answer_failure();
};

/// Writes the ten fields of a progress reading into the open object.
void write_progress(message_writer& writer, const progress_info& info);
