/*
 * Runs the dialogue with the client: greet, read one request, look its command up in the table,
 * flush the answer, and repeat until the input ends. A command that throws is answered in one
 * place, which sorts the exception in flight by type and decides whether the process goes on.
 * Commands share the handler's reader and writer, so each one has to consume its request before
 * the next turn. A long job can call back in the middle of a command to send a progress line and
 * wait for the reply on the same input.
 */
#include "frontend/protocol_handler.h"

#include "driver/engine_session.h"
#include "driver/errors.h"
#include "frontend/error_info.h"
#include "frontend/protocol_errors.h"
#include "model/document/position.h"
#include "runtime/errors.h"
#include "zones/exceptions.h"

#include <cstdlib>
#include <new>

protocol_handler::protocol_handler(std::istream& in, std::ostream& out, const engine_session& session)
    : in(in), out(out), reader(in), writer(out), session(session)
{
}

void protocol_handler::run()
{
    out << "json\n";
    out.flush();
    while (!reader.at_end()) {
        try {
            serve_one();
        } catch (...) {
            // Whatever the handler built so far is dropped: one request, one answer.
            writer.discard();
            // This call has to stay inside the catch block, because answer_failure rethrows the
            // current exception to learn its type. The flush comes before the exit so that the
            // client still gets the last answer.
            bool go_on = answer_failure();
            out.flush();
            if (!go_on) std::exit(1);
            // A failure can leave part of the request unread: for an unknown command the fields
            // after "cmd" are still in the input. Skipping them lets the next turn begin at a new
            // object.
            reader.skip_request();
        }
        out.flush();
        // A compile-only run ends once the request that compiled is answered.
        if (session.compileOnlyDone())
            std::exit(0);
    }
    out << '\n';
    out.flush();
}

void protocol_handler::serve_one()
{
    writer.discard();
    writer.first = true;
    reader.begin_object();
    std::string name;
    reader.read_string_field("cmd", name);
    // A lookup with find leaves the table unchanged, where operator[] would insert an empty
    // handler for an unknown name.
    auto it = commands.find(name);
    if (it == commands.end()) throw unknown_command_error(name);
    it->second(reader, writer);
}

namespace {
// Errors meant for the user carry message keys starting with '$'; those are
// answered in the positioned form the editor shows, the rest as plain text.
void answer_engine_error(message_writer& writer, const char* message)
{
    if (message[0] == '$') write_error(writer, message_only_error(message));
    else write_plain_error(writer, message);
}
}  // namespace

// The order of the handlers matters: FatalError derives from std::logic_error, so it has to be
// caught first or the engine would carry on after it.
bool protocol_handler::answer_failure()
{
    try {
        throw;
    } catch (const LogicError& e) {
        write_error(writer, message_only_error(e.what()));
    } catch (const FatalError& e) {
        write_error(writer, message_only_error(e.what()));
        return false;
    } catch (const CannotEvaluateExpression& e) {
        write_error(writer, make_error_info(session.evaluationError(e)));
    } catch (const InitialStateUndefinedException& e) {
        write_error(writer, make_error_info(session.initialStateError(e)));
    } catch (const ZOLT::error_t& e) {
        write_error(writer, make_error_info(e));
    } catch (const InterruptedException& e) {
        write_error(writer, message_only_error(e.what()));
    } catch (const protocol_error& e) {
        write_plain_error(writer, e.what());
    } catch (const std::logic_error& e) {
        write_plain_error(writer, e.what());
    } catch (const std::runtime_error& e) {
        write_plain_error(writer, e.what());
    } catch (const std::bad_alloc&) {
        write_plain_error(writer, "$memory_exhausted");
    } catch (const VelmorException& e) {
        answer_engine_error(writer, e.what());
    } catch (const std::exception& e) {
        write_plain_error(writer, e.what());
    } catch (...) {
        write_plain_error(writer, "Unknown error");
    }
    return true;
}

void write_progress(message_writer& writer, const progress_info& info)
{
    writer.write_separator();
    writer.write_key("load");
    writer.write_int(info.load);
    const std::pair<const char*, uint64_t> fields[] = {
        {"vm", info.vm},     {"rss", info.rss},           {"cache", info.cache}, {"avail", info.avail},
        {"swap", info.swap}, {"swapfree", info.swapfree}, {"user", info.user},   {"sys", info.sys},
        {"timestamp", info.timestamp}};
    for (const auto& [key, value] : fields) {
        writer.write_separator();
        writer.write_key(key);
        writer.write_unsigned(value);
    }
}

bool protocol_handler::report(const progress_info& info)
{
    // The command's own answer may be half built: send the progress line on its own.
    message_writer line(out);
    line.write_object_answer("prog", [&] {
        write_progress(line, info);
    });

    // The reply comes from the same reader as the requests, so a command must have read its own
    // request to the end before its job reports progress.
    reader.begin_object();
    std::string word, args;
    reader.read_string_field("cmd", word);
    reader.read_string_field("args", args);
    reader.end_object();
    if (word == "interrupt") return true;
    if (word == "continue") return false;
    throw unexpected_command_error(word);
}
