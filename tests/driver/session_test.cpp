/*
 * Pins down what a session promises its callers: the library search path, the options it starts
 * with, which option changes the model checker survives, and random draws that a seed repeats. The
 * option tests work on plain option values and need no model or running checker. The seed test
 * reaches past the session, since its draws come from generators that are never handed to it.
 */
#include "driver/engine_session.h"
#include "driver/options/verification_options.h"
#include "zones/random_generator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

TEST(Session, LibraryDirectoriesAreLibBesideTheProgramThenItsDirectory)
{
    // The stale entry shows that the call replaces the list instead of appending to it.
    std::vector<std::filesystem::path> dirs{"stale"};
    engine_session::setLibraryDirectories(dirs, "/opt/velmor/bin");
    EXPECT_EQ(dirs, (std::vector<std::filesystem::path>{"/opt/velmor/bin/lib", "/opt/velmor/bin"}));
    engine_session::setLibraryDirectories(dirs, "");
    EXPECT_EQ(dirs, (std::vector<std::filesystem::path>{"lib", ""}));
}

TEST(Session, StartsWithTheDefaultOptions)
{
    engine_session session;
    const VerificationOptions& o = session.options;
    EXPECT_EQ(o.hashTableBits, 27u);
    EXPECT_TRUE(o.silenceProgress);
    EXPECT_TRUE(o.reuseStateSpace);
    EXPECT_EQ(o.stateRepresentation, StateRepresentation::compactDbm);
    EXPECT_EQ(o.discreteRepresentation, DiscreteRepresentation::compressed);
    EXPECT_EQ(o.generateStrategy, GenerateStrategy::allWinning);
    EXPECT_EQ(o.learning.learningMethod, LearningMethod::qLearning);
    EXPECT_EQ(o.randomDepth, 262144u);
    EXPECT_EQ(o.resolution, 4000);
    EXPECT_EQ(o.queryIndex, -1);
    EXPECT_DOUBLE_EQ(o.learning.learner.splitUpperT, 1.75);
    EXPECT_TRUE(o.parametricComparison);
    EXPECT_EQ(o.seed, defaultVerificationOptions.seed);
    // The default seed comes from the clock and was taken before this line runs, so it can only be
    // compared within a margin.
    EXPECT_NEAR(static_cast<double>(o.seed), static_cast<double>(currentTime()), 600);
    EXPECT_EQ(o.oldSyntax, std::getenv("VELMOR_OLD_SYNTAX") != nullptr);
    EXPECT_EQ(session.progress, nullptr);
}

TEST(Options, WhichChangesInvalidateTheModelChecker)
{
    struct row {
        const char* name;
        std::function<void(VerificationOptions&)> change;
        // Selects the exploration mode of both option sets before the change, because random depth
        // and trace kind invalidate only under randomized exploration.
        bool randomized;
        bool invalidates;
    };
    const row rows[] = {
        {"alpha", [](auto& o) { o.alpha = 0.1; }, false, false},
        {"hashtable-size", [](auto& o) { o.hashTableBits = 20; }, false, true},
        {"extrapolation", [](auto& o) { o.extrapolation = Extrapolation::lowerUpper; }, false, true},
        {"rdepth, exhaustive", [](auto& o) { o.randomDepth = 5; }, false, false},
        {"rdepth, randomized", [](auto& o) { o.randomDepth = 5; }, true, true},
        {"trace kind, randomized", [](auto& o) { o.traceKind = TraceKind::some; }, true, true},
        {"trace kind, exhaustive", [](auto& o) { o.traceKind = TraceKind::some; }, false, false},
        {"exploration back to exhaustive", [](auto& o) { o.exploration = Exploration::exhaustive; }, true, true},
    };
    for (const auto& r : rows) {
        VerificationOptions before;
        before.exploration = r.randomized ? Exploration::randomized : Exploration::exhaustive;
        // Copied after the exploration mode is set, so the row's change is the only difference
        // between the two.
        VerificationOptions after = before;
        r.change(after);
        EXPECT_EQ(invalidatesModelChecker(before, after), r.invalidates) << r.name;
    }
}

TEST(Options, ChangesAreComparedWithTheModelCheckersOwnCopy)
{
    VerificationOptions checker;
    VerificationOptions next = checker;
    next.alpha = 0.2;
    EXPECT_EQ(classifyOptionChange(nullptr, next), OptionChange::none);
    EXPECT_EQ(classifyOptionChange(&checker, next), OptionChange::refresh);
    next.hashTableBits = 20;
    EXPECT_EQ(classifyOptionChange(&checker, next), OptionChange::rebuild);
    // Only alpha still differs now, so the same options that asked for a rebuild need just a
    // refresh.
    checker.hashTableBits = 20;  // the checker already runs with it
    EXPECT_EQ(classifyOptionChange(&checker, next), OptionChange::refresh);
}

TEST(Session, AGivenSeedRepeatsTheRandomDraws)
{
    // Each draw uses a new generator, so a repeated value must come from seeded state that
    // outlives the generator object.
    const auto draw = [] {
        RandomGenerator random;
        return random.uniformUInt(0, UINT32_MAX);
    };
    engine_session session;
    session.reset_options("--seed 7");
    const uint32_t first = draw();
    (void)draw();
    // The discarded draw has moved the sequence on; getting the first value again shows that the
    // same seed restarts it.
    session.reset_options("--seed 7");
    EXPECT_EQ(draw(), first);
    session.reset_options("--seed 8");
    EXPECT_NE(draw(), first);
    session.reset_options("");
}
