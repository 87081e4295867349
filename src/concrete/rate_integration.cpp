// The adaptive integration of state-dependent rates: the embedded step with
// its error estimate and step-size choice, the loop over a duration, and the
// overflow and NaN check.

#include "concrete/generator_internal.h"
#include "concrete/request_progress.h"
#include "concrete/trace_generator.h"
#include "driver/options/verification_options.h"
#include "runtime/variable.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <string>

using namespace generator_internal;

namespace {

// Retries of one integration step before the current try is taken as it is.
constexpr int maxStepRetries = 1000;

const std::string& integrationHint()
{
    static const std::string hint = "Try decreasing the discretization step in Options->Statistical Parameters:\n";
    return hint;
}

}  // namespace

// The slopes at the current state go into stages[0], which rkfTry reads as its first slope. A
// remaining delay d shorter than the accepted step cuts the advance but not stepSize, so a cut
// last step does not shrink the next one: d = 0.2 with taken = 0.5 advances by 0.2 and returns
// 0.2.
double TraceGenerator::integrationStep(ConcreteState& state, double d)
{
    computeRates(state, rates);
    if (stages.empty()) stages.emplace_back();
    stages[0] = rates;
    const StepProposal p = rkfStep(state, stepSize, stepSize);
    stepTaken = p.taken;
    stepSize = p.next;
    const double x = d < p.taken ? d : p.taken;
    advance(state, x);
    return x;
}

void TraceGenerator::prepareStages(ConcreteState& state)
{
    computeRates(state, rates);
    if (stages.empty()) stages.emplace_back();
    stages[0] = rates;
}

void TraceGenerator::evaluateRates(ConcreteState& state, std::vector<double>& out) { computeRates(state, out); }

// Repeats rkfTry until a step is accepted, passing the previous size as h0 so that a try can tell
// growing from shrinking; on the first try both are equal. A refused try leaves its slopes in
// stages[9] for a later try that falls back to h0.
StepProposal TraceGenerator::rkfStep(ConcreteState& state, double h0, double h)
{
    for (int retry = 0;; ++retry) {
        const StepProposal p = rkfTry(state, h0, h);
        if (p.taken >= 0 || retry >= maxStepRetries) {
            if (p.taken >= 0) return p;
            // Too many retries: take this try as it is.
            rates = stages[7];
            return {h, h};
        }
        // A retry: this try's slope becomes the fallback.
        stages[9] = stages[7];
        h0 = h;
        h = p.next;
    }
}

