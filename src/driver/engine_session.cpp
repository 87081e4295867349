#include "driver/engine_session.h"

#include "compiler/program.h"
#include "compiler/system_compiler.h"
#include "driver/options/driver_settings.h"
#include "driver/errors.h"
#include "driver/model_checker.h"
#include "driver/options/option_parsing.h"
#include "driver/options/options_info.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "runtime/concrete_state.h"
#include "runtime/errors.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/transition.h"
#include "zones/exceptions.h"
#include "zones/random_seed.h"

#include <chrono>

int64_t currentTime()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

namespace {
VerificationOptions makeDefaults()
{
    VerificationOptions o;
    o.seed = currentTime();
    o.oldSyntax = DriverSettings::fromEnvironment().oldSyntax;
    return o;
}
const VerificationOptions startupDefaults = makeDefaults();
}  // namespace

const VerificationOptions& defaultVerificationOptions = startupDefaults;

engine_session::engine_session() : options(startupDefaults)
{
    // The interned transitions must outlive the session: a checker released
    // at exit frees them. Touching the table now builds it first, so it is
    // destroyed after the session (and after the exit handler).
    Transition::clearTable();
}

engine_session::~engine_session()
{
    // The checker refers to the document: it goes first.
    query_parser.reset();
    model_checker.reset();
    document.reset();
}

void engine_session::setLibraryDirectories(std::vector<std::filesystem::path>& dirs,
                                           const std::filesystem::path& directory)
{
    dirs.clear();
    dirs.push_back(directory / "lib");
    dirs.push_back(directory);
}

void engine_session::shutdown()
{
    // The simulation strategies hold federations: they must go while the
    // federation pools still live, which static destruction does not promise.
    strategy.reset();
    zone_strategy.reset();
    query_parser.reset();
    model_checker.reset();
}

