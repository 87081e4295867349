// Instantiations, the system line, priorities, progress measures and the
// update hooks.

#include <gtest/gtest.h>

#include <set>

#include "builder_fixture.h"

namespace {

using namespace ZOLT::Constants;
using builders_test::document;

// Shared prefix for the tests that append their own system text. A takes no parameters, B takes
// one constant that also sizes its array v, and C takes a reference followed by a constant. The
// global g serves as a reference argument and as a visible name that is no template.
const char* const templates =
    "int g;\n"
    "process A() { state l; init l; }\n"
    "process B(const int n) { int v[n]; state l; init l; }\n"
    "process C(int &r, const int k) { state l; init l; }\n";

TEST(SystemBuilding, InstancesAndProcesses)
{
    // B2 gives one argument for B's one parameter, so nothing stays open. Free gives C both its
    // arguments but adds its own j, which leaves 1 unbound, 2 arguments and 3 parameters in its
    // frame. Half gives one argument where C needs two.
    auto built = document(std::string{templates} +
                          "const int N = 2;\n"
                          "B2 = B(N + 1);\n"
                          "Free(const int j) = C(g, j);\n"
                          "Half = C(g);\n"  // too few
                          "system A, B2, Free, A;");
    // Once A is a process, its name is no template any more.
    EXPECT_EQ(built->errors(),
              (std::vector<std::string>{"$Too_few_arguments @ Half = C(g);", "$Not_a_template: A @ A"}));
    // Half failed and leaves no instance behind, so just B2 and Free are in the list. This is an
    // ASSERT because front() and back() are read next.
    ASSERT_EQ(built->doc.instances.size(), 2u);

    const ZOLT::instance_t& b2 = built->doc.instances.front();
    EXPECT_EQ(b2.uid.getType().getKind(), INSTANCE);
    EXPECT_EQ(b2.unbound, 0u);
    EXPECT_EQ(b2.arguments, 1u);
    EXPECT_EQ(b2.templ, &built->templ("B"));
    ASSERT_EQ(b2.mapping.size(), 1u);
    // The mapping keeps the argument as the unevaluated expression, so the text is N + 1 and not
    // 3.
    EXPECT_EQ(b2.mapping.begin()->second.str(), "N + 1");
    // n decides an array size of B, so what its argument reads restricts B2.
    std::set<std::string> restricted;
    for (const auto& s : b2.restricted)
        restricted.insert(s.getName());
    EXPECT_EQ(restricted, std::set<std::string>{"N"});

    const ZOLT::instance_t& free = built->doc.instances.back();
    EXPECT_EQ(free.unbound, 1u);
    EXPECT_EQ(free.arguments, 2u);
    EXPECT_EQ(free.parameters.getSize(), 3u);  // j, then C's r and k
    EXPECT_EQ(free.parameters[0].getName(), "j");
    // C has no array whose size depends on k, so passing j on restricts nothing.
    EXPECT_TRUE(free.restricted.empty());

    std::vector<std::string> processes;
    for (const auto& p : built->doc.processes)
        processes.push_back(p.uid.getName());
    // Processes follow the order of the system line, and the second A adds an error but no entry.
    EXPECT_EQ(processes, (std::vector<std::string>{"A", "B2", "Free"}));
    // Steps from begin() to the element at i, which must be 0, 1 or 2 here.
    auto process = [&](size_t i) { return std::next(built->doc.processes.begin(), static_cast<long>(i)); };
    EXPECT_EQ(process(0)->uid.getType().getKind(), PROCESS);
    EXPECT_EQ(process(1)->uid.getType().getKind(), PROCESS);
    // One open parameter turns Free into a process set, and its type has size 1 for j. A and B2
    // have nothing open and are plain processes.
    EXPECT_EQ(process(2)->uid.getType().getKind(), PROCESS_SET);
    EXPECT_EQ(process(2)->uid.getType().size(), 1u);
    // The symbol's data is compared by address: it must point at the list element itself, not at a
    // copy.
    EXPECT_EQ(process(1)->uid.getData(), &*process(1));
    EXPECT_TRUE(built->templ("A").instantiated);
    EXPECT_TRUE(built->templ("B").instantiated);
    // B and C do not stand on the system line themselves, yet carry the mark too.
    EXPECT_TRUE(built->templ("C").instantiated);
    EXPECT_FALSE(built->doc.hasPriorities);
    // The failed Half must also take its argument off the expression stack, or later declarations
    // would find a stray operand there.
    EXPECT_TRUE(built->builder.getExpressions().empty());
}

TEST(SystemBuilding, Mistakes)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> errors;
    };
    // An unknown name and a variable give the same message when instantiated. With g = B(1) just
    // the duplicate is reported: g on the system line then finds the new instance, whereas in the
    // row without it g is still the int and is refused. When J = I() fails, J is not defined, so
    // the system line adds a second error.
    const Case cases[] = {
        {"I = B(1, 2);\nsystem A;", {"$Too_many_arguments @ I = B(1, 2);"}},
        {"I = Nothing(1);\nsystem A;", {"$Not_a_template @ I = Nothing"}},
        {"I = g(1);\nsystem A;", {"$Not_a_template @ I = g"}},
        {"g = B(1);\nsystem A, g;", {"$Duplicate_definition_of g @ g = B"}},
        {"system A, Nobody;", {"$No_such_process: Nobody @ Nobody"}},
        {"system A, g;", {"$Not_a_template: g @ g"}},
        {"I(int a) = B(a);\nJ = I(1);\nsystem J;", {}},
        {"I(int a) = B(a);\nJ = I();\nsystem J;", {"$Too_few_arguments @ J = I();", "$No_such_process: J @ J"}},
    };
    for (const auto& c : cases) {
        auto built = document(std::string{templates} + c.text);
        EXPECT_EQ(built->errors(), c.errors) << c.text;
        // Also checked for the failing rows, so error paths must clear the expression stack as
        // well.
        EXPECT_TRUE(built->builder.getExpressions().empty()) << c.text;
    }
}