/// One try of step h. A negative `taken` asks for a retry with `next`.
StepProposal TraceGenerator::rkfTry(ConcreteState& state, double h0, double h)
{
    const size_t size = state.getSize();
    if (stages.size() != 10) stages.resize(10);
    if (stages[0].size() != size) stages[0].resize(size, 1.0);
    // The trial points are written into the state itself, computed from the saved y0. Without the
    // final restore the caller would get back a state that has already moved, although advance is
    // still to come.
    double* v = *state.valuation();
    y0.assign(v, v + size);
    const auto& K = stages[0];
    auto& S = stages;

    evaluateRates(state, S[1]);
    auto point = [&](double hc, std::initializer_list<std::pair<double, const std::vector<double>*>> terms) {
        for (size_t i = 1; i < size; ++i) {
            double x = y0[i];
            for (const auto& [coefficient, stage] : terms) x += (hc * coefficient) * (*stage)[i];
            v[i] = x;
        }
    };
    auto restore = [&] { std::copy(y0.begin(), y0.end(), v); };

    point(h * (1.0 / 4.0), {{1.0 / 4.0, &K}});
    evaluateRates(state, S[2]);
    restore();
    point(h * (3.0 / 8.0), {{3.0 / 32.0, &K}, {9.0 / 32.0, &S[1]}});
    evaluateRates(state, S[3]);
    restore();
    point(h * (12.0 / 13.0), {{1932.0 / 2197.0, &K}, {-7200.0 / 2197.0, &S[1]}, {7296.0 / 2197.0, &S[2]}});
    evaluateRates(state, S[4]);
    restore();
    point(h, {{439.0 / 216.0, &K}, {-8.0, &S[1]}, {3680.0 / 513.0, &S[2]}, {-845.0 / 4104.0, &S[3]}});
    evaluateRates(state, S[5]);
    restore();
    point(h, {{16.0 / 135.0, &K},
              {6656.0 / 12825.0, &S[2]},
              {28561.0 / 56430.0, &S[3]},
              {-9.0 / 50.0, &S[4]},
              {2.0 / 55.0, &S[5]}});
    y5.assign(v, v + size);
    evaluateRates(state, S[7]);
    restore();
    double E = 0;
    for (size_t i = 1; i < size; ++i) {
        double y4 = y0[i];
        y4 += (h * (5.0 / 27.0)) * K[i];
        y4 += (h * (1408.0 / 2565.0)) * S[2][i];
        y4 += (h * 0.5352009744214373) * S[3][i];
        y4 += (h * (-1.0 / 5.0)) * S[4][i];
        // One step size serves the whole valuation, so the entry where the two estimates differ
        // most decides for all of them.
        E = std::max(E, std::fabs(y5[i] - y4));
    }
    restore();

    const double d = discretization();
    auto accept = [&](double taken, double next) {
        rates = S[7];
        return StepProposal{taken, next};
    };
    // Without an error estimate (exact slopes give 0) the proposal has no
    // finite value: take the step and let the next one grow by a bounded factor.
    if (!(E > 0)) return accept(h, E == 0 ? 2 * h : h);

    const double te = options->truncationTimeError;
    const double T = te > 0 ? std::min(te / h, options->truncationError) : 0.0;
    // The proposal scales h by how far the error is from the tolerance: E = T/16 gives 16^0.25 = 2
    // and N = 1.8h, while E = 32T gives (1/32)^0.2 = 0.5 and N = 0.45h.
    double N = std::pow(T / E, E < T ? 0.25 : 0.2) * (0.9 * h);
    if (h0 < h || h <= N) {
        if (h < h0 || N <= h) {
            // After growing from h0 to h the proposal no longer exceeds h. If the error still
            // passes, h is taken; if not, the result goes back to h0, whose own try had passed,
            // together with the slopes saved from it.
            if (E < T) return accept(h, N);
            if (S[9].size() != rates.size()) S[9].resize(rates.size(), 1.0);
            rates = S[9];
            return {h0, N};
        }
        // A gain below 10 percent is not worth another try: N = 1.05h accepts h, N = 1.8h asks for
        // a retry with the longer step.
        if (E <= T && N < 1.1 * h) return accept(h, N);
        return {-1.0, N};
    }
    // From here N is below h. An error that still passes keeps h: E = 0.8T gives N of about 0.95h,
    // but h is accepted. Otherwise the step shrinks with the discretization d as its floor: N =
    // 1.35d becomes d, and a step of exactly d is accepted whatever its error.
    if (E < T || (h != h0 && h == d)) return accept(h, h);
    if (N < 1.5 * d) N = d;
    if (h == d) return accept(h, h);
    return {-1.0, N};
}

// Progress is measured on entry 1 of the valuation, not by summing steps, and the last step is cut
// to what remains. The check follows each advance, so an overflow stops the loop before later
// steps build on it.
void TraceGenerator::integrate(ConcreteState& state, double x)
{
    const double* v = state.getValuation();
    const double end = v[1] + x;
    prepareStages(state);
    double time = v[1];
    while (time < end) {
        prepareStages(state);
        const StepProposal p = rkfStep(state, stepSize, stepSize);
        stepTaken = p.taken;
        stepSize = p.next;
        advance(state, end - time < p.taken ? end - time : p.taken);
        checkIntegration(state);
        if (progress != nullptr) progress->tick();
        const double now = state.getValuation()[1];
        if (!(now > time)) break;  // time stands still: no step can reach the end
        time = now;
    }
}

void TraceGenerator::checkIntegration(const ConcreteState& state) const
{
    const double* v = state.getValuation();
    for (size_t i = 1; i < state.getSize(); ++i) {
        // This catches both infinities. NaN compares false here and therefore needs its own test
        // below.
        if (std::fabs(v[i]) > maxDouble) {
            throw std::logic_error(integrationHint() + "Overflow while integrating " +
                                   system->getClock(static_cast<uint32_t>(i))->getName());
        }
        if (std::isnan(v[i])) {
            throw std::logic_error(integrationHint() + "Arithmetic error while integrating " +
                                   system->getClock(static_cast<uint32_t>(i))->getName());
        }
    }
}