void engine_session::reset_options(const std::string& text)
{
    VerificationOptions next = defaultVerificationOptions;
    applyOptionText(next, text);
    modifyOptions(next);
    // A seed of the client's own restarts the generators' seed counter, so the
    // same seed repeats the same random choices; without one the counter runs on.
    // The model's random functions draw from the program's generator, made when
    // the model was loaded: it is reseeded too, from a scrambled seed so that
    // its stream is not one the counter hands to the next generator, and
    // without taking a counter value, so the other generators' seeds stay.
    if (next.seed != defaultVerificationOptions.seed) {
        const auto seed = static_cast<uint32_t>(next.seed);
        setRandomSeed(seed);
        if (model_checker && model_checker->getCompiler() != nullptr)
            model_checker->getCompiler()->getProgram().getRandom().seed((seed ^ 0x5bd1e995u) * 0x9e3779b1u);
    }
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

std::ostream& engine_session::optionsInfo(std::ostream& out) const
{
    return writeOptionsInfo(out, options, defaultVerificationOptions);
}

const VerificationOptions* engine_session::modelCheckerOptions() const
{
    return model_checker ? &model_checker->getOptions() : nullptr;
}

void engine_session::rebuildModelChecker(const VerificationOptions& next)
{
    // The new checker is made while the old one stands and replaces it only
    // once made: options the model cannot be searched with are refused with
    // the session as it was (checker, query parser, strategies, options).
    // Nothing is built over a document that failed to load.
    std::shared_ptr<ModelChecker> fresh;
    const uint64_t interned = Transition::tableSize();
    if (document && document->errors.empty()) fresh = replacementChecker(next);
    // The old checker's interned transitions would outlive it beside the
    // new system; the new checker has only compiled and interned none, so
    // the table is emptied as if the old one had gone first.
    const bool nothingNewInterned = Transition::tableSize() == interned;
    releaseModelChecker();
    if (nothingNewInterned) Transition::clearTable();
    options = next;
    model_checker = std::move(fresh);
}

std::shared_ptr<ModelChecker> engine_session::replacementChecker(const VerificationOptions& next)
{
    ZOLT::Document& doc = *document;
    // What a failed attempt touched goes back: the seed counter the new
    // model's generators drew from and the document's lists (compiling
    // records into them). The old system runs its destruction hooks first,
    // as if it had gone, and its construction hooks again when it stays.
    const uint32_t seed = nextRandomSeed();
    const auto errors = static_cast<std::ptrdiff_t>(doc.errors.size());
    const auto warnings = static_cast<std::ptrdiff_t>(doc.warnings.size());
    if (model_checker) model_checker->suspendSystem();
    std::shared_ptr<ModelChecker> made;
    try {
        made = uninitialisedChecker(next);
        made->initialise();
        return made;
    } catch (...) {
        compile_only_done = compile_only_done || (made && made->compiledOnly());
        made.reset();
        setRandomSeed(seed);
        doc.errors.erase(doc.errors.begin() + errors, doc.errors.end());
        doc.warnings.erase(doc.warnings.begin() + warnings, doc.warnings.end());
        if (model_checker) model_checker->resumeSystem();
        throw;
    }
}

void engine_session::setModelCheckerOptions(const VerificationOptions& next)
{
    if (model_checker)
        model_checker->setOptions(next);
}

bool engine_session::compileOnlyDone() const
{
    return compile_only_done || (model_checker && model_checker->compiledOnly());
}

void engine_session::releaseModelChecker()
{
    compile_only_done = compileOnlyDone();
    model_checker.reset();
    query_parser.reset();
    zone_strategy.reset();
    strategy.reset();
}

namespace {
/// The initial values meet the invariants of the initial locations.
bool initialValuesMeetInvariants(System& system)
{
    try {
        ConcreteState::makeInitial(&system);
        return true;
    } catch (const InitialStateUndefinedException&) {
        return false;
    } catch (const CannotEvaluateExpression&) {
        return false;
    }
}

/// Records an error that has no place in the model text.
void addUnplacedError(ZOLT::Document& document, const std::string& message)
{
    try {
        document.addError(ZOLT::position_t{}, message, "");
    } catch (const std::logic_error&) {
        // Nothing was read, so the position index is empty.
        document.addPosition(0, 0, 1, std::make_shared<std::string>());
        document.addError(ZOLT::position_t{}, message, "");
    }
}
}  // namespace

ZOLT::Document& engine_session::newXMLSystem(const std::string& xml)
{
    releaseModelChecker();
    document_text = xml;
    document_new_syntax = !options.oldSyntax;
    auto fresh = std::make_unique<ZOLT::Document>();
    document = std::move(fresh);
    ZOLT::Document& doc = *document;
    try {
        if (ZOLT::parse_xml_buffer(xml.c_str(), doc, !options.oldSyntax, library_directories) != 0 && doc.errors.empty())
            addUnplacedError(doc, "$Cannot_read_the_model");
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        // An unreadable text is a failed load, never an empty valid model.
        if (doc.errors.empty())
            addUnplacedError(doc, e.what());
    }
    if (!doc.errors.empty())
        return doc;
    makeModelChecker();
    if (!doc.errors.empty() || !model_checker)
        return doc;
    try {
        SymbolicState* initial = model_checker->getSystem()->initialSymbolicState();
        SymbolicState::recycle(initial);
    } catch (const InitialStateUndefinedException& e) {
        doc.addError(e.getPosition(), "$The_initial_state_is_undefined", e.getInvariantText());
    } catch (const SymbolicEvaluationError& e) {
        // Zones cannot hold what a double bound or a double variable says;
        // the initial values themselves tell whether an invariant is broken.
        if (!initialValuesMeetInvariants(*model_checker->getSystem()))
            doc.addWarning(e.getPosition(), "$The_initial_state_with_invalid_invariant", e.getContext());
    } catch (const CannotEvaluateExpression& e) {
        doc.addError(e.getPosition(), e.what(), e.getContext());
    }
    return doc;
}

void engine_session::makeModelChecker()
{
    if (model_checker)
        return;
    if (!document)
        throw protocol_error("No document received");
    // A document that failed to load has nothing a checker could compile.
    if (!document->errors.empty())
        return;
    // Stored before it compiles: a model the current options cannot search
    // stays loaded after the error, for other options to search it.
    model_checker = uninitialisedChecker(options);
    model_checker->initialise();
}

std::shared_ptr<ModelChecker> engine_session::uninitialisedChecker(const VerificationOptions& with)
{
    if (backends == nullptr) throw Bug("The session has no query back-ends");
    std::shared_ptr<ModelChecker> made = backends->checker(*document, with, *backends);
    made->setDocumentKeeper(this);
    made->setSettings(settings);
    return made;
}

std::vector<std::string> engine_session::strategyNames()
{
    std::vector<std::string> names;
    for (const auto& [name, held] : modelChecker().strategies()) names.push_back(name);
    return names;
}

void engine_session::setStrategy(const std::string& name) { chooseStrategy(name, strategy); }

void engine_session::setZoneStrategy(const std::string& name) { chooseStrategy(name, zone_strategy); }

void engine_session::chooseStrategy(const std::string& name, std::shared_ptr<StrategyInterface>& slot)
{
    if (name.empty()) {
        slot.reset();
        return;
    }
    auto& table = modelChecker().strategies();
    const auto found = table.find(name);
    if (found != table.end() && found->second) {
        slot = found->second;
        return;
    }
    // An unknown name empties the strategy slot as well as the chosen one.
    strategy.reset();
    slot.reset();
}

ModelChecker& engine_session::modelChecker()
{
    if (!model_checker)
        throw RuntimeException("Model Checker requested when not initialized");
    return *model_checker;
}

std::unique_ptr<ZOLT::Document> engine_session::replicate()
{
    auto copy = std::make_unique<ZOLT::Document>();
    ZOLT::parse_xml_buffer(document_text.c_str(), *copy, document_new_syntax, library_directories);
    if (!copy->errors.empty()) throw std::logic_error(copy->errors.front().msg);
    return copy;
}

ZOLT::Document& engine_session::adopt(std::unique_ptr<ZOLT::Document> composed)
{
    // Both were made over the old document.
    query_parser.reset();
    zone_strategy.reset();
    strategy.reset();
    document = std::move(composed);
    return *document;
}
