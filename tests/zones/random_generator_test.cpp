/*
 * Checks a seeded random number generator by running pairs of generators in lockstep. Two
 * generators given equal seeds must yield equal raw words, so comparing the next raw word after
 * some calls shows whether those calls consumed engine output. That comparison proves seeding
 * order, repeatability, and that degenerate or rejected arguments leave the engine untouched.
 * Default construction takes its seed from a process-wide counter set by setRandomSeed, while
 * seed() on an instance replaces that choice, which keeps the tests independent of one another.
 */
#include "zones/random_generator.h"

#include "zones/exceptions.h"
#include "zones/random_seed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reads one unscaled engine word by asking for the full 32-bit range. The range holds 2^32 values,
// a count that wraps to 0 in 32 bits, so the generator has to handle this width without scaling.
uint32_t raw(RandomGenerator& g) { return g.uniformUInt(0, 0xFFFFFFFFu); }

}  // namespace

TEST(RandomGenerator, GeneratorsTakeSuccessiveSeedsFromTheCounter)
{
    setRandomSeed(7);
    RandomGenerator first;
    RandomGenerator second;
    // Must be constructed after first and second, because construction also takes a seed from the
    // counter. Declared earlier, it would use up 7 and shift the others to 8 and 9.
    RandomGenerator reference;
    reference.seed(7);
    std::mt19937 standard(7);  // the same Mersenne twister
    for (int i = 0; i < 100; ++i) {
        const uint32_t v = raw(first);
        EXPECT_EQ(v, raw(reference));
        EXPECT_EQ(v, standard());
    }
    reference.seed(8);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(raw(second), raw(reference));

    // At the largest 32-bit seed the counter wraps: last gets 4294967295 and wrapped gets 0.
    setRandomSeed(4294967295u);
    RandomGenerator last;
    RandomGenerator wrapped;
    reference.seed(4294967295u);
    EXPECT_EQ(raw(last), raw(reference));
    reference.seed(0);
    EXPECT_EQ(raw(wrapped), raw(reference));
}

TEST(RandomGenerator, SameSeedRepeatsEveryDistribution)
{
    RandomGenerator a;
    RandomGenerator b;
    a.seed(123);
    b.seed(123);
    // A braced initializer list evaluates its elements left to right, so both generators make
    // these draws in the same order.
    auto draws = [](RandomGenerator& g) {
        return std::vector<double>{g.uniform01(),          g.uniformReal0(3),      g.uniformReal(-2, 2),
                                   double(g.uniformInt(-9, 9)), double(g.uniformIndex(10)), g.normal(1, 2),
                                   g.exponential(0.5),     g.poisson(3.5),         g.poisson(40),
                                   g.gamma(2, 1.5),        g.beta(2, 3),           g.weibull(1.5, 2),
                                   g.triangular(0, 1, 4),  g.arcsine(-1, 3)};
    };
    // Compares the doubles exactly, with no tolerance, so any difference in how the engine is
    // consumed shows up here or in a later element.
    EXPECT_EQ(draws(a), draws(b));
}

TEST(RandomGenerator, DegenerateRangesDrawNothing)
{
    RandomGenerator g;
    RandomGenerator reference;
    g.seed(99);
    reference.seed(99);
    EXPECT_EQ(g.uniformIndex(0), 0u);
    EXPECT_EQ(g.uniformInt(5, 5), 5);
    EXPECT_EQ(g.uniformUInt(9, 9), 9u);
    EXPECT_EQ(g.poisson(0), 0.0);
    // Had any of the four calls above consumed a word, g would be ahead of reference and the two
    // would differ.
    EXPECT_EQ(raw(g), raw(reference));
}

TEST(RandomGenerator, DrawsStayInTheirRanges)
{
    RandomGenerator g;
    g.seed(2024);
    std::set<int32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const double u = g.uniform01();
        EXPECT_TRUE(u >= 0 && u < 1);
        const double r = g.uniformReal(0, 1);
        EXPECT_TRUE(r >= 0 && r < 1);
        const double r0 = g.uniformReal0(0.25);
        EXPECT_TRUE(r0 >= 0 && r0 < 0.25);
        const int32_t k = g.uniformInt(-3, 3);
        EXPECT_TRUE(k >= -3 && k <= 3);
        seen.insert(k);
        // The upper bound of uniformIndex is inclusive, so 4 itself is a legal result, unlike the
        // half-open real ranges above.
        EXPECT_LE(g.uniformIndex(4), 4u);
        const double p = g.poisson(12.5);
        EXPECT_TRUE(p >= 0 && p == std::floor(p));
        EXPECT_GT(g.exponential(2), 0);
        const double b = g.beta(0.5, 0.5);
        EXPECT_TRUE(b >= 0 && b <= 1);
        // The mode sits on the lower bound, leaving the rising side with zero width, a spot where
        // a division by that width would fail.
        const double t = g.triangular(1, 1, 2);
        EXPECT_TRUE(t >= 1 && t <= 2);
        const double a = g.arcsine(2, 3);
        EXPECT_TRUE(a >= 2 && a <= 3);
        EXPECT_GE(g.gamma(0.5, 2), 0);
        EXPECT_GE(g.weibull(2, 1), 0);
    }
    // The closed range -3 to 3 has 3 - (-3) + 1 = 7 values, and 2000 draws must hit each one, both
    // ends included.
    EXPECT_EQ(seen.size(), 7u);
    // Extreme but finite bounds are a valid range.
    const double wide = g.uniformReal(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    // The width max - (-max) overflows to infinity, so a plain min + u * (max - min) would not
    // give a finite result.
    EXPECT_TRUE(std::isfinite(wide));
}

