// Test mode of the model checker: one verdict line per checked query.
#include "driver/model_checker.h"
#include "driver/jobs/verification_job.h"
#include "sampling/bound_intervals.h"
#include "sampling/hypothesis_tests.h"
#include "sampling/test_expectation.h"

#include <iostream>
#include <string>
#include <variant>

namespace {

constexpr ZOLT::status_t errorStatus = ZOLT::ERROR;

void passed() { std::cout << " -- Test passed.\n"; }

// A definite expectation needs exactly its own status, while a maybe expectation also accepts the
// definite one on its side: expecting MAYBE_SATISFIED passes on SATISFIED, but expecting SATISFIED
// fails on MAYBE_SATISFIED. WAITING and RUNNING match nothing, not even themselves.
bool statusMatches(ZOLT::status_t expected, ZOLT::status_t actual)
{
    switch (expected) {
    case ZOLT::SATISFIED: return actual == ZOLT::SATISFIED;
    case ZOLT::UNSATISFIED: return actual == ZOLT::UNSATISFIED;
    case ZOLT::MAYBE_SATISFIED: return actual == ZOLT::SATISFIED || actual == ZOLT::MAYBE_SATISFIED;
    case ZOLT::MAYBE_UNSATISFIED: return actual == ZOLT::UNSATISFIED || actual == ZOLT::MAYBE_UNSATISFIED;
    case ZOLT::ERROR: return actual == ZOLT::ERROR;
    case ZOLT::WAITING:
    case ZOLT::RUNNING: break;
    }
    return false;
}

/// Kinds whose result is a number: an error status first, then the value.
/// `pValue` gives the test's p-value for the expected value.
template <typename PValue>
void testNumber(const AbstractJob& job, const ZOLT::PropInfo::expect_t& expect, double alpha, PValue pValue)
{
    const auto* expectedStatus = std::get_if<ZOLT::status_t>(&expect.value);
    if (job.status == errorStatus) {
        if (expectedStatus != nullptr) {
            if (*expectedStatus == errorStatus)
                passed();
            else
                printStatusMismatch(*expectedStatus, errorStatus);
            return;
        }
        printErrorMismatch(job.interval);
    }
    if (expectedStatus != nullptr) {
        std::cout << " -- Test inconclusive: result is qualitative, but expectation is not.\n";
        return;
    }
    // The expectation is known not to be a status here; std::get throws if it is not a double
    // either.
    const double expected = std::get<double>(expect.value);
    // A high p-value means the samples do not contradict the expected value. The comparison is
    // strict: with alpha 0.05, a p-value of 0.3 passes and one of exactly 0.05 fails.
    if (pValue(expected) > alpha)
        passed();
    else
        printTestFailure(job.interval, expected, std::cout);
}

}  // namespace

// Returns true on every path, with or without an expectation, so the verdict is found only in the
// printed line.
bool ModelChecker::testExpectation(const std::shared_ptr<AbstractJob>& tested)
{
    const AbstractJob& j = *tested;
    if (!j.query.expect) return true;
    const ZOLT::PropInfo::expect_t& expect = *j.query.expect;
    const double alpha = options.testAlpha;
    using K = QueryKind;
    // The kind comes from the search settings, not from the job. When unset it counts as Safety,
    // which lands in the default branch and compares statuses.
    switch (search.settings().queryKind.value_or(K::Safety)) {
    case K::ProbabilityBoxTest:
    case K::ProbabilityDiamondTest:
    case K::ProbabilityComparison:
    case K::LearnUntil:
    case K::LearnEventually:
    case K::LearnMinimum:
    case K::LearnMaximum: std::cout << " -- Test inconclusive: checks are not implemented.\n"; break;
    case K::ProbabilityBox:
    case K::ProbabilityDiamond:
    case K::SimulateFiltered:
    case K::MitlProbability:
        testNumber(j, expect, alpha, [&](double x) { return binomialTest(j.runs, j.successes, x); });
        break;
    case K::Expectation:
        testNumber(j, expect, alpha, [&](double x) {
            // The t-test estimates a variance and so needs two samples or more. A single sample of
            // 4.0 against an expected 4.0 gives 1.0, which passes for any alpha below 1.
            if (j.samples.size() > 1) return studentTTest(j.samples, x);
            // One sample passes only when it is the value; none never does.
            return !j.samples.empty() && j.samples.front() == x ? 1.0 : 0.0;
        });
        break;
    default:
        if (const auto* expected = std::get_if<ZOLT::status_t>(&expect.value)) {
            if (statusMatches(*expected, j.status))
                passed();
            else
                printStatusMismatch(*expected, j.status);
        } else {
            std::cout << " -- Test inconclusive: result is quantitative, but expectation is not.\n";
        }
    }
    // The verdict lines end in a plain newline, which need not flush, so the output is pushed out
    // here after each query.
    std::cout.flush();
    return true;
}
