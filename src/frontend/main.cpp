// The engine's entry point: signal handling, library search path, random seeds,
// then the command loop over standard input and output.

#include "charts/composer.h"
#include "driver/engine_session.h"
#include "driver/model_checker.h"
#include "driver/search/parallel_search.h"
#include "driver/query_backends.h"
#include "frontend/commands.h"
#include "frontend/protocol_handler.h"
#include "games/partial/po_run.h"
#include "games/game_checker.h"
#include "learning/imported_strategy.h"
#include "learning/learning_driver.h"
#include "statistical/checker_registration.h"
#include "zones/random_seed.h"

#include <malloc.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace {

// Runs on whatever the signal interrupted: only write(2) and _exit(2) are safe here.
extern "C" void on_signal(int sig)
{
    static const char* const texts[] = {
        "{\"#error\": \"Server received SIGSEGV signal\"}", "{\"#error\": \"Server received SIGILL signal\"}",
        "{\"#error\": \"Server received SIGABRT signal\"}", "{\"#error\": \"Server received SIGFPE signal\"}",
        "{\"#error\": \"Server received SIGTERM signal\"}", "{\"#error\": \"Server received SIGINT signal\"}"};
    const char* text = nullptr;
    switch (sig) {
    case SIGSEGV: text = texts[0]; break;
    case SIGILL: text = texts[1]; break;
    case SIGABRT: text = texts[2]; break;
    case SIGFPE: text = texts[3]; break;
    case SIGTERM: text = texts[4]; break;
    case SIGINT: text = texts[5]; break;
    }
    if (text != nullptr) {
        size_t len = 0;
        while (text[len] != '\0') ++len;
        ssize_t ignored = write(STDOUT_FILENO, text, len);
        (void)ignored;
    }
    _exit(1);
}

// Libraries are searched beside the real executable, wherever it was started from.
std::filesystem::path program_directory(const char* argv0)
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) exe = std::filesystem::absolute(argv0 != nullptr ? argv0 : "", ec);
    return exe.parent_path();
}

std::shared_ptr<ModelChecker> make_model_checker(ZOLT::Document& document, const VerificationOptions& options,
                                                 const QueryBackends& backends)
{
    return std::make_shared<ModelChecker>(document, options, backends);
}

// The game solver, with partial-observation queries solved by their own solver.
std::unique_ptr<GameBackend> make_game_backend(GameContext& context, const QueryBackends& backends)
{
    return zuba::makeGameChecker(context, backends, zuba::makePartialObservationRun);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int sig : {SIGSEGV, SIGILL, SIGABRT, SIGFPE, SIGTERM, SIGINT}) std::signal(sig, on_signal);
    // Large buffers (tables that double, sort buffers) are mapped and given
    // back on release, instead of staying in the heap for the rest of a
    // session once the first one has been freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);

    // Static: quit and fatal failures end the process through std::exit, which
    // skips main's locals, and the exit handler must still reach the session.
    static engine_session session;
    session.settings = DriverSettings::fromEnvironment();
    engine_session::setLibraryDirectories(session.library_directories,
                                          program_directory(argc > 0 ? argv[0] : nullptr));
    std::atexit([] { session.shutdown(); });
    // The one table of query back-ends; it outlives the session's checkers.
    static const QueryBackends backends{make_model_checker,          makeParallelSearch,
                                        make_game_backend,           makeStatisticalChecker,
                                        learning::makeLearningDriver, learning::importStrategyFile,
                                        charts::composeObserver};
    session.useBackends(backends);

    const int64_t seed = currentTime();
    srand48(seed);
    srandom(static_cast<unsigned>(seed));
    setRandomSeed(static_cast<uint32_t>(seed));

    protocol_handler handler(std::cin, std::cout, session);
    std::cout.precision(18);
    std::cout.setf(std::ios::scientific, std::ios::floatfield);
    handler.commands = get_command_map(session, &handler);

    handler.run();
    session.releaseModelChecker();
    return 0;
}
