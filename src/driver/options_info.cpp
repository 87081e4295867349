/*
 * Writes the options description from a fixed table whose order is the order of the document. Each
 * entry is a piece of literal text, an optional function that prints one value from a record, and
 * the text that follows. The writer runs once over the table and calls each such function first on
 * the defaults and then on the current record, putting the start of the value attribute in
 * between. The nesting of parameter sets is not tracked in code: it lies wholly in the opening and
 * closing texts of the entries.
 */
#include "driver/options_info.h"

#include <ostream>

namespace {
using Writer = void (*)(std::ostream&, const VerificationOptions&);

// One element: the text up to default=', the value writer, and the text after the
// current value (closing text and choices). A null writer marks a fixed text.
struct Row {
    // Ends inside the open default attribute when the entry has a writer. For a fixed text it
    // holds the whole piece.
    const char* open;
    Writer value;
    // Starts with the quote that ends the value attribute when the entry has a writer, and is
    // empty for a fixed text. In the last entry of a parameter set it also carries the end tag of
    // that set.
    const char* close;
};

// Reads the stored byte as signed, so 255 becomes -1, the number that the strategy option lists
// for none. The result is an int because a stream would print an 8-bit value as a character.
int byteValue(uint8_t v) { return static_cast<int8_t>(v); }

// Combines the trace kind and its optimality into the single number the dialog offers. Kinds 0 and
// 1 settle the result alone, as -1 and 0.
int diagnosticValue(const VerificationOptions& o)
{
    if (o.traceKind == 0) return -1;
    if (o.traceKind == 1) return 0;
    // Reached for a trace kind other than 0 and 1. Only here does the optimality matter: 3 gives
    // 1, listed as shortest, and any other value gives 2, listed as fastest.
    return o.traceOptimality == 3 ? 1 : 2;
}

// Makes a lambda without captures, which converts to the plain function pointer that an entry
// stores. The argument is a member name of the record, so a misspelt field fails to compile.
#define BYTE(field) [](std::ostream& s, const VerificationOptions& o) { s << byteValue(o.field); }
// For fields whose negative values must stay readable, such as the learning method, where -1 is
// one of the listed choices.
#define SIGNED(field) [](std::ostream& s, const VerificationOptions& o) { s << static_cast<int32_t>(o.field); }
// Widens to 64 bits without a sign. A negative integer would come out as a huge number, -1 as
// 18446744073709551615.
#define UNSIGNED(field) [](std::ostream& s, const VerificationOptions& o) { s << static_cast<uint64_t>(o.field); }
// Cuts to 32 bits before printing, so a 32-bit -1 would come out as 4294967295 and not as the
// 64-bit number that UNSIGNED gives.
#define UNSIGNED32(field) [](std::ostream& s, const VerificationOptions& o) { s << static_cast<uint32_t>(o.field); }
// Prints with the stream's own precision. At the default of six significant digits, 0.123456789 is
// written as 0.123457.
#define DOUBLE(field) [](std::ostream& s, const VerificationOptions& o) { s << o.field; }
// Builds one string by joining adjacent literals, so each argument must itself be a string
// literal, the range limits included. The text stops right after the quote that opens the default
// attribute, where the value writer continues.
#define INTEGER(name, display, lo, hi)                                                                       \
    "<parameter name='" name "' display='" display "' type='integer' rangemin='" lo "' rangemax='" hi \
    "' default='"
// Differs from INTEGER only in the type attribute. It must be paired with END_DECIMAL, which adds
// the attributes for the number of fraction digits.
#define DECIMAL(name, display, lo, hi)                                                                       \
    "<parameter name='" name "' display='" display "' type='decimal' rangemin='" lo "' rangemax='" hi \
    "' default='"
// The leading quote ends the value attribute that the writer leaves open.
#define END_INTEGER "'/>"
#define END_DECIMAL "' fracmin='1' fracmax='9'/>"
// The display argument is either a message key or, for the hash table sizes, the text itself, such
// as 16MB.
#define CHOICE(name, display) "<choice name='" name "' display='" display "'/>"

// The order here is the order of the output. A parameter set is opened by an entry without a
// writer and closed by an extra end tag in the closing text of its last parameter:
// indifference-smoothing, truncation-time-error and rtimeout. A parameter added after one of these
// must take over that end tag, or it falls outside its set. The writer chosen for a field must
// suit its type and its listed values. The limits are plain text for the client; the code here
// does not compare the values with them.
const Row rows[] = {
    {"<?xml version='1.0' encoding='UTF-8'?><server>", nullptr, ""},
    {"<option name='--search-order' type='choice' default='", BYTE(searchOrder),
     "' display='m_option_searchOrder'>" CHOICE("0", "m_option_breadthFirst") CHOICE("1", "m_option_depthFirst")
         CHOICE("2", "m_option_randomDepthFirst") "</option>"},
    {"<option name='--exploration' type='choice' default='", BYTE(exploration),
     "' display='m_option_exploration'>" CHOICE("0", "m_option_exhaustive") CHOICE("1", "m_option_randomized")
         "</option>"},
    {"<option name='--statespace-consumption' type='choice' default='", BYTE(spaceOptimisation),
     "' display='m_option_reduction'>" CHOICE("0", "m_option_none") CHOICE("1", "m_option_conservative")
         CHOICE("2", "m_option_aggressive") CHOICE("3", "m_option_extreme") "</option>"},
    {"<option name='--state-representation' type='choice' default='", SIGNED(stateRepresentation),
     "' display='m_option_representation'>" CHOICE("0", "m_option_DBM") CHOICE("1", "m_option_compact")
         CHOICE("2", "m_option_underApproximation") CHOICE("3", "m_option_overApproximation") "</option>"},
    {"<option name='--diagnostic' type='choice' default='",
     [](std::ostream& s, const VerificationOptions& o) { s << diagnosticValue(o); },
     "' display='m_option_trace'>" CHOICE("-1", "m_option_none") CHOICE("0", "m_option_some")
         CHOICE("1", "m_option_shortest") CHOICE("2", "m_option_fastest") "</option>"},
    {"<option name='--backwards-order' type='choice' default='", BYTE(backwardsOrder),
     "' display='m_option_zuba_backwardSearchOrder'>" CHOICE("0", "m_option_breadthFirst")
         CHOICE("1", "m_option_depthFirst") "</option>"},
    {"<option name='--priority-order' type='choice' default='", BYTE(priorityOrder),
     "' display='m_option_zuba_searchPriority'>" CHOICE("0", "m_option_automatic") CHOICE("1", "m_option_zuba_mixed")
         CHOICE("2", "m_option_zuba_forwardFirst") CHOICE("3", "m_option_zuba_backwardFirst")
             CHOICE("4", "m_option_zuba_alternate") "</option>"},
    {"<option name='--generate-strategy' type='choice' default='", BYTE(generateStrategy),
     "' display='m_option_strategy'>" CHOICE("-1", "m_option_none") CHOICE("0", "m_option_some_strategy")
         CHOICE("1", "m_option_winning") CHOICE("2", "m_option_all_winning") "</option>"},
    {"<option name='--extrapolation' type='choice' default='", BYTE(extrapolation),
     "' display='m_option_extrapolation'>" CHOICE("0", "m_option_automatic") CHOICE("1", "m_option_none")
         CHOICE("2", "m_option_difference") CHOICE("3", "m_option_local") CHOICE("4", "m_option_lowerUpper")
             "</option>"},
    {"<option name='--hashtable-size' type='choice' default='", UNSIGNED(hashTableBits),
     "' display='m_option_hashSize'>" CHOICE("25", "4MB") CHOICE("27", "16MB") CHOICE("29", "64MB")
         CHOICE("31", "256MB") CHOICE("32", "512MB") "</option>"},
    {"<option name='--filter' type='choice' default='", SIGNED(filter),
     "' display='m_option_learnFilter'>" CHOICE("2", "m_option_globalFilter") CHOICE("0", "m_option_localFilter")
         CHOICE("1", "m_option_sweepFilter") "</option>"},
    {"<option name='--learning-method' type='choice' default='", SIGNED(learningMethod),
     "' display='m_option_learnMethod'>" CHOICE("-1", "m_option_externalLearningMethod")
         CHOICE("0", "m_option_coVarianceLearnMethod") CHOICE("1", "m_option_splittingLearnMethod")
             CHOICE("2", "m_option_regressionLearnMethod") CHOICE("3", "m_option_naiveLearnMethod")
                 CHOICE("4", "m_option_QLearnMethod") CHOICE("5", "m_option_graphLearnMethod") "</option>"},
    {"<option name='learning' type='parameterset' display='m_option_learning'>", nullptr, ""},
    {INTEGER("--good-runs", "m_option_successful_runs", "1", "1000000"), UNSIGNED(goodRuns), END_INTEGER},
    {INTEGER("--total-runs", "m_option_max_runs", "1", "1000000"), UNSIGNED(totalRuns), END_INTEGER},
    {INTEGER("--runs-pr-state", "m_option_good_runs", "1", "1000000"), UNSIGNED(runsPerState), END_INTEGER},
    {INTEGER("--eval-runs", "m_option_evaluate_runs", "1", "1000000"), UNSIGNED(evalRuns), END_INTEGER},
    {INTEGER("--max-iterations", "m_option_max_iterations", "1", "1000000"), UNSIGNED(maxIterations), END_INTEGER},
    {INTEGER("--max-imitation", "m_option_imitation_iterations", "1", "1000000"), UNSIGNED(maxImitation),
     END_INTEGER},
    {INTEGER("--reset-no-better", "m_option_reset_no_better", "1", "1000000"), UNSIGNED(resetNoBetter), END_INTEGER},
    {INTEGER("--max-reset-learning", "m_option_max_reset_learning", "1", "1000000"), UNSIGNED(maxResetLearning),
     END_INTEGER},
    {INTEGER("--qlearning-alpha", "m_option_q_learning_rate", "1", "1000000"), UNSIGNED(qlearningAlpha),
     END_INTEGER},
    {DECIMAL("--split-upper-t", "m_option_learning_upper_t", "1", "1000000"), DOUBLE(splitUpperT), END_DECIMAL},
    {DECIMAL("--split-lower-t", "m_option_learning_lower_t", "0", "1"), DOUBLE(splitLowerT), END_DECIMAL},
    {DECIMAL("--split-ks", "m_option_learning_ks_val", "1e-99", "1"), DOUBLE(splitKs), END_DECIMAL},
    {DECIMAL("--split-filter-rate", "m_option_filter_rate", "1e-99", "1"), DOUBLE(splitFilterRate), END_DECIMAL},
    {DECIMAL("--split-filter-val", "m_option_filter_val", "1e-99", "1"), DOUBLE(splitFilterVal), END_DECIMAL},
    {DECIMAL("--discount", "m_option_discount", "1e-99", "1"), DOUBLE(discount), END_DECIMAL},
    {DECIMAL("--random-search-limit", "m_option_randlim", "0", "1"), DOUBLE(randomSearchLimit), END_DECIMAL},
    {DECIMAL("--deterministic-search-limit", "m_option_detlim", "0", "1"), DOUBLE(deterministicSearchLimit),
     END_DECIMAL},
    {DECIMAL("--indifference-scale", "m_option_indefference", "0", "1"), DOUBLE(indifferenceScale), END_DECIMAL},
    {INTEGER("--indifference-smoothing", "m_option_indef_smoothing", "1", "2000000000"),
     UNSIGNED(indifferenceSmoothing), END_INTEGER "</option>"},
    {"<option name='statistical' type='parameterset' display='m_option_statistical'>", nullptr, ""},
    {DECIMAL("--lower-delta", "m_option_delta_minus", "1e-99", "1"), DOUBLE(lowerDelta), END_DECIMAL},
    {DECIMAL("--upper-delta", "m_option_delta_plus", "1e-99", "1"), DOUBLE(upperDelta), END_DECIMAL},
    {DECIMAL("--alpha", "m_option_alpha", "1e-99", "1"), DOUBLE(alpha), END_DECIMAL},
    {DECIMAL("--beta", "m_option_beta", "1e-99", "1"), DOUBLE(beta), END_DECIMAL},
    {DECIMAL("--epsilon", "m_option_epsilon", "1e-99", "1"), DOUBLE(epsilon), END_DECIMAL},
    {DECIMAL("--u0", "m_option_u0", "1e-99", "1e99"), DOUBLE(u0), END_DECIMAL},
    {DECIMAL("--u1", "m_option_u1", "1e-99", "1e99"), DOUBLE(u1), END_DECIMAL},
    {DECIMAL("--histogram-bar-width", "m_option_bucket_width", "0", "1e9"), DOUBLE(histogramBarWidth), END_DECIMAL},
    {INTEGER("--histogram-bar-count", "m_option_bucket_count", "0", "2000"), UNSIGNED32(histogramBarCount),
     END_INTEGER},
    {INTEGER("--resolution", "m_option_resolution", "256", "20000"), UNSIGNED32(resolution), END_INTEGER},
    {DECIMAL("--discretization", "m_option_dt", "1e-10", "1e6"), DOUBLE(discretization), END_DECIMAL},
    {DECIMAL("--truncation-error", "m_option_trunc_error", "0", "1e6"), DOUBLE(truncationError), END_DECIMAL},
    {DECIMAL("--truncation-time-error", "m_option_trunc_time_error", "0", "1e6"), DOUBLE(truncationTimeError),
     END_DECIMAL "</option>"},
    {"<option name='randomized' type='parameterset' display='m_option_randomized_param'>", nullptr, ""},
    {"<parameter name='--rand-heur' type='choice' default='", SIGNED(randomHeuristic),
     "' display='m_option_rand_heur'>" CHOICE("0", "m_option_RET") CHOICE("1", "m_option_RLC")
         CHOICE("2", "m_option_RLC_A") CHOICE("3", "m_option_tokenized") CHOICE("4", "m_option_semantic")
             "</parameter>"},
    {INTEGER("--rdepth", "m_option_rand_depth", "1", "2000000000"), UNSIGNED(randomDepth), END_INTEGER},
    {INTEGER("--rtimeout", "m_option_rand_timeout", "1", "2000000000"), SIGNED(randomTimeout),
     END_INTEGER "</option>"},
    {"</server>", nullptr, ""},
};
}  // namespace

// Both records go through the same function of an entry, so default and current value have the
// same format. With a default search order of 0 and a current one of 2, the entry reads
// default='0' value='2' and then goes on with its display key and choices.
std::ostream& writeOptionsInfo(std::ostream& out, const VerificationOptions& current,
                               const VerificationOptions& defaults)
{
    for (const Row& row : rows) {
        out << row.open;
        // Fixed pieces, such as the document header and the start of a parameter set, have no
        // function to call and get no value attribute.
        if (row.value) {
            // The defaults must come first, because the opening text has just started the default
            // attribute.
            row.value(out, defaults);
            out << "' value='";
            row.value(out, current);
        }
        // Written for fixed pieces too, where it is empty.
        out << row.close;
    }
    return out;
}
