// "newXMLSystem3": loads a model and answers with the system description, or
// with every error and warning of the model.

#include "driver/engine_session.h"
#include "driver/model_checker.h"
#include "frontend/commands.h"
#include "frontend/error_info.h"
#include "model/document/document.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Writes a bare array, so the key is up to the caller; an empty list gives []. The comma flag is
// local because the writer's own flag tracks object members and is changed by each element's
// object.
void write_error_list(message_writer& writer, const std::vector<ZOLT::error_t>& list)
{
    writer.write_raw("[");
    bool first = true;
    for (const ZOLT::error_t& e : list) {
        if (!first)
            writer.write_raw(",");
        first = false;
        writer.begin_object();
        write_error_info(writer, make_error_info(e));
        writer.end_object();
    }
    writer.write_raw("]");
}

/// The names of the cells of all the lists, in order, as one array. A model
/// may have millions of them: they are written where they are and the
/// answer, which cannot fail any more, goes out in parts.
template <typename List>
void write_name_array(message_writer& writer, std::initializer_list<const List*> lists)
{
    writer.write_raw("[");
    // Shared by all the lists, so a comma also separates the last name of one list from the first
    // of the next, while an empty list adds nothing.
    bool comma = false;
    for (const List* list : lists) {
        forEachCell(*list, [&](const Variable& v, int32_t cell) {
            if (comma)
                writer.write_raw(",");
            comma = true;
            // A variable with a single cell goes by its plain name; otherwise each cell has a name
            // of its own.
            writer.write_string(v.cellCount() == 1 ? std::string_view(v.getName()) : v.cellName(cell));
            // Below the chunk size this only compares a position, so calling it after each name is
            // cheap.
            writer.send_committed_part();
        });
    }
    writer.write_raw("]");
}

}  // namespace

// Writes members only; the caller opens and closes the object around them.
void write_process_description(const Process& process, message_writer& writer)
{
    writer.write_string_field("name", process.name);
    writer.write_string_field("templ", process.templateName);
    writer.write_separator();
    writer.write_key("args");
    writer.write_raw("[");
    bool first = true;
    for (const ParameterDescription& p : process.parameterDescriptions) {
        // Lists parameters that are references or constants; a plain by-value parameter that is
        // not constant is left out.
        if (!p.reference && !p.constant)
            continue;
        if (!first)
            writer.write_raw(",");
        first = false;
        writer.begin_object();
        writer.write_string_field("par", p.name);
        writer.write_string_field("v", p.value);
        writer.end_object();
    }
    writer.write_raw("]");
}

// Writes the members of the info object for a model that loaded. Warnings and supported methods
// come first, while the answer is still whole in the buffer.
void write_system_description(const ZOLT::Document& document, const System& system, message_writer& writer)
{
    writer.write_separator();
    writer.write_key("warnings");
    write_error_list(writer, document.getWarnings());

    const ZOLT::supported_methods_t& methods = document.getSupportedMethods();
    writer.write_separator();
    writer.write_key("supportedMethods");
    writer.begin_object();
    const std::pair<const char*, bool> flags[] = {
        {"stochastic", methods.stochastic}, {"concrete", methods.concrete}, {"symbolic", methods.symbolic}};
    for (const auto& [key, value] : flags) {
        writer.write_separator();
        writer.write_key(key);
        writer.write_bool(value);
    }
    writer.end_object();

    writer.write_separator();
    writer.write_key("vars");
    // From here on, part of the answer may already be with the output stream and can't be
    // discarded. Whatever is written after this point, processes and charts included, must
    // therefore not fail.
    write_name_array(writer, {&system.intVariables, &system.fpVariables, &system.stateMetaVariables});

    writer.write_separator();
    writer.write_key("clocks");
    // Hybrid clocks follow the ordinary ones in the same array, with nothing to mark where they
    // begin.
    write_name_array(writer, {&system.clocks, &system.hybridClocks});

    writer.write_separator();
    writer.write_key("procs");
    writer.write_raw("[");
    for (size_t i = 0; i < system.processes.size(); ++i) {
        if (i)
            writer.write_raw(",");
        // An empty slot is written as null instead of being skipped, so a position in "procs"
        // equals the index in system.processes. With the second of three slots empty, the third
        // process is still at index 2.
        if (!system.processes[i]) {
            writer.write_raw("null");
            continue;
        }
        writer.begin_object();
        write_process_description(*system.processes[i], writer);
        writer.end_object();
    }
    writer.write_raw("]");

    writer.write_separator();
    writer.write_key("gantt");
    writer.write_raw("[");
    bool first = true;
    for (const GanttChart& chart : system.ganttCharts) {
        if (!first)
            writer.write_raw(",");
        first = false;
        writer.begin_object();
        writer.write_string_field("label", chart.name);
        writer.end_object();
    }
    writer.write_raw("]");
}

void handle_new_xml_system(engine_session& session, message_reader& reader, message_writer& writer)
{
    std::string xml;
    reader.read_string_field("args", xml);
    // The request is consumed up to its closing brace before loading starts, so a failure while
    // loading leaves nothing of it unread.
    reader.end_object();
    ZOLT::Document& document = session.newXMLSystem(xml);
    // The document comes back whether or not the model has errors, and its error list decides the
    // answer. Warnings alone still give "ok" and appear in the description.
    if (document.getErrors().empty()) {
        // Asked for only once the error list is known to be empty, since the description needs a
        // built system.
        const System& system = *session.modelChecker().getSystem();
        writer.write_object_answer("ok", [&] {
            write_system_description(document, system, writer);
        });
        return;
    }
    // With errors there is no system description, just the two lists; both keys are present even
    // when there are no warnings.
    writer.write_object_answer("error", [&] {
        writer.write_separator();
        writer.write_key("errors");
        write_error_list(writer, document.getErrors());
        writer.write_separator();
        writer.write_key("warnings");
        write_error_list(writer, document.getWarnings());
    });
}
