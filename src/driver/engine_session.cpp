#include "driver/engine_session.h"

#include "driver/option_parsing.h"

#include <chrono>
#include <cstdlib>

int64_t currentTime()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

namespace {
// The defaults and the session live in this one unit so that the defaults are
// ready when the session is built during static initialisation.
VerificationOptions makeDefaults()
{
    VerificationOptions o;
    o.seed = currentTime();
    o.oldSyntax = std::getenv("VELMOR_OLD_SYNTAX") != nullptr;
    return o;
}
const VerificationOptions startupDefaults = makeDefaults();
}  // namespace

const VerificationOptions& defaultVerificationOptions = startupDefaults;

engine_session session;

engine_session::engine_session() : options(startupDefaults) {}

engine_session::~engine_session() = default;

void engine_session::setLibraryDirectories(std::vector<std::filesystem::path>& dirs,
                                           const std::filesystem::path& directory)
{
    dirs.clear();
    dirs.push_back(directory / "lib");
    dirs.push_back(directory);
}

void engine_session::shutdown() {}

void engine_session::releaseModelChecker() {}

void engine_session::reset_options(const std::string& text)
{
    VerificationOptions next = defaultVerificationOptions;
    applyOptionText(next, text);
    modifyOptions(next);
}

void engine_session::modifyOptions(const VerificationOptions& next)
{
    // Compared with the model checker's own copy: the session's record may
    // differ from it (a rebuild that failed, options set before loading).
    switch (classifyOptionChange(modelCheckerOptions(), next)) {
    case OptionChange::rebuild: rebuildModelChecker(next); break;
    case OptionChange::refresh: setModelCheckerOptions(next); break;
    case OptionChange::none: break;
    }
    options = next;
}
