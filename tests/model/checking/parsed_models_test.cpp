// Whole models written as model text, read by the parser into a document and
// checked: well-known models check clean with the methods they support, and
// mistakes are reported at the text they concern.
#include "model/checking/feature_checker.h"
#include "model/checking/type_checker.h"
#include "model_text_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ZOLT;

/// A model text read into a document and checked as the model entries do.
struct Checked : model_test::ModelText
{
    supported_methods_t methods;

    // A failed EXPECT does not stop the constructor, so a text that did not parse is still checked
    // and the test goes on to its own comparisons. Parser and checker record into the same error
    // list of the document; only because that list is expected to be empty before the checker is
    // built can a test read errors() as the checker's findings alone.
    explicit Checked(const std::string& source)
    {
        const int result = parse(PART_DOCUMENT, source);
        // Should parse answer non-zero without having recorded an error, the spare entry from
        // withLines keeps [0] valid here.
        EXPECT_EQ(result, 0) << withLines(doc.errors)[0];
        EXPECT_TRUE(doc.errors.empty()) << withLines(doc.errors)[0];
        // Building the checker already checks the before and after update hooks of the document;
        // accept then walks the declarations and templates.
        TypeChecker checker{doc};
        doc.accept(checker);
        methods = FeatureChecker{doc}.getSupportedMethods();
    }

    /// Each record as "message @ text (line N)", and an empty one after them.
    std::vector<std::string> withLines(const std::vector<ZOLT::error_t>& list) const
    {
        std::vector<std::string> out;
        for (const auto& e : list)
            out.push_back(e.msg + " @ " + at(e.position) + " (line " + std::to_string(e.start.line) + ")");
        out.emplace_back();  // so that [0] always exists
        return out;
    }

    std::vector<std::string> errors() const
    {
        // Drops the spare entry so that empty() and comparisons see real records only. The answer
        // may then have no [0]; the tests can still stream errors()[0], because gtest evaluates
        // the message only when the expectation of an empty list has failed.
        auto out = withLines(doc.errors);
        out.pop_back();
        return out;
    }
    std::vector<std::string> warnings() const
    {
        auto out = withLines(doc.warnings);
        out.pop_back();
        return out;
    }
};

// The queue has N + 1 = 7 entries for at most 6 waiting trains. dequeue lowers len before
// shifting: with len 2 and list 4, 1 it sets len to 1, copies list[1] over list[0], leaves the
// loop with i == 1 and clears list[1]. This exercises local variables, loops and function calls
// inside guards, synchronisations and updates.
const char* const trainGate = R"(
const int N = 6;
typedef int[0,N-1] id_t;
chan appr[N], stop[N], leave[N];
urgent chan go[N];

process Train(const id_t id) {
  clock x;
  state Safe, Appr { x <= 20 }, Stop, Start { x <= 15 }, Cross { x <= 5 };
  init Safe;
  trans Safe -> Appr { sync appr[id]!; assign x = 0; },
        Appr -> Stop { guard x <= 10; sync stop[id]?; },
        Appr -> Cross { guard x >= 10; assign x = 0; },
        Stop -> Start { sync go[id]?; assign x = 0; },
        Start -> Cross { guard x >= 7; assign x = 0; },
        Cross -> Safe { guard x >= 3; sync leave[id]!; };
}

process Gate() {
  id_t list[N + 1];
  int[0,N] len;
  void enqueue(id_t element) { list[len++] = element; }
  void dequeue() {
    int i = 0;
    len -= 1;
    while (i < len) { list[i] = list[i + 1]; i++; }
    list[i] = 0;
  }
  id_t front() { return list[0]; }
  id_t tail() { return list[len - 1]; }
  state Free, Occ, Stopping;
  commit Stopping;
  init Free;
  trans Free -> Occ { select e : id_t; guard len == 0; sync appr[e]?; assign enqueue(e); },
        Free -> Occ { guard len > 0; sync go[front()]!; },
        Occ -> Free { sync leave[front()]?; assign dequeue(); },
        Occ -> Stopping { select e : id_t; sync appr[e]?; assign enqueue(e); },
        Stopping -> Occ { sync stop[tail()]!; };
}

system Train, Gate;
)";

TEST(ParsedModelsTest, TrainGate)
{
    Checked model{trainGate};
    EXPECT_TRUE(model.errors().empty()) << model.errors()[0];
    EXPECT_TRUE(model.warnings().empty()) << model.warnings()[0];
    EXPECT_TRUE(model.methods.symbolic);
    // Train and Gate meet over channels that are not declared broadcast. The two models here that
    // do expect stochastic support have no channel at all (fischer) or only a broadcast one
    // (heater).
    EXPECT_FALSE(model.methods.stochastic);
    EXPECT_TRUE(model.methods.concrete);
}

// The range of id_t starts at 1, so that id == 0 can mean that no process has claimed entry. A
// process writes id while x <= 2 and enters cs only once x > 2, so the two guards must keep their
// opposite sides of k.
const char* const fischer = R"(
const int N = 6;
typedef int[1,N] id_t;
int id;

