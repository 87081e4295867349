#include "driver/engine_session.h"
#include "frontend/commands.h"

#include <sstream>

void handle_get_options_info(engine_session& session, message_reader& reader, message_writer& writer)
{
    std::string ignored;
    reader.read_string_field("args", ignored);
    reader.end_object();
    // A fresh stream: numbers in the description use the default format, not
    // the scientific one of standard output.
    std::ostringstream description;
    session.optionsInfo(description);
    writer.write_answer("ok", description.str());
}

void handle_set_options(engine_session& session, message_reader& reader, message_writer& writer)
{
    std::string text;
    reader.read_string_field("args", text);
    reader.end_object();
    // The whole text counts: line feeds separate words like blanks.
    session.reset_options(text);
    writer.write_answer("ok", "");
}
