/*
 * Runs one textual query at a time on the session's model checker and turns the outcome into an
 * answer. modelCheck parses the text, wraps the single property it added in a SessionJob and hands
 * it to runJob, which brackets the search with progress reports and passes the finished job to
 * jobResult. Job and session share state: the listener's answer to a report sets the job's
 * cancelled flag and stops the checker, and that flag then outranks the job's status. The model
 * document's error lists carry faults from parsing and search to the answer, so they are emptied
 * once it has been taken from them.
 */
#include "driver/session_jobs.h"

#include "driver/engine_session.h"
#include "driver/errors.h"
#include "driver/model_checker.h"
#include "driver/traces/symbolic_trace.h"
#include "driver/jobs/telemetry.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "runtime/errors.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/exceptions.h"
#include "zones/system_stats.h"

#include <optional>

namespace {
void clearDocumentErrors(ModelChecker& checker)
{
    checker.getDocument().errors.clear();
    checker.getDocument().warnings.clear();
}

// Call this before report, which sends memory and usage as they stand without measuring them.
void refreshFigures(AbstractJob& job)
{
    get_system_memory(job.memory);
    update_process_peaks(job.usage);
}
}  // namespace

void PooledStateDeleter::operator()(SymbolicState* state) const
{
    if (state) SymbolicState::recycle(state);
}

// In the initialisers session means the parameter, which hides the member of the same name. The
// job keeps only a bare pointer, so the session must outlive it.
SessionJob::SessionJob(ZOLT::PropInfo&& query, engine_session& session)
    : AbstractJob(std::move(query)), pacer(session.settings.reportInterval), session(&session)
{
}

void SessionJob::fail(const std::string& message) { throw protocol_error(message); }

void SessionJob::progress()
{
    // This runs per unit of work, so the system figures are measured only when the pacer says a
    // report is due.
    if (!pacer.tick()) return;
    refreshFigures(*this);
    report();
}

void SessionJob::report()
{
    const int32_t load = telemetryLoad(telemetry.get(), load_entry);
    if (session->progress == nullptr) return;
    if (session->progress->report(progress_reading(memory, usage, load))) {
        // The flag outlives the search: it tells runJob that an InterruptedException came from the
        // client's answer and not from some other stop.
        cancelled = true;
        if (session->model_checker) session->model_checker->stop("Interrupted by the user");
    }
}

// ---- the session's side ------------------------------------------------------------

SymbolicState* engine_session::initialSymbolicState()
{
    System* system = modelChecker().getSystem();
    try {
        return system->initialSymbolicState();
    } catch (const InitialStateUndefinedException& e) {
        throw initialStateError(e);
    } catch (const CannotEvaluateExpression& e) {
        throw evaluationError(e, "$The_initial_state_with_invalid_invariant");
    }
}

namespace {
ZOLT::error_t placedError(const ZOLT::Document* document, ZOLT::position_t at, std::string message,
                          std::string context)
{
    ZOLT::error_t error;
    error.position = at;
    error.msg = std::move(message);
    error.context = std::move(context);
    // The lookup needs a filled position table and a known position; otherwise start and end keep
    // their defaults and only the raw position is set.
    if (document != nullptr && !document->positions.empty() && !at.isUnknown()) {
        error.start = document->findPosition(at.start);
        error.end = document->findPosition(at.end);
    }
    return error;
}
}  // namespace

ZOLT::error_t engine_session::evaluationError(const CannotEvaluateExpression& e, const char* message) const
{
    return placedError(document.get(), e.getPosition(), message != nullptr ? message : e.what(), e.getContext());
}

ZOLT::error_t engine_session::initialStateError(const InitialStateUndefinedException& e) const
{
    return placedError(document.get(), e.getPosition(), "$The_initial_state_is_not_defined",
                       e.getInvariantText());
}

JobResult engine_session::modelCheck(const std::string& text, PooledState start)
{
    ModelChecker& checker = modelChecker();
    if (!query_parser) query_parser = checker.makePropertyBuilder();
    auto& properties = query_parser->getProperties();
    // The builder is kept across queries, so a new property is found by comparing sizes: 3 before
    // and 4 after means one was added, while 3 and 3 means the text parsed without yielding a
    // property and gets a default result.
    const auto before = static_cast<int32_t>(properties.size());
    ZOLT::Document& doc = checker.getDocument();
    // A refused query leaves nothing behind: the errors it recorded would
    // otherwise answer the next query.
    auto takeErrors = [&]() -> std::optional<ErrorResult> {
        std::optional<ErrorResult> error;
        if (!doc.errors.empty()) error = ErrorResult{doc.errors.front(), text, nullptr, nullptr};
        doc.errors.clear();
        doc.warnings.clear();
        return error;
    };
    try {
        query_parser->parse(text.c_str());
    } catch (...) {
        // A parser exception that left a recorded error becomes an ordinary answer; one that left
        // none is rethrown.
        if (auto error = takeErrors()) return std::move(*error);
        throw;
    }
    if (!doc.errors.empty()) return std::move(*takeErrors());
    const auto after = static_cast<int32_t>(properties.size());
    if (after == before) return VerificationResult{};
    if (after - before > 1) throw protocol_error("$Can_only_handle_one_property_at_a_time");
    auto job = std::make_shared<SessionJob>(std::move(properties.back()), *this);
    // Later queries reach a declared strategy through this record ("under S"),
    // and the model checker finds the strategy by the record's name.
    properties.back().declaration = job->query.declaration;
    if (start) {
        // The job takes over the client's state, so a state it already held is recycled first
        // instead of being lost.
        if (job->startState) SymbolicState::recycle(job->startState);
        job->startState = start.release();
    }
    return runJob(job, text);
}

