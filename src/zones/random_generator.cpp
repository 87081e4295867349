/*
 * Draws numbers from one seeded engine through Boost distributions built afresh for the call.
 * Samplers that can be given unusable arguments check them first and throw; only then do they draw
 * and advance the engine. A sequence therefore depends on the seed and on the order and arguments
 * of earlier calls. Arcsine takes a different route: it turns one uniform01() value into a sample
 * through the quantile function.
 */
#include "zones/random_generator.h"

#include "zones/exceptions.h"
#include "zones/random_seed.h"

#include <boost/math/distributions/arcsine.hpp>
#include <boost/random/beta_distribution.hpp>
#include <boost/random/exponential_distribution.hpp>
#include <boost/random/gamma_distribution.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>
#include <boost/random/poisson_distribution.hpp>
#include <boost/random/triangle_distribution.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <boost/random/weibull_distribution.hpp>

#include <cmath>

// Defined here so that the header needs no Boost include.
struct RandomGenerator::Engine {
    boost::random::mt19937 mt;  // default-seeded with 5489, reseeded at once
};

namespace {

// False for NaN and both infinities as well as for zero and negative values.
bool positive(double x) { return std::isfinite(x) && x > 0; }

// Builds the message from its parts: a shape of -1 gives "random_gamma: the shape must be a finite
// positive number, not -1".
void requirePositive(const char* what, const char* name, double value)
{
    if (!positive(value)) throw RuntimeException("%s: %s must be a finite positive number, not %g", what, name, value);
}

}  // namespace

RandomGenerator::RandomGenerator() : engine(std::make_unique<Engine>()) { engine->mt.seed(takeRandomSeed()); }

// Defaulted here because unique_ptr can delete Engine only where the type is complete.
RandomGenerator::~RandomGenerator() = default;

// Replaces the whole engine state, so the draws that follow match those of another generator given
// the same value and the same calls.
void RandomGenerator::seed(uint32_t value) { engine->mt.seed(value); }

double RandomGenerator::uniform01()
{
    return boost::random::uniform_real_distribution<double>(0.0, 1.0)(engine->mt);
}

double RandomGenerator::uniformReal0(double x)
{
    // Boost's rejection loop never ends for an empty range or a NaN bound.
    if (!positive(x)) throw RuntimeException("random: the bound %g must be a finite positive number", x);
    return boost::random::uniform_real_distribution<double>(0.0, x)(engine->mt);
}

double RandomGenerator::uniformReal(double a, double b)
{
    // a < b is also needed for finite bounds: a == b would leave the half-open range without a
    // value.
    if (!(std::isfinite(a) && std::isfinite(b) && a < b))
        throw RuntimeException("uniform: [%g, %g) is not a finite non-empty range", a, b);
    return boost::random::uniform_real_distribution<double>(a, b)(engine->mt);
}

int32_t RandomGenerator::uniformInt(int32_t a, int32_t b)
{
    if (a > b) throw RuntimeException("uniform: [%d, %d] is an empty range", a, b);
    return boost::random::uniform_int_distribution<int32_t>(a, b)(engine->mt);
}

uint32_t RandomGenerator::uniformUInt(uint32_t a, uint32_t b)
{
    if (a > b) throw RuntimeException("uniform: [%u, %u] is an empty range", a, b);
    return boost::random::uniform_int_distribution<uint32_t>(a, b)(engine->mt);
}

// The upper end is included, so to pick from k elements pass k - 1. Being unsigned, n cannot make
// the range empty, and no check is needed.
uint32_t RandomGenerator::uniformIndex(uint32_t n)
{
    return boost::random::uniform_int_distribution<uint32_t>(0, n)(engine->mt);
}

double RandomGenerator::normal(double mean, double deviation)
{
    if (!std::isfinite(mean)) throw RuntimeException("random_normal: the mean must be finite, not %g", mean);
    // Written as a negated condition so that NaN is refused too. Zero is allowed and yields the
    // mean itself.
    if (!(std::isfinite(deviation) && deviation >= 0))
        throw RuntimeException("random_normal: the deviation must be finite and non-negative, not %g", deviation);
    return boost::random::normal_distribution<double>(mean, deviation)(engine->mt);
}

double RandomGenerator::exponential(double rate)
{
    // The rate is the inverse of the mean: rate 4 gives samples averaging 0.25.
    requirePositive("exponential", "the rate", rate);
    return boost::random::exponential_distribution<double>(rate)(engine->mt);
}

// At the largest mean the standard deviation is about 44721, which leaves over 3000 deviations
// below the 32-bit maximum of 2147483647.
double RandomGenerator::poisson(double mean)
{
    // Above 2e9 the draw would overflow the 32-bit result; NaN makes Boost loop.
    if (!(mean >= 0 && mean <= 2e9))
        throw RuntimeException("random_poisson: the mean must lie in [0, 2e9], not %g", mean);
    if (mean == 0) return 0;  // the degenerate distribution, which Boost does not accept
    return boost::random::poisson_distribution<int32_t, double>(mean)(engine->mt);
}

double RandomGenerator::gamma(double shape, double scale)
{
    requirePositive("random_gamma", "the shape", shape);
    requirePositive("random_gamma", "the scale", scale);
    // The second parameter multiplies the sample, so shape 2 and scale 3 average 6.
    return boost::random::gamma_distribution<double>(shape, scale)(engine->mt);
}

double RandomGenerator::beta(double alpha, double beta)
{
    requirePositive("random_beta", "alpha", alpha);
    requirePositive("random_beta", "beta", beta);
    return boost::random::beta_distribution<double>(alpha, beta)(engine->mt);
}

double RandomGenerator::weibull(double shape, double scale)
{
    requirePositive("random_weibull", "the shape", shape);
    requirePositive("random_weibull", "the scale", scale);
    return boost::random::weibull_distribution<double>(shape, scale)(engine->mt);
}

double RandomGenerator::triangular(double low, double mode, double high)
{
    // The mode needs no finiteness test of its own: NaN fails the comparisons, and finite ends
    // exclude infinity. It may equal either end.
    if (!(std::isfinite(low) && std::isfinite(high) && low <= mode && mode <= high && low < high))
        throw RuntimeException("random_tri: need finite low <= mode <= high with low < high, not (%g, %g, %g)", low,
                               mode, high);
    return boost::random::triangle_distribution<double>(low, mode, high)(engine->mt);
}

double random_detail::arcsineQuantile(double min, double max, double u)
{
    const boost::math::arcsine_distribution<double> dist(min, max);
    // Boost's quantile answers 0 at probability 0 whatever the range; the
    // distribution starts at min.
    if (u == 0) return min;
    // For [2, 4], u = 0.5 gives the midpoint 3, while u near 0 or 1 gives values crowding towards
    // the ends.
    return boost::math::quantile(dist, u);
}

double RandomGenerator::arcsine(double min, double max)
{
    // Built only for its argument check; uniform01() below would already have advanced the engine
    // by the time arcsineQuantile could throw.
    const boost::math::arcsine_distribution<double> check(min, max);  // throws before the draw
    return random_detail::arcsineQuantile(min, max, uniform01());
}
