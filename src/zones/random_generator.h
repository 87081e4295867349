#pragma once
// The engine's random source: one Mersenne twister (mt19937) per generator and
// Boost's distributions on top. Each new generator takes the next value of the
// process-wide seed counter (zones/random_seed.h), so a run repeats exactly for
// the same start-up seed and the same order of constructions and draws.
//
// No distribution object outlives a call. Arguments for which a distribution is
// undefined are turned away with RuntimeException before anything is drawn
// (Boost would assert or loop for ever on them); the engine is then untouched.

#include <cstdint>
#include <memory>

class RandomGenerator {
public:
    /// Takes its seed from the process-wide counter (which then advances by one).
    RandomGenerator();
    ~RandomGenerator();
    RandomGenerator(const RandomGenerator&) = delete;
    RandomGenerator& operator=(const RandomGenerator&) = delete;

    /// Reseeds the engine; the seed counter is not touched.
    void seed(uint32_t value);

    /// [0, 1).
    double uniform01();
    /// [0, x). Throws RuntimeException unless x is finite and positive.
    double uniformReal0(double x);
    /// [a, b). Throws RuntimeException unless a < b, both finite.
    double uniformReal(double a, double b);
    /// [a, b]; a == b returns a without drawing. Throws RuntimeException if a > b.
    int32_t uniformInt(int32_t a, int32_t b);
    /// [a, b]; a == b returns a without drawing. Throws RuntimeException if a > b.
    uint32_t uniformUInt(uint32_t a, uint32_t b);
    /// [0, n]; n == 0 returns 0 without drawing.
    uint32_t uniformIndex(uint32_t n);

    /// Throws RuntimeException unless mean is finite and deviation finite and >= 0.
    double normal(double mean, double deviation);
    /// Throws RuntimeException unless rate is finite and positive.
    double exponential(double rate);
    /// A whole number as double. mean == 0 gives 0 without drawing.
    /// Throws RuntimeException unless 0 <= mean <= 2e9 (the result must fit 32 bits).
    double poisson(double mean);
    /// Throws RuntimeException unless shape and scale are finite and positive.
    double gamma(double shape, double scale);
    /// Throws RuntimeException unless alpha and beta are finite and positive.
    double beta(double alpha, double beta);
    /// Throws RuntimeException unless shape and scale are finite and positive.
    double weibull(double shape, double scale);
    /// Throws RuntimeException unless low <= mode <= high, low < high, all finite.
    double triangular(double low, double mode, double high);
    /// In [min, max]. Throws std::domain_error (Boost.Math's wording) for a
    /// non-finite bound or min >= max, before drawing.
    double arcsine(double min, double max);

private:
    struct Engine;
    std::unique_ptr<Engine> engine;
};

namespace random_detail {
/// The arcsine quantile on [min, max] at probability u in [0, 1), as
/// RandomGenerator::arcsine uses it (u = 0 gives min). Throws std::domain_error.
double arcsineQuantile(double min, double max, double u);
}  // namespace random_detail
