#pragma once
// The command table: every command name with its handler. A handler is called
// after the loop has read "cmd"; it reads the rest of its request and writes
// exactly one answer.

#include "driver/jobs/progress_listener.h"
#include "frontend/protocol_handler.h"

#include <string>

/// The table of every command, handing `listener` to "getSystemInfo".
command_map get_command_map(progress_listener* listener);

/// The text answered by "getVersion".
std::string version_text();

// Handlers of the front end's own commands.
void handle_get_version(message_reader& reader, message_writer& writer);
void handle_get_system_info(progress_listener* listener, message_reader& reader, message_writer& writer);
void handle_get_options_info(message_reader& reader, message_writer& writer);
void handle_set_options(message_reader& reader, message_writer& writer);
[[noreturn]] void handle_quit(message_reader& reader, message_writer& writer);
void handle_new_xml_system(message_reader& reader, message_writer& writer);
// The strategy commands.
void handle_get_strategies(message_reader& reader, message_writer& writer);
void handle_get_zone_stable_strategies(message_reader& reader, message_writer& writer);
/// The printed strategy of the name, or {"res":"err","info":"No such strategy"}.
void handle_get_strategy_json(message_reader& reader, message_writer& writer);
void handle_set_strategy(message_reader& reader, message_writer& writer);
void handle_set_zone_strategy(message_reader& reader, message_writer& writer);
