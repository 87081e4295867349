// Template parameters and instance arguments, free process parameters,
// channel priorities, I/O declarations, progress measures, Gantt charts and
// the parts of sequence charts.
#include "model_fixture.h"

#include "model/document/template.h"

#include <gtest/gtest.h>

namespace checking_test {
namespace {

using namespace ZOLT;
using namespace ZOLT::Constants;

// Each test gets a fresh document holding the declarations below, adds the parts under test
// through the document's own functions, and compares the errors in the order in which the check
// reports them.
class DeclarationChecksTest : public ::testing::Test
{
protected:
    ModelFixture m;

    void SetUp() override
    {
        // K is the one compile-time constant. The others are variables, channels and clocks, so
        // they tell a value known before the run from one that is merely of the right type. They
        // are declared first because the expressions parsed later resolve these names.
        for (const char* declaration : {"const int K = 2", "int x", "int y", "int a[3]", "int i", "double d",
                                        "chan ch", "chan cs[3]", "chan grid[2][2]", "clock z", "clock zs[2]"})
            m.declare(declaration);
    }

    // Adds an instance that binds the template's parameters to arguments parsed in the global
    // scope. Its own frame is empty, so it has no parameters of its own and the arguments must
    // fill those of the template. The instance's name also serves as its position text.
    instance_t& instantiate(const std::string& name, template_t& templ, const std::vector<const char*>& arguments)
    {
        std::vector<expression_t> args;
        for (const char* text : arguments)
            args.push_back(m.expr(text));
        return m.doc.addInstance(name, templ, frame_t::createFrame(), args, m.freshPosition(name));
    }
};

TEST_F(DeclarationChecksTest, InstanceArguments)
{
    // N needs a compile-time value, v a variable it can write, and w a value. P2 passes: K + 1 and
    // K are computable and a[2] has a constant index. P1 fails on y alone, P3 on each of its three
    // arguments, and P4 on x for the constant and on K for the writable reference, which gives 1 +
    // 3 + 2 = 6 errors.
    template_t& p = m.templ("P", "const int N, int &v, int w");
    instantiate("P1", p, {"K", "x", "y"});
    instantiate("P2", p, {"K + 1", "a[2]", "K"});
    instantiate("P3", p, {"x++", "a[i]", "1.5"});
    instantiate("P4", p, {"x", "K", "2"});
    m.check();
    EXPECT_EQ(m.errors(), (std::vector<std::string>{
                              "$Incompatible_argument @ y",                // a value needs a compile-time value
                              "$Argument_must_be_side-effect_free @ x++",  // and nothing else for it
                              "$Incompatible_argument @ a[i]",             // a written reference names one variable
                              "$Incompatible_argument @ 1.5",
                              "$Incompatible_argument @ x",
                              "$Incompatible_argument @ K",
                          }));
}

TEST_F(DeclarationChecksTest, ConstantReferenceArgumentsMustBeKnown)
{
    // A variable such as x would do for a plain reference, but a const reference also asks for a
    // value known at compile time. The literal 1.5 is accepted for q, while the variable d of the
    // same type is not.
    template_t& p = m.templ("P", "const int &r, const double q");
    instantiate("P1", p, {"K", "1.5"});
    instantiate("P2", p, {"x", "d"});
    m.check();
    EXPECT_EQ(m.errors(), (std::vector<std::string>{"$Incompatible_argument @ x", "$Incompatible_argument @ d"}));
}

TEST_F(DeclarationChecksTest, TemplateAndInstanceParameterTypesAreChecked)
{
    template_t& p = m.templ("P", "urgent int u");
    // Q binds nothing and has a parameter of its own. Neither P nor Q becomes a process, so
    // parameter types are checked on the declarations themselves.
    m.doc.addInstance("Q", p, m.parameters("const clock c"), {}, m.freshPosition("Q"));
    m.check();
    EXPECT_EQ(m.errors(), (std::vector<std::string>{"$Prefix_urgent_only_allowed_for_locations_and_channels @ urgent int",
                                                    "$Prefix_const_not_allowed_for_clocks @ const clock"}));
}

TEST_F(DeclarationChecksTest, FreeProcessParameters)
{
    m.typedefinition("int[0,3] id_t");
    // T0 and T1 pass, because a range counts whether it is written out or comes through the type
    // name. T2 to T4 have no range and T5 is a reference. T6 has two bad parameters and is
    // reported twice at the same position.
    for (const char* params : {"const id_t id", "const int[0,3] b", "const int b", "bool b", "int b", "int[0,3] &b",
                               "const int b, bool c"}) {
        // The number of templates so far becomes the name, which gives T0 to T6 in row order.
        template_t& t = m.templ(std::string("T") + std::to_string(m.doc.templates.size()), params);
        // Makes the template a process without arguments, which leaves its parameters free.
        m.process(t);
    }
    m.check();
    const std::string bad = "$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar";
    EXPECT_EQ(m.errors(), (std::vector<std::string>{bad + " @ T2", bad + " @ T3", bad + " @ T4", bad + " @ T5",
                                                    bad + " @ T6", bad + " @ T6"}));
}

TEST_F(DeclarationChecksTest, FreeParameterUsedInAnArraySize)
{
    // The range makes n acceptable as a free parameter, so the one remaining complaint is its use
    // in the array size.
    template_t& t = m.templ("T", "const int[1,3] n");
    m.declare("int arr[n]", &t);
    // The document is put together by hand here, so the restricted entry has to be made
    // explicitly; the check reads that set.
    t.restricted.insert(t.parameters[0]);
    m.process(t);
    m.check();
    EXPECT_EQ(m.errors(), std::vector<std::string>{
                              "$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_"
                              "declaration_or_select_expression @ T"});
}

TEST_F(DeclarationChecksTest, ChannelPriorities)
{
    // The index i is a variable and fails, while K in the next entry is constant and passes. The
    // empty expression stands for default and is skipped.
    m.doc.beginChanPriority(m.expr("cs[i]"));
    m.doc.addChanPriority('<', m.expr("cs[K]"));
    m.doc.addChanPriority(',', expression_t{});
    m.doc.addChanPriority('<', m.expr("x"));
    m.doc.addChanPriority('<', m.expr("grid[x++][K]"));
    m.doc.beginChanPriority(expression_t{});
    // An ill-typed entry gives only its type error, without a further report that a channel was
    // expected.
    m.doc.addChanPriority('<', m.expr("7 % 2.0"));
    m.check();
    EXPECT_EQ(m.errors(), (std::vector<std::string>{
                              "$Must_be_computable_at_compile_time @ cs[i]",
                              "$Channel_expected @ x",
                              // The side-effect test reads the whole expression at each level.
                              "$Index_must_be_side-effect_free @ grid[x++][K]",
                              "$Must_be_computable_at_compile_time @ grid[x++]",
                              "$Type_error @ 7 % 2.0",
                          }));
}

TEST_F(DeclarationChecksTest, IODeclarations)
{
    iodecl_t& first = m.doc.addIODecl();
    // Parameters must be integers known at compile time: K passes, 1.5 and true have the wrong
    // type, and x has the right type but no fixed value.
    first.param = {m.expr("K"), m.expr("1.5"), m.expr("x"), m.expr("true")};
    first.inputs = {m.expr("ch"), m.expr("cs[i]")};
    first.outputs = {m.expr("x")};
    m.check();
    EXPECT_EQ(m.errors(), (std::vector<std::string>{"$Integer_expected @ 1.5",
                                                    "$Must_be_computable_at_compile_time @ x",
                                                    "$Integer_expected @ true",
                                                    "$Must_be_computable_at_compile_time @ cs[i]",
                                                    "$Channel_expected @ x"}));
    // The inputs and outputs set the style even though some of them were reported.
    EXPECT_EQ(m.doc.syncStyle, ZOLT::sync_style_t::IO);
}

TEST_F(DeclarationChecksTest, IODeclarationsMixingStyles)
{
    // Each declaration is filled in before the next is added, so no reference is used after a
    // later insertion.
    iodecl_t& io = m.doc.addIODecl();
    io.inputs = {m.expr("ch")};
    iodecl_t& csp = m.doc.addIODecl();
    csp.csp = {m.expr("cs[0]"), m.expr("cs[1]")};
    iodecl_t& later = m.doc.addIODecl();
    later.outputs = {m.expr("cs[2]")};
    m.check();
    // One report is made per declaration: cs[1] follows cs[0] in the same list and stays silent.
    // The third declaration is reported again, although the style is already mixed by then.
    EXPECT_EQ(m.errors(), (std::vector<std::string>{"$CSP_and_IO_synchronisations_cannot_be_mixed @ cs[0]",
                                                    "$CSP_and_IO_synchronisations_cannot_be_mixed @ cs[2]"}));
    EXPECT_EQ(m.doc.syncStyle, ZOLT::sync_style_t::MIXED);

    ModelFixture n;
    n.declare("chan c");
    iodecl_t& both = n.doc.addIODecl();
    both.outputs = {n.expr("c")};
    both.csp = {n.expr("c")};
    n.check();
    EXPECT_EQ(n.errors(), std::vector<std::string>{"$CSP_and_IO_synchronisations_cannot_be_mixed @ c"});
    // Both lists hold the text c, so the position shows which was reported: the CSP entry, which
    // is read after the outputs.
    EXPECT_EQ(n.doc.errors[0].position, both.csp.front().getPosition());
}

TEST_F(DeclarationChecksTest, ProgressMeasures)
{
    // An empty guard is allowed. The double d is refused both as a measure and as a guard, so
    // neither role takes a floating point value.
    m.doc.addProgressMeasure(m.doc.globals, {}, m.expr("x"));
    m.doc.addProgressMeasure(m.doc.globals, m.expr("x > 0"), m.expr("d"));
    m.doc.addProgressMeasure(m.doc.globals, m.expr("d"), m.expr("x"));
    m.doc.addProgressMeasure(m.doc.globals, m.expr("7 % 2.0"), m.expr("x"));
    m.check();
    // An ill-typed guard reports its own error and the guard message as well.
    EXPECT_EQ(m.errors(), (std::vector<std::string>{"$Progress_measure_must_evaluate_to_a_value @ d",
                                                    "$Progress_guard_must_evaluate_to_a_boolean @ d",
                                                    "$Type_error @ 7 % 2.0",
                                                    "$Progress_guard_must_evaluate_to_a_boolean @ 7 % 2.0"}));
}

TEST_F(DeclarationChecksTest, GanttCharts)
{
    gantt_t chart;
    chart.name = "G";
    chart.parameters = m.parameters("int[0,2] g, urgent int u");
    // Each mapping holds its own parameters, a condition and a value. Here d is no boolean
    // condition, while true is accepted as the integer value.
    chart.mapping.push_back({frame_t::createFrame(), m.expr("d"), m.expr("true")});
    // A clock comparison is accepted as a condition, even against 2.5, so only the value d is
    // reported.
    chart.mapping.push_back({frame_t::createFrame(), m.expr("z > 2.5"), m.expr("d")});
    // Both expressions are fine; the error comes from the mapping's own parameter.
    chart.mapping.push_back({m.parameters("meta clock k"), m.expr("x == 1"), m.expr("x")});
    m.doc.addGantt(m.doc.globals, std::move(chart));
    m.check();
    EXPECT_EQ(m.errors(), (std::vector<std::string>{
                              "$Prefix_urgent_only_allowed_for_locations_and_channels @ urgent int",
                              "$Boolean_expected @ d",
                              "$Integer_expected @ d",
                              "$Prefix_meta_not_allowed_for_clocks @ meta clock",
                          }));
}

TEST_F(DeclarationChecksTest, SequenceChartParts)
{
    template_t& chart = m.doc.addTemplate("Chart", frame_t::createFrame(), m.freshPosition("Chart"), false);
    chart.messages.emplace_back().label = m.sync("ch");
    chart.messages.emplace_back().label = m.sync("x");
    chart.messages.emplace_back().label = m.sync("cs[x++]");
    // A message without a label gives no error.
    chart.messages.emplace_back();
    // A double cannot be a condition. The next one has a proper type but assigns x inside it, and
    // the third, which mixes a clock bound with an integer test, passes.
    chart.conditions.emplace_back().label = m.expr("d");
    chart.conditions.emplace_back().label = m.expr("(x = 1) > 0");
    chart.conditions.emplace_back().label = m.expr("z < 2 && x > 1");
    // An update that changes nothing is only a warning, so it is missing from the error list.
    chart.updates.emplace_back().label = m.expr("x");
    chart.updates.emplace_back().label = m.expr("x = 1");
    m.check();
    // The walk visits messages, then updates, then conditions.
    EXPECT_EQ(m.errors(), (std::vector<std::string>{
                              "$Channel_expected @ x",
                              "$Message_must_be_side-effect_free @ cs[x++]",
                              "$Expression_of_type (double) $cannot_be_used_as_a_condition @ d",
                              "$Condition_must_be_side-effect_free @ (x = 1) > 0",
                          }));
    EXPECT_EQ(m.warnings(), std::vector<std::string>{"$Expression_does_not_have_any_effect @ x"});
}

TEST_F(DeclarationChecksTest, ClockReferences)
{
    // The checks are called directly, without m.check(), so the document walk adds no errors of
    // its own.
    TypeChecker& checker = m.checker();
    checker.checkClockReference(m.expr("z"));
    // An element of a clock array is accepted when its index is free of side effects.
    checker.checkClockReference(m.expr("zs[K]"));
    checker.checkClockReference(m.expr("x"));
    checker.checkClockReference(m.expr("zs[x++]"));
    EXPECT_EQ(m.errors(), (std::vector<std::string>{"$Clock_expected @ x",
                                                    "$Index_must_be_side-effect_free @ zs[x++]"}));
}

}  // namespace
}  // namespace checking_test
