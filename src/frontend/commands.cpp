#include "frontend/commands.h"

command_map get_command_map(progress_listener* listener)
{
    command_map map;
    map.emplace("getSystemInfo", [listener](message_reader& r, message_writer& w) {
        handle_get_system_info(listener, r, w);
    });
    map.emplace("getVersion", handle_get_version);
    map.emplace("newXMLSystem3", handle_new_xml_system);
    map.emplace("close", handle_quit);
    map.emplace("quit", handle_quit);
    return map;
}