TEST(RandomGenerator, UndefinedArgumentsAreRejectedBeforeDrawing)
{
    // Pairs a label for the failure message with a call that must throw. NaN has its own cases
    // because it compares false with everything, so a check such as rate <= 0 would let it
    // through.
    const std::vector<std::pair<const char*, std::function<void(RandomGenerator&)>>> cases = {
        {"random(0)", [](RandomGenerator& g) { g.uniformReal0(0); }},
        {"random(-1)", [](RandomGenerator& g) { g.uniformReal0(-1); }},
        {"random(kNaN)", [](RandomGenerator& g) { g.uniformReal0(kNaN); }},
        {"random(kInf)", [](RandomGenerator& g) { g.uniformReal0(kInf); }},
        {"uniform [1,1)", [](RandomGenerator& g) { g.uniformReal(1, 1); }},
        {"uniform [2,1)", [](RandomGenerator& g) { g.uniformReal(2, 1); }},
        {"uniform [kNaN,1)", [](RandomGenerator& g) { g.uniformReal(kNaN, 1); }},
        {"uniform [0,kInf)", [](RandomGenerator& g) { g.uniformReal(0, kInf); }},
        {"uniform int [3,2]", [](RandomGenerator& g) { g.uniformInt(3, 2); }},
        {"uniform uint [3,2]", [](RandomGenerator& g) { g.uniformUInt(3, 2); }},
        {"normal kNaN mean", [](RandomGenerator& g) { g.normal(kNaN, 1); }},
        {"normal negative deviation", [](RandomGenerator& g) { g.normal(0, -1); }},
        {"exponential rate 0", [](RandomGenerator& g) { g.exponential(0); }},
        {"exponential rate kNaN", [](RandomGenerator& g) { g.exponential(kNaN); }},
        {"poisson kNaN", [](RandomGenerator& g) { g.poisson(kNaN); }},
        {"poisson negative", [](RandomGenerator& g) { g.poisson(-1); }},
        {"poisson kInf", [](RandomGenerator& g) { g.poisson(kInf); }},
        {"poisson too large", [](RandomGenerator& g) { g.poisson(3e9); }},
        {"gamma shape 0", [](RandomGenerator& g) { g.gamma(0, 1); }},
        {"gamma scale -1", [](RandomGenerator& g) { g.gamma(1, -1); }},
        {"beta alpha 0", [](RandomGenerator& g) { g.beta(0, 1); }},
        {"beta beta kNaN", [](RandomGenerator& g) { g.beta(1, kNaN); }},
        {"weibull shape 0", [](RandomGenerator& g) { g.weibull(0, 1); }},
        {"weibull scale kInf", [](RandomGenerator& g) { g.weibull(1, kInf); }},
        {"tri reversed", [](RandomGenerator& g) { g.triangular(2, 1, 0); }},
        {"tri mode outside", [](RandomGenerator& g) { g.triangular(0, 3, 2); }},
        {"tri point", [](RandomGenerator& g) { g.triangular(1, 1, 1); }},
        {"tri kNaN mode", [](RandomGenerator& g) { g.triangular(0, kNaN, 1); }},
    };
    RandomGenerator g;
    RandomGenerator reference;
    g.seed(5);
    reference.seed(5);
    for (const auto& [name, call] : cases) {
        EXPECT_THROW(call(g), RuntimeException) << name;
    }
    // One comparison covers the whole table, since g is shared by all the cases and a single stray
    // draw would leave it out of step.
    EXPECT_EQ(raw(g), raw(reference)) << "a rejected call must not draw";
}

TEST(RandomGenerator, ArcsineRaisesBoostDomainErrorsBeforeDrawing)
{
    RandomGenerator g;
    RandomGenerator reference;
    g.seed(11);
    reference.seed(11);
    // Returns the text of the domain error, or "no error" when nothing is thrown, which contains
    // none of the fragments searched for below. Other exception types escape and fail the test.
    auto message = [&g](double min, double max) {
        try {
            g.arcsine(min, max);
        } catch (const std::domain_error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_NE(message(1, 1).find("but must be > x_min"), std::string::npos);
    EXPECT_NE(message(-kInf, 0).find("x_min argument"), std::string::npos);
    EXPECT_NE(message(0, kInf).find("x_max argument"), std::string::npos);
    EXPECT_NE(message(kNaN, 1).find("x_min argument"), std::string::npos);
    EXPECT_EQ(raw(g), raw(reference));
}

TEST(RandomGenerator, ArcsineQuantileStartsAtTheLowerBound)
{
    // Probability 0 must give the bound exactly, hence the exact comparison.
    EXPECT_EQ(random_detail::arcsineQuantile(2, 3, 0), 2.0);
    EXPECT_DOUBLE_EQ(random_detail::arcsineQuantile(2, 3, 0.5), 2.5);
    // The midpoint of -4 and 4 is 0, where a comparison relative to the result's size is too
    // strict: rounding in terms of size 4 can leave a tiny remainder, so the tolerance is
    // absolute.
    EXPECT_NEAR(random_detail::arcsineQuantile(-4, 4, 0.5), 0.0, 1e-12);
}
