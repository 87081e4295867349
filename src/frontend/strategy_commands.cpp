// The strategy commands: listing the model checker's named strategies,
// printing one, and choosing the strategies that steer simulation.

#include "driver/engine_session.h"
#include "driver/model_checker.h"
#include "frontend/commands.h"
#include "pipeline/strategy_interface.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads what serve_one left of the request after "cmd", including the closing brace, so the reader
// stands at the end of the request when the handler starts its work.
std::string read_args(message_reader& reader)
{
    std::string args;
    reader.read_string_field("args", args);
    reader.end_object();
    return args;
}

void write_names(message_writer& writer, const std::vector<std::string>& names)
{
    writer.begin_answer("ok");
    writer.write_raw("[");
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) writer.write_raw(",");
        writer.write_string(names[i]);
    }
    writer.write_raw("]");
    writer.end_answer();
}

}  // namespace

void handle_get_strategies(engine_session& session, message_reader& reader, message_writer& writer)
{
    // The value is not used, but the field still has to be consumed.
    read_args(reader);
    write_names(writer, session.strategyNames());
}

void handle_get_zone_stable_strategies(engine_session& session, message_reader& reader, message_writer& writer)
{
    read_args(reader);
    // The list starts with one fixed entry, so two matching strategies give an array of three and
    // no match still gives an array of one.
    std::vector<std::string> names{""};
    for (const auto& [name, strategy] : session.modelChecker().strategies())
        if (strategy && strategy->isZoneStable()) names.push_back(name);
    write_names(writer, names);
}

void handle_get_strategy_json(engine_session& session, message_reader& reader, message_writer& writer)
{
    const std::string name = read_args(reader);
    auto& table = session.modelChecker().strategies();
    const auto found = table.find(name);
    // A table entry that holds a null pointer is answered like a name that is absent, since there
    // is nothing to print.
    if (found == table.end() || !found->second) {
        writer.write_answer("err", "No such strategy");
        return;
    }
    std::ostringstream text;
    found->second->print(text);
    writer.write_answer("ok", text.str());
}

void handle_set_strategy(engine_session& session, message_reader& reader, message_writer& writer)
{
    // The answer is written only after the session has accepted the name; if setStrategy throws,
    // the command loop answers with the error instead.
    session.setStrategy(read_args(reader));
    writer.write_answer("ok", "");
}

void handle_set_zone_strategy(engine_session& session, message_reader& reader, message_writer& writer)
{
    // As above, a throw here leaves "ok" unwritten.
    session.setZoneStrategy(read_args(reader));
    writer.write_answer("ok", "");
}
