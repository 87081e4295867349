/*
 * Draws one branch of a probabilistic choice in two passes over the same outgoing edges. The first
 * sums the weights, and the second adds them up again until the running sum passes a uniform draw
 * scaled to that total. Both passes must pick the same edges and see the same weights, so
 * evaluating a weight must not change what the next evaluation reads.
 */
#include "concrete/branch_choice.h"

#include "concrete/concrete_errors.h"
#include "concrete/generator_internal.h"
#include "runtime/evaluation_context.h"
#include "zones/random_generator.h"

#include <cmath>
#include <limits>

using namespace generator_internal;

bool sameChoice(const Edge& a, const Edge& b)
{
    if (a.branchMark == 0 || a.branchMark != b.branchMark) return false;
    if (a.origins.empty() || b.origins.empty()) return false;
    return a.origins.front().selectValues == b.origins.front().selectValues;
}

double branchWeight(const Edge& e, EvaluationContext& c)
{
    if (!e.probabilityExpression) return 1.0;
    // NaN marks that no double result was left. Without this reset, the result of an earlier
    // expression would be taken for this weight.
    c.result = std::numeric_limits<double>::quiet_NaN();
    const int32_t v = e.probabilityExpression->evaluate(c);
    const double w = std::isnan(c.result) ? static_cast<double>(v) : c.result;
    return w > 0 ? w : 0.0;
}

Edge& drawBranch(const System& system, size_t process, const Location& at, Edge& first, EvaluationContext& c,
                 RandomGenerator& random)
{
    if (first.branchMark == 0) return first;
    double sum = 0;
    size_t branches = 0;
    for (const auto& f : outgoingOf(system, process, at)) {
        if (!sameChoice(first, *f)) continue;
        sum += branchWeight(*f, c);
        ++branches;
    }
    if (branches <= 1) return first;
    if (!(sum > 0)) throw NonPositiveSumOfWeights(at.position);
    // With weights 1 and 3 the sum is 4; a draw of 2.5 is not below 1, but it is below 4, so the
    // second branch is taken.
    const double u = random.uniformReal0(sum);
    double running = 0;
    Edge* last = &first;
    for (const auto& f : outgoingOf(system, process, at)) {
        if (!sameChoice(first, *f)) continue;
        const double w = branchWeight(*f, c);
        // Skipping zero weights also keeps such a branch out of `last`, so the fallback below
        // cannot return it.
        if (w <= 0) continue;
        running += w;
        last = f.get();
        if (u < running) return *last;
    }
    return *last;  // rounding left u at the very top
}