TEST(SystemBuilding, ChartInstancesAreNotProcesses)
{
    // The builder is called directly here, in the order a parser would use: the template is closed
    // before it is instantiated, and each begin has its end.
    auto built = builders_test::declarations("");
    ZOLT::DocumentBuilder& b = built->builder;
    b.proc_begin("Chart", false, "universal", "");
    b.proc_end();
    b.instantiation_begin("I", 0, "Chart");
    b.instantiation_end("I", 0, "Chart", 0);
    ASSERT_EQ(built->doc.lscInstances.size(), 1u);
    EXPECT_EQ(built->doc.lscInstances.front().uid.getType().getKind(), LSC_INSTANCE);
    // Called directly, process() throws for a wrong kind of instance. ADD_FAILURE covers the path
    // where nothing is thrown, which the catch alone would let pass.
    try {
        b.process("I");
        ADD_FAILURE() << "a chart instance became a process";
    } catch (const ZOLT::TypeException& e) {
        EXPECT_EQ(std::string{e.what()}, "$Not_a_template: I");
    }
    EXPECT_TRUE(built->doc.processes.empty());
}

TEST(SystemBuilding, PrioritiesProgressAndUpdateHooks)
{
    auto built = document(
        "chan a, b, c[2];\n"
        "chan priority default < a, b < c[1];\n"
        "chan priority a;\n"
        "int x;\n"
        "before_update { x = 1 }\n"
        "after_update { x = 2 }\n"
        "after_update { x = 3 }\n"
        "process P() { state l; init l; }\n"
        "system P;\n"
        "progress { x; x > 0 : x + 1; }");
    ASSERT_TRUE(built->errors().empty()) << built->errors()[0];
    EXPECT_TRUE(built->doc.hasPriorities);
    // Each chan priority declaration makes its own entry, so the second one does not extend the
    // first.
    ASSERT_EQ(built->doc.chanPriorities.size(), 2u);
    const ZOLT::chan_priority_t& first = built->doc.chanPriorities.front();
    EXPECT_TRUE(first.head.empty());  // default
    std::vector<std::string> tail;
    // A tail entry pairs a channel with the separator written before it. For default < a, b < c[1]
    // the tail is <a then ,b then <c[1].
    for (const auto& [separator, channel] : first.tail)
        tail.push_back(std::string(1, separator) + channel.str());
    EXPECT_EQ(tail, (std::vector<std::string>{"<a", ",b", "<c[1]"}));
    EXPECT_EQ(built->doc.chanPriorities.back().head.str(), "a");

    EXPECT_EQ(built->doc.getProcPriority("P"), 0);
    EXPECT_EQ(built->doc.getBeforeUpdate().str(), "x = 1");
    // The later after_update replaces the earlier one, so x = 2 is gone.
    EXPECT_EQ(built->doc.getAfterUpdate().str(), "x = 3");

    ASSERT_EQ(built->doc.globals.progress.size(), 2u);
    // A measure written without a guard keeps an empty guard expression; no constant is put in its
    // place.
    EXPECT_TRUE(built->doc.globals.progress.front().guard.empty());
    EXPECT_EQ(built->doc.globals.progress.front().measure.str(), "x");
    EXPECT_EQ(built->doc.globals.progress.back().guard.str(), "x > 0");
    EXPECT_EQ(built->doc.globals.progress.back().measure.str(), "x + 1");
    EXPECT_TRUE(built->builder.getExpressions().empty());
}

TEST(SystemBuilding, ProcessPriorityGroups)
{
    auto built = document(
        "process P() { state l; init l; }\nQ = P(); R2 = P(); S = P();\n"
        "system P, Q < R2, S;");
    ASSERT_TRUE(built->errors().empty()) << built->errors()[0];
    // A comma keeps the current priority and < raises it by one, so P and Q get 0 while R2 and S
    // get 1.
    EXPECT_EQ(built->doc.getProcPriority("P"), 0);
    EXPECT_EQ(built->doc.getProcPriority("Q"), 0);
    EXPECT_EQ(built->doc.getProcPriority("R2"), 1);
    EXPECT_EQ(built->doc.getProcPriority("S"), 1);
    EXPECT_TRUE(built->doc.hasPriorities);

    // Commas alone give no ordering, so the flag stays false.
    auto flat = document("process P() { state l; init l; }\nQ = P();\nsystem P, Q;");
    EXPECT_FALSE(flat->doc.hasPriorities);

    // Any visible name may be given a priority; an unknown one is reported.
    auto direct = builders_test::declarations("int v;");
    direct->builder.proc_priority("v");
    direct->builder.proc_priority("nobody");
    ASSERT_EQ(direct->doc.getErrors().size(), 1u);
    EXPECT_EQ(direct->doc.getErrors()[0].msg, "$No_such_process: nobody");
    EXPECT_EQ(direct->doc.procPriority.count("v"), 1u);
}

}  // namespace
