/*
 * Answers the version and system information requests and ends the process on quit; the first two
 * drop "args" and close the request before writing, so a malformed request throws before an answer
 * is begun.
 */
#include "driver/engine_session.h"
#include "frontend/commands.h"
#include "frontend/version.h"
#include "zones/system_stats.h"

#include <cstdlib>

std::string version_text()
{
    return std::string("VELMOR version ") + VELMOR_VERSION + " (rev. " + VELMOR_REVISION + "), " +
           VELMOR_RELEASE_MONTH + " " + VELMOR_RELEASE_YEAR + " -- server.";
}

void handle_get_version(message_reader& reader, message_writer& writer)
{
    std::string ignored;
    reader.read_string_field("args", ignored);
    reader.end_object();
    writer.write_answer("ok", version_text());
}

void handle_get_system_info(engine_session& session, progress_listener* listener, message_reader& reader,
                            message_writer& writer)
{
    std::string ignored;
    reader.read_string_field("args", ignored);
    reader.end_object();

    SystemMemoryInfo mem;
    get_system_memory(mem);
    // The session gets its listener only when a virtual memory total was found; a null listener
    // silences progress.
    if (mem.virtualTotal != 0) {
        session.progress = listener;
        session.options.silenceProgress = listener == nullptr;
    }

    writer.write_object_answer("ok", [&] {
        const std::pair<const char*, uint64_t> fields[] = {
            {"virt", mem.virtualTotal}, {"phys", mem.physical}, {"swap", mem.swapTotal}};
        for (const auto& [key, value] : fields) {
            writer.write_separator();
            writer.write_key(key);
            writer.write_unsigned(value);
        }
    });
}

void handle_quit(message_reader&, message_writer&)
{
    // Nothing is answered. exit destroys static objects but not those still on the stack.
    std::exit(0);
}
