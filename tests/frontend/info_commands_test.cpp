/*
 * Runs the front end's own commands in process, with string streams for the engine's input and
 * output: one test hands a listener to getSystemInfo and checks session and answer, the other
 * looks names up in the command table.
 */
#include "driver/engine_session.h"
#include "frontend/commands.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {
struct silent_listener : progress_listener {
    bool report(const progress_info&) override { return false; }
};
}  // namespace

TEST(InfoCommands, GetSystemInfoInstallsTheProgressListener)
{
    silent_listener listener;
    engine_session session;
    // Starts at the comma after the command's value, where a handler takes over reading.
    std::istringstream in(R"(,"args":""})");
    std::ostringstream out;
    message_reader reader(in);
    reader.first = false;  // "cmd" has been read
    message_writer writer(out);

    // Pins the starting state, so the checks below show a change made by the handler.
    ASSERT_EQ(session.progress, nullptr);
    ASSERT_TRUE(session.options.silenceProgress);
    handle_get_system_info(session, &listener, reader, writer);
    EXPECT_EQ(session.progress, &listener);
    EXPECT_FALSE(session.options.silenceProgress);
    EXPECT_EQ(out.str().rfind("{\"res\":\"ok\",\"info\":{\"virt\":", 0), 0u) << out.str();
}

TEST(InfoCommands, TheTableHoldsTheFrontEndsOwnCommands)
{
    engine_session session;
    command_map map = get_command_map(session, nullptr);
    for (const char* name : {"getVersion", "getSystemInfo", "close", "quit"}) EXPECT_EQ(map.count(name), 1u) << name;
    EXPECT_EQ(map.count("Quit"), 0u);
}
