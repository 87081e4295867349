// Sequence charts of XML models: instances, the prechart, messages, conditions
// and updates, chart locations as numbers, and their errors.

#include <gtest/gtest.h>

#include <algorithm>

#include "xml_support.h"

#include "row_name.h"

using namespace velmor_test;

namespace {

using velmor::test::PrintTo;

// Matches whole strings only, so a call has to be given with all its arguments. Order and repeats
// play no part; tests that depend on them compare the full list instead.
bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

/// A chart C with instances i0 (A) and i1 (B); `head` goes between the name
/// and the instances, `body` after them.
std::string chart(const std::string& body, const std::string& head = "")
{
    // The ids i0 and i1 are what sources, targets and anchors refer to, while the expected calls
    // carry the names A and B. Added instances therefore count from instance[3] in reported paths.
    return nta("<lsc><name>C</name>" + head +
               "<instance id='i0'><name>A</name></instance><instance id='i1'><name>B</name></instance>" + body +
               "</lsc><system>system A, B;</system>");
}

// The location goes in as raw text, so callers can pass values that are no numbers.
std::string prechart(const std::string& location)
{
    return "<prechart><lsclocation>" + location + "</lsclocation></prechart>";
}

// The message runs from i0 to i1 and has a label, so a readable location n gives proc_message("A",
// "B", n, ...) and no label error.
std::string message(const std::string& location)
{
    return "<message><source ref='i0'/><target ref='i1'/><lsclocation>" + location +
           "</lsclocation><label kind='message'>m</label></message>";
}

/// The chart operations the reader made, from the first instance line on.
std::vector<std::string> chart_calls(const XmlRead& read)
{
    // The list is held in a local because both iterators must come from the same container.
    // Without an instance line the search yields end() and the result is empty.
    auto calls = read.reader();
    auto first = std::find(calls.begin(), calls.end(), "proc_instance_line");
    return {first, calls.end()};
}

// Reads a model with two templates and one chart. In proc_begin the second argument is true for
// the templates and false for the chart, which also passes its type and mode. The prechart's
// location is not among the calls, but the flags bound it: true at 0 and false at 2 leave 1 or 2.
TEST(XmlCharts, SequenceChartModel)
{
    XmlRead read = read_model_file("sequence_chart.xml");
    ASSERT_EQ(failure_of(read), "");
    EXPECT_EQ(read.reader(),
              calls(R"(proc_begin("Client", true, "", ""); proc_location("_c0", false, false); )"
                    R"(proc_location_init("_c0"); proc_end; )"
                    R"(proc_begin("Server", true, "", ""); proc_location("_s0", false, false); )"
                    R"(proc_location_init("_s0"); proc_end; )"
                    R"(proc_begin("Handshake", false, "Universal", "Invariant"); proc_instance_line; )"
                    R"(proc_instance_line; prechart_set(true); proc_message("Client", "Server", 0, true); )"
                    R"(proc_message("Server", "Client", 2, false); )"
                    R"(proc_condition({"Client", "Server"}, 3, false, true); proc_LSC_update("Server", 4, false); )"
                    R"(proc_end; done)"));
    // Only the chart is listed here; the templates Client and Server are not.
    EXPECT_EQ(read.builder.lscTemplateNames, std::vector<std::string>{"Handshake"});
    const auto paths = read.paths();
    for (const char* parsed : {"/nta/lscTemplate[1]/declaration", "/nta/lscTemplate[1]/instance[2]/name",
                               "/nta/lscTemplate[1]/message[2]/label[1]", "/nta/lscTemplate[1]/condition[1]/label[1]",
                               "/nta/lscTemplate[1]/update[1]/label[1]"})
        EXPECT_TRUE(contains(paths, parsed)) << parsed;
    // The chart's declaration is read inside the chart.
    const auto trace = read.trace();
    // The declaration's calls are absent from reader(), so their order against proc_begin has to
    // be checked in trace().
    EXPECT_LT(std::find(trace.begin(), trace.end(), R"(proc_begin("Handshake", false, "Universal", "Invariant"))"),
              std::find(trace.begin(), trace.end(), R"(decl_var("seen", false))"));
    // The streamed front() is evaluated only when the check fails, which means that the list holds
    // at least one error.
    EXPECT_TRUE(read.errors().empty()) << read.errors().front();
}

// The last argument of proc_message is true when the message's location is strictly below the
// prechart's. With a prechart at 1, location 0 gives true and 1 gives false; with one at -1,
// location -2 gives true and -1 gives false. Without a prechart the flag is false even for -1, so
// -1 must not double as a mark for "no prechart".
TEST(XmlCharts, ChartLocationsAreSigned32BitNumbersComparedWithThePrechart)
{
    struct Case
    {
        std::string head;      ///< prechart or nothing
        const char* location;  ///< text of the message's lsclocation
        // The expected call in full, with the parsed number and the prechart flag.
        const char* call;
    };
    // Both ends of the signed 32-bit range must be accepted. Text after the digits is dropped, so
    // "12abc" reads as 12, and "-0" becomes plain 0.
    const Case cases[] = {
        {prechart("1"), "0", R"(proc_message("A", "B", 0, true))"},
        {prechart("1"), "1", R"(proc_message("A", "B", 1, false))"},
        {prechart("1"), "2", R"(proc_message("A", "B", 2, false))"},
        {prechart("1"), "12abc", R"(proc_message("A", "B", 12, false))"},
        {prechart("1"), "-0", R"(proc_message("A", "B", 0, true))"},
        {prechart("1"), "-1", R"(proc_message("A", "B", -1, true))"},
        {prechart("1"), "-2147483648", R"(proc_message("A", "B", -2147483648, true))"},
        {prechart("1"), "2147483647", R"(proc_message("A", "B", 2147483647, false))"},
        // -1 is a chart location like any other, also for the prechart.
        {"", "-1", R"(proc_message("A", "B", -1, false))"},
        {prechart("-1"), "-2", R"(proc_message("A", "B", -2, true))"},
        {prechart("-1"), "-1", R"(proc_message("A", "B", -1, false))"},
    };
    for (const Case& c : cases) {
        // Head and location together identify the row in a failure message.
        SCOPED_TRACE(c.head + c.location);
        XmlRead read = read_xml(chart(c.head + message(c.location)));
        // A failed read stops the test here, since the calls made up to the failure would only
        // produce misleading follow-up errors.
        ASSERT_EQ(failure_of(read), "");
        EXPECT_TRUE(contains(read.reader(), c.call)) << testing::PrintToString(read.reader());
        // The prechart call is expected for charts without a prechart too, then with false.
        EXPECT_TRUE(contains(read.reader(), c.head.empty() ? "prechart_set(false)" : "prechart_set(true)"));
    }
}

// These faults end the reading with an exception, unlike the missing labels and anchors further
// down, which are recorded as model errors while the reading comes to its normal end.
TEST(XmlCharts, ChartLocationsWithoutANumberEndTheReading)
{
    // The first two rows lie one beyond each end of the 32-bit range. A number must start at the
    // first character, so " 5" and "+5" are invalid, whereas text that is empty or all blanks
    // counts as missing, just like a self-closing or absent lsclocation. A reference fails both
    // when the attribute is absent and when it names an unknown id such as i9.
    const std::pair<std::string, const char*> cases[] = {
        {chart(message("2147483648")), "Invalid LSC location"},
        {chart(message("-2147483649")), "Invalid LSC location"},
        {chart(message(" 5")), "Invalid LSC location"},
        {chart(message("+5")), "Invalid LSC location"},
        {chart(message("five")), "Invalid LSC location"},
        {chart(message("")), "Missing LSC location"},
        {chart(message("  ")), "Missing LSC location"},
        {chart("<message><source ref='i0'/><target ref='i1'/><lsclocation/><label kind='message'>m</label>"
               "</message>"),
         "Missing LSC location"},
        {chart("<prechart></prechart>"), "Missing LSC location"},
        {chart("<update><anchor instanceid='i0'/><label kind='update'>u</label></update>"),
         "Missing LSC location"},
        {chart("<condition><anchor/><lsclocation>1</lsclocation><temperature>hot</temperature>"
               "<label kind='condition'>c</label></condition>"),
         "Missing reference"},
        {chart("<message><source ref='i9'/><target ref='i1'/><lsclocation>1</lsclocation></message>"),
         "Missing reference"},
    };
    for (const auto& [xml, error] : cases) {
        SCOPED_TRACE(xml);
        XmlRead read = read_xml(xml);
        EXPECT_EQ(failure_of(read), error);
        // The message alone does not fix the exception's type, so the stored failure is thrown
        // again to check it.
        EXPECT_THROW(read.rethrow(), ZOLT::XMLDocError);
    }
}

// Anchors keep their document order rather than that of the instances: i1 before i0 gives {"B",
// "A"}.
TEST(XmlCharts, HotConditionsAndTheirAnchors)
{
    // Blanks around the temperature are ignored but case counts. Anything other than "hot", even
    // an empty element, gives a condition that is not hot, without ending the reading.
    const std::pair<const char*, bool> cases[] = {
        {"hot", true}, {" hot\n", true}, {"HOT", false}, {"warm", false}, {"", false}};
    for (const auto& [temperature, hot] : cases) {
        SCOPED_TRACE(temperature);
        // The first piece is made a std::string so that the temperature, a plain character
        // pointer, can be appended with +.
        XmlRead read = read_xml(chart(std::string{"<condition><anchor instanceid='i1'/><anchor instanceid='i0'/>"
                                                  "<lsclocation>3</lsclocation><temperature>"} +
                                      temperature + "</temperature><label kind='condition'>c</label></condition>"));
        ASSERT_EQ(failure_of(read), "");
        EXPECT_TRUE(contains(read.reader(), std::string{R"(proc_condition({"B", "A"}, 3, false, )"} +
                                                (hot ? "true" : "false") + ")"));
    }
}

// The type is recognised in any case. The fault is a model error at the prechart element, and the
// chart is still read to its end.
TEST(XmlCharts, ExistentialChartsMustNotHaveAPrechart)
{
    for (const char* type : {"existential", "Existential", "EXISTENTIAL"}) {
        SCOPED_TRACE(type);
        // The type goes in as the head, before the instances. Message 0 lies below prechart 1, so
        // its flag shows whether the rejected prechart is still applied.
        XmlRead read = read_xml(chart(prechart("1") + message("0"), std::string{"<type>"} + type + "</type>"));
        ASSERT_EQ(failure_of(read), "");
        EXPECT_EQ(read.errors(), std::vector<std::string>{
                                     "$Existential_charts_must_not_have_prechart @ /nta/lscTemplate[1]/prechart 1:1"});
        // The prechart still counts.
        EXPECT_EQ(chart_calls(read), calls(R"(proc_instance_line; proc_instance_line; prechart_set(true); )"
                                           R"(proc_message("A", "B", 0, true); proc_end; done)"));
    }
}

// One faulty chart with the calls and errors it must give. The type has to stay in this namespace,
// where argument-dependent lookup finds the PrintTo named by the using-declaration above.
struct ChartCase
{
    // Intended for the test's name, so it should be unique and hold only letters, digits and
    // underscores, as GoogleTest demands.
    const char* name;
    std::string xml;
    std::vector<std::string> calls;   ///< chart_calls
    // Each entry reads "message @ path line:column", in the order reported.
    std::vector<std::string> errors;
};

class XmlChartErrors : public testing::TestWithParam<ChartCase> {};

// Both lists are compared whole, so an extra call or a second error fails the row as well.
TEST_P(XmlChartErrors, ReportedAtTheirElement)
{
    const ChartCase& c = GetParam();
    XmlRead read = read_xml(c.xml);
    ASSERT_EQ(failure_of(read), "");
    EXPECT_EQ(chart_calls(read), c.calls);
    EXPECT_EQ(read.errors(), c.errors);
}

// A missing label is reported but the element's call is still made. A missing anchor or
// temperature drops the call and halts the reader at that element; the system after it is then not
// reached, which adds the $Missing_system_tag error, yet proc_end and done still follow. A message
// after a condition has the same effect without an error of its own.
INSTANTIATE_TEST_SUITE_P(
    Charts, XmlChartErrors,
    testing::Values(
        ChartCase{"MessageWithoutLabel",
                  chart("<message><source ref='i0'/><target ref='i1'/><lsclocation>1</lsclocation></message>"),
                  calls(R"(proc_instance_line; proc_instance_line; prechart_set(false); )"
                        R"(proc_message("A", "B", 1, false); proc_end; done)"),
                  {"$Message_label_is_required @ /nta/lscTemplate[1]/message[1] 1:1"}},
        ChartCase{"ConditionWithoutLabel",
                  chart("<condition><anchor instanceid='i0'/><lsclocation>1</lsclocation>"
                        "<temperature>cold</temperature></condition>"),
                  calls(R"(proc_instance_line; proc_instance_line; prechart_set(false); )"
                        R"(proc_condition({"A"}, 1, false, false); proc_end; done)"),
                  {"$Condition_label_is_required @ /nta/lscTemplate[1]/condition[1]/temperature[1] 1:1"}},
        ChartCase{"UpdateWithoutLabel",
                  chart("<update><anchor instanceid='i1'/><lsclocation>1</lsclocation></update>"),
                  calls(R"(proc_instance_line; proc_instance_line; prechart_set(false); )"
                        R"(proc_LSC_update("B", 1, false); proc_end; done)"),
                  {"$Update_label_is_required @ /nta/lscTemplate[1]/update[1] 1:1"}},
        // The reader stands at the chart location, which ends every sequence.
        ChartCase{"ConditionWithoutAnchor",
                  chart("<condition><lsclocation>1</lsclocation><temperature>hot</temperature>"
                        "<label kind='condition'>c</label></condition>"),
                  calls(R"(proc_instance_line; proc_instance_line; prechart_set(false); proc_end; done)"),
                  {"Missing anchor element @ /nta/lscTemplate[1]/condition[1] 1:1",
                   "$Missing_system_tag @ /nta 1:1"}},
        ChartCase{"ConditionWithoutTemperature",
                  chart("<condition><anchor instanceid='i0'/><lsclocation>1</lsclocation>"
                        "<label kind='condition'>c</label></condition>"),
                  calls(R"(proc_instance_line; proc_instance_line; prechart_set(false); proc_end; done)"),
                  {"Missing temperature @ /nta/lscTemplate[1]/condition[1] 1:1", "$Missing_system_tag @ /nta 1:1"}},
        ChartCase{"UpdateWithoutAnchor",
                  chart("<update><lsclocation>1</lsclocation><label kind='update'>u</label></update>"),
                  calls(R"(proc_instance_line; proc_instance_line; prechart_set(false); proc_end; done)"),
                  {"Missing anchor element @ /nta/lscTemplate[1]/update[1] 1:1", "$Missing_system_tag @ /nta 1:1"}},
        ChartCase{"InstanceWithoutId", chart("<instance/><instance id=' '/>" + message("1")),
                  calls(R"(proc_instance_line; proc_instance_line; prechart_set(false); )"
                        R"(proc_message("A", "B", 1, false); proc_end; done)"),
                  {"Instance tag must have a unique \"id\" attribute @ /nta/lscTemplate[1]/instance[3] 1:1",
                   "Instance tag must have a unique \"id\" attribute @ /nta/lscTemplate[1]/instance[4] 1:1"}},
        // Messages, conditions and updates come as three blocks in this order.
        ChartCase{"MessageAfterACondition",
                  chart("<condition><anchor instanceid='i0'/><lsclocation>1</lsclocation><temperature>hot"
                        "</temperature><label kind='condition'>c</label></condition>" +
                        message("2")),
                  calls(R"(proc_instance_line; proc_instance_line; prechart_set(false); )"
                        R"(proc_condition({"A"}, 1, false, true); proc_end; done)"),
                  {"$Missing_system_tag @ /nta 1:1"}}),
    velmor::test::RowName{});

// An instance without a name gives one error at the instance. A keyword as name gives two at the
// name element, since the refused name then counts as missing.
TEST(XmlCharts, InstanceNamesAreRequiredAndNoKeywords)
{
    XmlRead read = read_xml(chart("<instance id='i2'/><instance id='i3'><name>const</name></instance>"));
    ASSERT_EQ(failure_of(read), "");
    // The errors are looked up one by one, so neither their order nor further errors matter here.
    const auto errors = read.errors();
    EXPECT_TRUE(contains(errors, "$Instance_name_is_required @ /nta/lscTemplate[1]/instance[3] 1:1"));
    EXPECT_TRUE(contains(errors, "$Keywords_are_not_allowed_here @ /nta/lscTemplate[1]/instance[4]/name 1:1"));
    EXPECT_TRUE(contains(errors, "$Instance_name_is_required @ /nta/lscTemplate[1]/instance[4]/name 1:1"));
}

}  // namespace
