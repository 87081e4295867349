#pragma once
// The session: what outlives a single request (library search path, options,
// progress listener, the document, the model checker and the strategies). The
// front end's main owns the one session of a process and hands it to the
// commands. Single-threaded, so plain data without locking.

#include "driver/options/driver_settings.h"
#include "driver/jobs/job_result.h"
#include "driver/observer_composition.h"
#include "driver/jobs/progress_listener.h"
#include "driver/query_backends.h"
#include "driver/options/verification_options.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class CannotEvaluateExpression;
class InitialStateUndefinedException;
class ModelChecker;
class SessionJob;
class StrategyInterface;
class SymbolicState;
namespace ZOLT {
class Document;
class PropertyBuilder;
struct error_t;
}

/// Returns a pooled state to its pool.
struct PooledStateDeleter {
    void operator()(SymbolicState* state) const;
};
/// The one owner of a pooled state on its way into a job.
using PooledState = std::unique_ptr<SymbolicState, PooledStateDeleter>;

/// Wall-clock time in whole seconds since the epoch.
int64_t currentTime();

class engine_session : public DocumentKeeper {
public:
    engine_session();
    ~engine_session() override;
    engine_session(const engine_session&) = delete;
    engine_session& operator=(const engine_session&) = delete;

    /// Replaces `dirs` by `directory`/"lib" followed by `directory`.
    static void setLibraryDirectories(std::vector<std::filesystem::path>& dirs,
                                      const std::filesystem::path& directory);

    /// Releases the simulation strategies, the query parser and the model
    /// checker; run at process exit, before the static pools go.
    /// The back-ends every model checker of the session answers through; set
    /// once at start-up, before the first request. The table outlives the session.
    void useBackends(const QueryBackends& table) { backends = &table; }

    void shutdown();
    /// Releases the model checker and the query parser when there is one,
    /// and the strategies held for simulation (they point into its system).
    void releaseModelChecker();
    /// A compile of this session wrote the compile-only dump (also one of a
    /// checker released since): the front end ends the process once the
    /// request that compiled is answered.
    bool compileOnlyDone() const;

    /// Replaces the options by the defaults changed by `text`. The text is parsed
    /// into a new record first, so a rejected text (OptionsException or a parser
    /// error) changes nothing; then modifyOptions.
    void reset_options(const std::string& text);
    /// Makes `next` the current options. When it invalidates the living model
    /// checker (compared with that checker's own copy) the checker is rebuilt over
    /// the current document, else its copy is refreshed. A rebuild that fails
    /// passes its exception on and changes nothing.
    void modifyOptions(const VerificationOptions& next);
    /// Writes the option description (default and current values) to `out`.
    std::ostream& optionsInfo(std::ostream& out) const;

    // The model checker, when there is one. Without one, modelCheckerOptions
    // answers null and setModelCheckerOptions does nothing.
    /// The options copy of the living model checker, or null when there is none.
    const VerificationOptions* modelCheckerOptions() const;
    /// Replaces the model checker by a new one over the current document (none
    /// when there is no document or it failed to load) with `next`, and makes
    /// `next` the options. When the new checker cannot be made (a LogicError
    /// for options the model cannot be searched with) the exception passes on
    /// and the session is as it was.
    void rebuildModelChecker(const VerificationOptions& next);
    /// Hands `next` to the living model checker, which must accept it.
    void setModelCheckerOptions(const VerificationOptions& next);
    /// Replaces the document by one parsed, checked and compiled from `xml`;
    /// every model error (also an unreadable text) is recorded in it. A
    /// document without errors gets a model checker.
    ZOLT::Document& newXMLSystem(const std::string& xml);
    /// A model checker over the current document when there is none yet and
    /// the document has no errors. protocol_error "No document received"
    /// without a document.
    void makeModelChecker();
    /// RuntimeException "Model Checker requested when not initialized" without one.
    ModelChecker& modelChecker();

    /// The names of the model checker's strategies in table order.
    std::vector<std::string> strategyNames();
    /// Chooses the strategy of the concrete simulation commands (setStrategy)
    /// or of symbolic successors (setZoneStrategy) by name. An empty name
    /// empties that slot and needs no model checker; a name the table does not
    /// hold empties the strategy slot and then the chosen one.
    void setStrategy(const std::string& name);
    void setZoneStrategy(const std::string& name);

    using Job = SessionJob;
    /// Parses and checks one query, from `start` when given (the session
    /// takes it over: it goes back to its pool whatever happens).
    JobResult modelCheck(const std::string& text, PooledState start = {});
    JobResult runJob(const std::shared_ptr<SessionJob>& job, const std::string& text);
    JobResult jobResult(SessionJob& job, const std::string& text);
    /// The answer of a statistical job: its texts, its estimate for the
    /// estimating kinds, the plots of its sample distribution; the job's
    /// concrete run moves into it.
    StatisticalResult statisticalResult(SessionJob& job);
    /// 0-4 for the status codes 2-6, 5 when cancelled; Bug "Internal error" otherwise.
    static ResultStatus resultStatus(const SessionJob& job);
    /// The initial state of the loaded model (pooled, owned by the caller).
    /// Throws ZOLT::error_t "$The_initial_state_with_invalid_invariant" when
    /// an expression of it cannot be evaluated and "$The_initial_state_is_not_defined"
    /// when an invariant of its locations does not hold, placed in the model.
    SymbolicState* initialSymbolicState();

    /// The model error of an evaluation failure, placed in the current
    /// document (unplaced without one); `message` replaces its own.
    ZOLT::error_t evaluationError(const CannotEvaluateExpression& e, const char* message = nullptr) const;
    /// The model error "$The_initial_state_is_not_defined" at the invariant
    /// that does not hold.
    ZOLT::error_t initialStateError(const InitialStateUndefinedException& e) const;

    /// The loaded model read again from its text, without the observers of
    /// earlier scenario queries: each query is checked on its own observer,
    /// as in a session that had asked nothing before.
    std::unique_ptr<ZOLT::Document> replicate() override;
    /// `composed` becomes the document; the query parser and the simulation
    /// strategies, which belong to the old one, are dropped.
    ZOLT::Document& adopt(std::unique_ptr<ZOLT::Document> composed) override;

    std::vector<std::filesystem::path> library_directories;
    /// The environment switches, set by whoever made the session before the
    /// first request; each model checker gets a copy.
    DriverSettings settings;
    VerificationOptions options;
    progress_listener* progress = nullptr;  // not owned; none until getSystemInfo
    std::shared_ptr<ZOLT::PropertyBuilder> query_parser;
    std::shared_ptr<StrategyInterface> zone_strategy;
    std::shared_ptr<StrategyInterface> strategy;
    std::shared_ptr<ModelChecker> model_checker;
    std::unique_ptr<ZOLT::Document> document;
    /// What the document was made from: the model text and its syntax.
    std::string document_text;
    bool document_new_syntax = true;

private:
    const QueryBackends* backends = nullptr;
    /// A released checker had written the compile-only dump.
    bool compile_only_done = false;

    void chooseStrategy(const std::string& name, std::shared_ptr<StrategyInterface>& slot);
    /// A model checker over the document with `with`, not yet initialised.
    std::shared_ptr<ModelChecker> uninitialisedChecker(const VerificationOptions& with);
    /// An initialised checker over the document with `next`, made beside the
    /// current one; a failure puts back what the attempt touched and passes on.
    std::shared_ptr<ModelChecker> replacementChecker(const VerificationOptions& next);
};