process P(const id_t pid) {
  clock x;
  const int k = 2;
  state A, req { x <= k }, wait, cs;
  init A;
  trans A -> req { guard id == 0; assign x = 0; },
        req -> wait { guard x <= k; assign x = 0, id = pid; },
        wait -> req { guard id == 0; assign x = 0; },
        wait -> cs { guard x > k && id == pid; },
        cs -> A { assign id = 0; };
}

system P;
)";

TEST(ParsedModelsTest, Fischer)
{
    Checked model{fischer};
    EXPECT_TRUE(model.errors().empty()) << model.errors()[0];
    EXPECT_TRUE(model.warnings().empty()) << model.warnings()[0];
    EXPECT_TRUE(model.methods.symbolic);
    EXPECT_TRUE(model.methods.stochastic);
    EXPECT_TRUE(model.methods.concrete);
}

// Brings together what the other models lack: a double variable, a hybrid clock with rates in
// invariants, a broadcast channel, a branchpoint and exponential rates. The weights 3 and 1 at
// Choice give Off a chance of 3/4 and Idle 1/4. The part after the semicolon in a state is its
// rate, which Idle and Listening have without an invariant.
const char* const heater = R"(
broadcast chan heat;
double temperature = 20.0;
hybrid clock energy;
const double gain = 1.5;

process Heater() {
  clock x;
  state Off { x <= 10 && energy' == 0 }, On { x <= 5 && energy' == 2 }, Idle { ; 1 : 2 };
  branchpoint Choice;
  init Off;
  trans Off -> On { guard x >= 2; sync heat!; assign x = 0, temperature = temperature + gain; },
        On -> Choice { guard x >= 1; assign x = 0; },
        Choice -> Off { probability 3; },
        Choice -> Idle { probability 1; },
        Idle -> Off { assign temperature = temperature * 0.9; };
}

process Observer() {
  int count;
  state Listening { ; 2 };
  init Listening;
  trans Listening -> Listening { sync heat?; assign count = (count + 1) % 100; };
}

system Heater, Observer;
)";

TEST(ParsedModelsTest, StochasticModelWithRates)
{
    Checked model{heater};
    EXPECT_TRUE(model.errors().empty()) << model.errors()[0];
    EXPECT_TRUE(model.warnings().empty()) << model.warnings()[0];
    EXPECT_FALSE(model.methods.symbolic);
    EXPECT_TRUE(model.methods.stochastic);
    EXPECT_TRUE(model.methods.concrete);
    EXPECT_TRUE(model.doc.locationRateFlag);
}

TEST(ParsedModelsTest, MistakesAreReportedWhereTheyAre)
{
    Checked model{R"(
int v;
double d;
const int K = 3;
int w = v;
clock c;
chan ch;
int f(int &r) { r = 1; return c; }
process P(const int[0,2] n) {
  clock x;
  state A { x < 4 }, B { d };
  init A;
  trans A -> B { guard x > 2.5 && ch; sync ch!; assign v = 1.5; },
        B -> A { sync ch; assign v; };
}
Q = P(v);
system Q;
)"};
    EXPECT_EQ(model.errors(), (std::vector<std::string>{
                                  "$Must_be_computable_at_compile_time @ v (line 5)",
                                  "$Incompatible_argument @ c (line 8)",
                                  "$Expression_of_type (double) $cannot_be_used_as_an_invariant @ d (line 11)",
                                  "$Type_error @ x > 2.5 && ch (line 13)",
                                  "$Incompatible_types @ v = 1.5 (line 13)",
                                  "$CSP_and_IO_synchronisations_cannot_be_mixed @ ch (line 14)",
                                  "$Incompatible_argument @ v (line 16)",
                              }));
    // Warnings are kept in a list of their own, so their order relative to the errors is not
    // tested.
    EXPECT_EQ(model.warnings(), (std::vector<std::string>{"$Strict_invariant @ x < 4 (line 11)",
                                                          "$Expression_does_not_have_any_effect @ v (line 14)"}));
    for (const auto& record : model.doc.errors)
        EXPECT_EQ(record.context, "(typechecking)");
}

TEST(ParsedModelsTest, FunctionBodies)
{
    // addUp has no type errors itself, but it reads the variable array a, so its call cannot
    // initialise a constant. In bad() the checker carries on after the faulty range and the faulty
    // condition, down to the last statement.
    Checked model{R"(
int a[3];
int g;
int addUp() { int s = 0; for (i : int[0,2]) { s += a[i]; } return s; }
void bad() { for (i : bool) { } while (1.5) { g++; } g; }
const int total = addUp();
process P() { state A; init A; }
system P;
)"};
    // The loop variable's const has no place in the text: the type beneath it has.
    EXPECT_EQ(model.errors(), (std::vector<std::string>{"$Scalar_set_or_integer_expected @ bool (line 5)",
                                                        "$Boolean_expected @ 1.5 (line 5)",
                                                        "$Must_be_computable_at_compile_time @ addUp() (line 6)"}));
    // The g++ in the loop body changes g and draws no warning; only the bare g does.
    EXPECT_EQ(model.warnings(),
              (std::vector<std::string>{"$Expression_does_not_have_any_effect @ g (line 5)"}));
}

}  // namespace