JobResult engine_session::runJob(const std::shared_ptr<SessionJob>& job, const std::string& text)
{
    ModelChecker& checker = modelChecker();
    // An interrupt answered to the last report of the previous job is stale.
    checker.clearStop();
    // This first report must come after clearStop, or an interrupt answered to it would be wiped
    // before the search starts.
    if (progress != nullptr) {
        refreshFigures(*job);
        job->report();
    }
    // A named strategy enters the table when its check ends, but an
    // interrupt answered to the check's last report still makes the answer
    // "I": the table then goes back to what it held, as after any interrupt.
    const std::optional<std::string> name = job->strategyName();
    std::shared_ptr<StrategyInterface> previous;
    if (name) {
        // The old entry is held by shared pointer before run can replace it. When the name is new,
        // previous stays null, and an interrupted check then erases the entry.
        const auto found = checker.strategies().find(*name);
        if (found != checker.strategies().end()) previous = found->second;
    }
    try {
        checker.run(job);
    } catch (const InterruptedException&) {
        // The client's interrupt, at any report of the check: answered "I".
        clearDocumentErrors(checker);
        // A cancelled job is not a failure: control goes on to the result, where the flag yields
        // incomplete.
        if (!job->cancelled) throw;
    } catch (...) {
        // A refused check must not leave its errors to the next query.
        clearDocumentErrors(checker);
        throw;
    }
    job->load_entry.reset();
    if (!options.silenceProgress) {
        refreshFigures(*job);
        job->report();
    }
    if (job->cancelled && name) {
        if (previous)
            checker.strategies()[*name] = previous;
        else
            checker.strategies().erase(*name);
    }
    // jobResult may still read the document's errors, so they are cleared only after it.
    JobResult result = jobResult(*job, text);
    ZOLT::Document& doc = checker.getDocument();
    doc.warnings.clear();
    doc.errors.clear();
    return result;
}

ResultStatus engine_session::resultStatus(const SessionJob& job)
{
    // Tested first, so a check that ended satisfied but was interrupted at its last report still
    // answers incomplete.
    if (job.cancelled) return ResultStatus::incomplete;
    switch (job.status) {
    case ZOLT::SATISFIED: return ResultStatus::satisfied;
    case ZOLT::UNSATISFIED: return ResultStatus::violated;
    case ZOLT::MAYBE_SATISFIED: return ResultStatus::maybeSatisfied;
    case ZOLT::MAYBE_UNSATISFIED: return ResultStatus::maybeViolated;
    case ZOLT::ERROR: return ResultStatus::error;
    case ZOLT::WAITING:
    case ZOLT::RUNNING: break;
    }
    throw Bug("Internal error");
}

JobResult engine_session::jobResult(SessionJob& job, const std::string& text)
{
    ModelChecker& checker = modelChecker();
    ZOLT::Document& doc = checker.getDocument();
    auto rebuild = [&](bool withTarget) -> std::shared_ptr<Path> {
        std::shared_ptr<Trace> joined = job.traceLoop ? concat(job.tracePrefix, job.traceLoop) : job.tracePrefix;
        if (!joined) return nullptr;
        // A check from a client's state replays from that state.
        SymbolicState* initial =
            job.startState ? job.startState->clone() : checker.getSystem()->initialSymbolicState();
        // Recycles the state on every way out, also when symbolicTrace throws. Working on a clone
        // keeps the job's own start state out of that.
        PooledState owner(initial);
        std::shared_ptr<Expression> target;
        const QueryKind kind = job.query.type;
        if (withTarget && (isReachability(kind) || isLiveness(kind)) && job.expressionCount() > 0)
            target = job.expression(0);
        return checker.symbolicTrace(*initial, joined, target);
    };
    // Both conditions are needed: an error status without a document error falls through to the
    // ordinary results, which carry it as their status.
    if (job.status == ZOLT::ERROR && !doc.errors.empty()) {
        ErrorResult error{doc.errors.back(), text, nullptr, job.concreteTrace};
        job.concreteTrace.reset();
        if (job.tracePrefix) {
            try {
                error.trace = rebuild(false);
            } catch (const Bug&) {
                // A trace that cannot be rebuilt is no failure of an error answer.
            }
        }
        return error;
    }
    if (job.isStatistical() || checker.getOptions().exploration == Exploration::randomized)
        return statisticalResult(job);
    VerificationResult result;
    result.status = resultStatus(job);
    result.message = checker.message();
    result.result_text = checker.resultText();
    if (job.tracePrefix) {
        std::shared_ptr<Path> trace;
        try {
            // Unlike the error answer above, a verdict with a recorded prefix must carry its
            // trace: a Bug or a null path ends in protocol_error.
            trace = rebuild(true);
        } catch (const Bug&) {
            trace = nullptr;
        }
        if (!trace) throw protocol_error("$Cannot_generate_trace");
        result.trace = trace;
        result.cycle_length = job.traceLoop ? static_cast<int32_t>(job.traceLoop->size()) : 0;
    }
    if (!job.query.declaration.empty()) result.strategy_declaration = job.query.declaration;
    return result;
}
