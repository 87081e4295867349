/*
 * Turns option words, from a text or a command line, into a checked VerificationOptions record.
 * Both routes run parseWords, which writes the fields bound in the option groups, and then
 * applyParsedOptions, which checks those fields, maps the remaining values from the variables map
 * and vets the output paths. The order matters, since the second step reads what the first one
 * wrote. A refusal throws and does not undo fields already written. The usage text comes from the
 * same groups, so an option and its help are declared in one place.
 */
#include "driver/option_parsing.h"

#include <boost/program_options.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>

namespace po = boost::program_options;

namespace {
// Boost starts a description on the next line when the option name reaches into the reserved 40
// columns. It asserts that the reserved width is smaller than the line length less one, so change
// the two together.
constexpr unsigned lineLength = 80;
constexpr unsigned minDescriptionWidth = 40;

po::options_description group(const char* caption)
{
    return po::options_description(caption, lineLength, minDescriptionWidth);
}

// A value bound to &o.field is written by po::notify at the end of parsing, while a bare po::value
// stays in the variables map until applyParsedOptions has checked it. An absent option normally
// leaves its field alone. A bool_switch differs: it has a default of false, so a parse without -T
// or -M writes false to those fields.
po::options_description general(VerificationOptions& o)
{
    // The default shown is the value the record holds when the group is built. Boost copies the
    // description, so this local string need not outlive the function.
    std::string hashHelp = "Set hash table size for bit state hashing to 2**n bits\n(default = " +
                           std::to_string(o.hashTableBits) + ")";
    auto g = group("General");
    g.add_options()
        ("query-index", po::value<int>(), "Index of query to verify. If not specified, all queries are verified.")
        ("hashtable-size,H", po::value<unsigned>(&o.hashTableBits), hashHelp.c_str())
        ("extrapolation,n", po::value<int>(),
         "<0|1|2|3|4>\nSelect extrapolation operator (default 0):\n 0:\tAutomatic,\n 1:\tNo extrapolation (use with "
         "care),\n 2:\tDifference extrapolation,\n 3:\tLocation based extrapolation,\n 4:\tLower/upper (LU) "
         "extrapolation")
        ("diagnostic,t", po::value<int>(),
         "<0|1|2>\nGenerate diagnostic information on stderr.\n 0:\tSome trace\n 1:\tShortest trace (disables "
         "reuse)\n 2:\tFastest trace (disables reuse)")
        ("search-order,o", po::value<int>(),
         "<0|1|2|3|4>\nSelect search order.  Only 0 and 1 for ZUBA properties.\n 0:\tBreadth first (short-hand "
         "-b)\n 1:\tDepth first (short-hand -d)\n 2:\tRandom depth first\n 3:\tOptimal first (requires -t1 or -t2)\n "
         "4:\tRandom optimal depth first (requires -t1 or -t2)")
        ("exploration", po::value<int>(),
         "<0|1>\nState space exploration (default 0):\n 0:\tExhaustive (based on symbolic techniques),\n "
         "1:\tRandomized heuristics (based on concrete states)")
        ("state-representation", po::value<int>(),
         "<0|1|2|3>\nSymbolic state (zone) representation (default 1):\n 0:\tDifference Bound Matrix (DBM, "
         "short-hand -C),\n 1:\tcompact DBM (uses less space but more time than plain DBM),\n 2:\tbit-state hashing "
         "under-approximation (short-hand -Z),\n 3:\tconvex-hull over-approximation (short-hand -A).")
        ("discrete-representation", po::value<int>(),
         "<0|1>\nDiscrete state (location and integer) representation:\n 0:\thashmap with compression,\n "
         "1:\thashmap with raw copy")
        ("statespace-consumption,S", po::value<int>(),
         "<0|1|2|3>\nReduce memory space consumption (default 1):\n 0:\tno optimizations,\n 1:\tconservative,\n "
         "2:\taggressive,\n 3:\textreme")
        ("reuse-statespace,T", po::bool_switch(&o.reuseStateSpace),
         "Reuse state space when several properties are examined.")
        ("modest,M", po::bool_switch(&o.modest), "activate Modest semantics for updates.")
        ("random-semantics", po::value<int>(),
         "<0|1>\n   Semantics for random in ConcSim\n 0: Based on syntatic model structure\n 1: Use probability "
         "distributions defined in model");
    return g;
}

// The heuristic is left unbound because its number must pass a range check first; the depth and
// the timeout go straight into the record.
po::options_description randomized(VerificationOptions& o)
{
    auto g = group("Randomized Options");
    g.add_options()
        ("rand-heur", po::value<int>(),
         "<0|1|2|3>Randomized heuristic (default 0): 0:\trandom enabled transition (RET, targets rare events),\n "
         "1:\trandom least coverage (RLC, targets unexplored edges),\n 2:\trandom least coverage accumulative (RLC-A, "
         "w/o coverage reset),\n 3:\ttokenized (experimental),\n 4:\tsemantic (SEM, uses uniform delay distribution "
         "for all delays).")
        ("rdepth", po::value<unsigned>(&o.randomDepth), "maximum random walk depth.")
        ("rtimeout", po::value<int>(&o.randomTimeout), "timeout in seconds (default: 300).");
    return g;
}

// Short-hands the parser accepts but the usage text leaves out. They take no value, so
// applyParsedOptions only asks whether they occur. Boost files an option without a long name under
// its dash and letter, which is why the later lookups use "-b" and "-d".
po::options_description hidden()
{
    auto g = group("Hidden");
    g.add_options()
        ("convex-hull,A", "Use convex-hull approximation.")
        ("disable-memory-reduction,C", "Disable most memory reduction techniques.")
        ("bit-state-hashing,Z", "Use bit-state hashing")
        (",b", "Breadth first search")
        (",d", "Depth first search");
    return g;
}

// Options that choose a mode by number mostly stay in the variables map for a range check, and the
// learning parameters are bound directly. The filter method is a mode that is bound, so
// applyParsedOptions tests its field instead of the map.
po::options_description zuba(VerificationOptions& o)
{
    auto g = group("ZuBa");
    g.add_options()
        ("backwards-order", po::value<int>(), "<0|1>\n\t0: Breadth first\n\t1: Depth first (default)")
        ("priority-order", po::value<int>(),
         " <0|1|2|3|4>\n  0: Automatic (default); reachability = -o0O1F3; safety = -o0O0F2\n  1: Mixed search, i.e., "
         "one queue\n  2: Forward first\n  3: Backward first\n  4: Alternate forward/backward")
        ("strategy-store", po::value<int>(), "<0|1> store (ZUBA) strategies using\n   0: federations\n   1: CDDs (default)")
        ("generate-strategy", po::value<int>(),
         "Generate strategies (ZUBA)\n1 and 2: no E<> control: or time optimal properties.\n  0: Some strategy\n  1: "
         "All winning actions of the current result (the search ends as soon\n\tas the initial state is known to be "
         "losing or winning)\n  2: All winning actions of all the states (explore them all)")
        ("learning-method", po::value<int>(),
         "<0-5>\nLearning method used for ZUBA-SMC\n -1: External Learning (experimental)\n  0: Covariance Matrix\n  "
         "1: Splitting\n  2: Logistic Regression\n  3: Naive\n  4: Q-learning\n  5: Model-Learning\n")
        ("good-runs", po::value<uint64_t>(&o.goodRuns), "Use <number> good runs for each learning")
        ("total-runs", po::value<uint64_t>(&o.totalRuns), "Number of total runs to attempt for learning")
        ("runs-pr-state", po::value<uint64_t>(&o.runsPerState), "Number of good runs stored per discrete state")
        ("eval-runs", po::value<uint64_t>(&o.evalRuns), "Number of runs used for evaluation of strategies")
        ("max-iterations", po::value<uint64_t>(&o.maxIterations),
         "Maximal total number of iterations in the learning algorithm")
        ("max-imitation", po::value<uint64_t>(&o.maxImitation), "Maximal number of iterations to use for imitations")
        ("reset-no-better", po::value<uint64_t>(&o.resetNoBetter),
         "Number of iterations performed in which the strategy does not improve before resetting")
        ("max-reset-learning", po::value<uint64_t>(&o.maxResetLearning),
         "The maximum number of resets to do in the learning algorithm")
        ("filter", po::value<uint64_t>(&o.filter),
         "<0|1|2>\n  Filter method used for ZUBA-SMC\n      0: Local Heap filtering method\n      1: Sweep filtering "
         "method\n      2: Global Heap filtering method\n")
        ("random-search-limit", po::value<double>(&o.randomSearchLimit),
         "Percentage of runs in a batch before where fully random strategy is used for sampling (only Q and M "
         "learning)")
        ("deterministic-search-limit", po::value<double>(&o.deterministicSearchLimit),
         "Percentage of runs in a batch before pure deterministic strategy is used for sampling (only Q and M "
         "learning)")
        ("qlearning-alpha", po::value<uint64_t>(&o.qlearningAlpha), "1/n learning-rate for q-learning")
        ("split-upper-t", po::value<double>(&o.splitUpperT), "Upper limit for t-measure")
        ("split-lower-t", po::value<double>(&o.splitLowerT), "Lower limit for t-measure")
        ("split-ks", po::value<double>(&o.splitKs), "Critical value for KS-test")
        ("split-filter-rate", po::value<double>(&o.splitFilterRate), "Rate of increase for splitting filter")
        ("split-filter-val", po::value<double>(&o.splitFilterVal), "Critical value for splitting filter")
        ("discount", po::value<double>(&o.discount),
         "Discount-value used to avoid infinite positive/negative cycles when learning")
        ("indifference-smoothing", po::value<uint64_t>(&o.indifferenceSmoothing),
         "Number of previous runs to smooth indiference over")
        ("indifference-scale", po::value<double>(&o.indifferenceScale), "Multiplier of indifference");
    return g;
}

// The resolution and the bar count are read as doubles but kept as integers, so they stay unbound
// until roundedInt has converted them. parametric-comp is a bool value, not a switch, so it needs
// a word such as 0 or 1 after it.
po::options_description smc(VerificationOptions& o)
{
    auto g = group("SMC");
    g.add_options()
        ("lower-delta,p", po::value<double>(&o.lowerDelta), "lower (delta) probabilistic uncertainty.")
        ("upper-delta,P", po::value<double>(&o.upperDelta), "upper (delta) probabilistic uncertainty.")
        ("alpha,a", po::value<double>(&o.alpha), "probability of false negatives (alpha).")
        ("beta,B", po::value<double>(&o.beta), "probability of false positives (beta).")
        ("epsilon,E", po::value<double>(&o.epsilon), "probability uncertainty (epsilon).")
        ("u0,i", po::value<double>(&o.u0), "threshold u0 for comparing probabilities.")
        ("u1,j", po::value<double>(&o.u1), "threshold u1 for comparing probabilities.")
        ("histogram-bar-width,w", po::value<double>(&o.histogramBarWidth),
         "width of buckets in histogram (default: 0, automatic). Mutually exclusive with --histogram-bar-count")
        ("histogram-bar-count", po::value<double>(),
         "number of buckets in histogram (default: 0, automatic). Mutually exclusive with --histogram-bar-width")
        ("parametric-comp,c", po::value<bool>(&o.parametricComparison),
         "<0|1>\nactivate (1) or not (0) the SMC parametric comparison.")
        ("smc-coverage,V", "activate SMC coverage.")
        ("resolution,R", po::value<double>(), "simulation resolution (pixels).")
        ("discretization,D", po::value<double>(&o.discretization),
         "discretization step size (time) for hybrid systems.")
        ("truncation-error", po::value<double>(&o.truncationError),
         "bound on error estimate for adaptive step-size (minimum delta enforced by -D).")
        ("truncation-time-error", po::value<double>(&o.truncationTimeError),
         "bound on error estimate for adaptive step-size over time (minimum delta enforced by -D).")
        ("probability-log,L", po::value<std::string>(), "SMC-Log file.")
        ("sampling-time,F", po::value<double>(&o.samplingTime),
         "outputs to a file a sampling of simulations (when simulate is used).")
        ("seed,r", po::value<int64_t>(&o.seed), "Set seed for random number generator (default is current time).");
    return g;
}

// The prefix is unbound because giving it also turns on two trace flags. The other file names land
// in the record at once and are vetted at the end of applyParsedOptions.
po::options_description output(VerificationOptions& o)
{
    auto g = group("Output");
    g.add_options()
        ("prefix,f", po::value<std::string>(), "Write symbolic traces to files 'prefix-n.xtr' rather than to stderr.")
        (",W", "Disable warnings")
        ("post-symbolic,y", "Display traces symbolically (post-stable).")
        ("pre-symbolic,Y", "Display traces symbolically (pre- and post-stable).")
        ("nosummary,q", po::bool_switch(&o.noSummary), "Do not display the option summary.")
        ("save-document,x", po::value<std::string>(&o.saveDocument),
         "Save the (modified) document in XML format, in file 'arg'.\nIf the document has been modified, an "
         "associated query file is created.")
        ("save-trace,X", po::value<std::string>(&o.saveTrace),
         "Save the symbolic trace in file 'prefixPropertynumber.xml'")
        ("simulation-format,O", po::value<std::string>(),
         "write the filtered simulation trajectories to:\nstd: \tone trajectory per line into standard output "
         "(default)\ncsv: \tone trajectory per file in comma-separated-values format.")
        ("fmu,G", po::value<std::string>(&o.fmuLocation), "Generate FMU at given location");
    return g;
}

po::options_description miscellaneous(VerificationOptions& o)
{
    auto g = group("Miscellaneous");
    g.add_options()
        ("silence-progress,s", po::bool_switch(&o.silenceProgress), "Do not display the progress indicator.")
        ("summary,u", po::bool_switch(&o.summary),
         "Show verification summary at the end (incorrect for liveness properties).")
        ("test-alpha", po::value<double>(&o.testAlpha),
         "test mode: check the results against expectation with this level of significance. Only the queries with "
         "EXPECT comment or field are executed. Values: [0.0,0.5], where 0 (default) disables testing.");
    return g;
}

// Only makeUsageDescription adds this group; makeParseDescription does not declare these options.
po::options_description display()
{
    po::options_description g("Display", lineLength, minDescriptionWidth);
    g.add_options()
        ("help,h", "produce help message")
        ("version,v", "Show version number.")
        ("stdc-version", "display the used Standard C library version information.");
    return g;
}

// The subject completes the message, as in "Invalid value 7 used for search order". Being
// noreturn, it can end a switch case or a branch without a break or return.
[[noreturn]] void invalidValue(const std::string& value, const char* subject)
{
    throw OptionsException("Invalid value " + value + " used for " + subject);
}

// Stream formatting keeps small numbers readable in messages: 1e-11 comes out as "1e-11", where
// std::to_string would give "0.000000".
std::string doubleText(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// Call it only after vm.count(name) was non-zero, and only for options declared as po::value<int>:
// an absent entry or another type makes as<int> throw a bad cast.
int intOption(const po::variables_map& vm, const char* name) { return vm[name].as<int>(); }

/// Nearest integer, halves away from zero, refused when it does not fit.
int32_t roundedInt(double v, const char* subject)
{
    // Rounding comes before the range test, so the test sees the final value: 2147483647.4 becomes
    // 2147483647 and fits, while 2147483647.5 becomes 2147483648 and is refused.
    double r = std::round(v);
    // Written as a negated "inside" test because comparisons with NaN are false, which sends NaN
    // to the refusal. The values that come through here have no entry in the NaN table of
    // applyParsedOptions.
    if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
        invalidValue(doubleText(v), subject);
    return static_cast<int32_t>(r);
}

// Expects lo <= hi. A NaN fails both comparisons and would stay as it is, so callers must have
// excluded it.
void clamp(double& v, double lo, double hi)
{
    if (v < lo) v = lo;
    else if (v > hi) v = hi;
}

// Tells parseWords whether leftover words are an error or may be the model and query file names.
enum class Words { onlyOptions, filesAllowed };

/// Parses `words`, stores and notifies into `record`; returns the words that
/// name no declared option (refused unless file arguments are allowed).
std::vector<std::string> parseWords(VerificationOptions& record, const std::vector<std::string>& words,
                                    po::variables_map& vm, Words mode)
{
    // The description holds pointers into the record, and po::notify writes through them below.
    auto desc = makeParseDescription(record);
    // Without allow_unregistered Boost would throw on an unknown option itself; here such words
    // are collected so that the mode can decide.
    po::parsed_options parsed = po::command_line_parser(words).options(desc).allow_unregistered().run();
    std::vector<std::string> rest = po::collect_unrecognized(parsed.options, po::include_positional);
    // Comes before store and notify, so an unknown word is refused while the record is still
    // unchanged. The words "-t1 foo" give "Unknown option foo".
    if (mode == Words::onlyOptions && !rest.empty()) throw OptionsException("Unknown option " + rest.front());
    // The texts are converted to their types here. A word that does not fit, such as "abc" for an
    // int, throws a Boost error, not an OptionsException, and still before any field is written.
    po::store(parsed, vm);
    // Writes the bound fields, including the false of absent switches. Nothing has been
    // range-checked yet, so applyParsedOptions has to follow.
    po::notify(vm);
    return rest;
}
}  // namespace

// The result keeps pointers to fields of the record, so the record must outlive every parse that
// uses it. A new group has to be added here to be parsed and in makeUsageDescription to be shown.
po::options_description makeParseDescription(VerificationOptions& record)
{
    po::options_description all("All", lineLength, minDescriptionWidth);
    all.add(general(record))
        .add(randomized(record))
        .add(smc(record))
        .add(zuba(record))
        .add(output(record))
        .add(miscellaneous(record))
        .add(hidden());
    return all;
}

// The order of the add calls is the order of the groups in the printed help. The hidden
// short-hands are left out.
po::options_description makeUsageDescription(VerificationOptions& record)
{
    po::options_description usage = display();
    usage.add(general(record))
        .add(randomized(record))
        .add(output(record))
        .add(miscellaneous(record))
        .add(smc(record))
        .add(zuba(record));
    return usage;
}

// Splits the way a Unix shell would, with both quote characters and the backslash as escape: the
// text --prefix "my run" -t1 becomes the three words --prefix, my run and -t1. File names are not
// accepted here, since the words go on to applyOptionWords.
void applyOptionText(VerificationOptions& record, const std::string& text)
{
    // A line feed separates words like a blank, so nothing after it is lost.
    applyOptionWords(record, po::split_unix(text, " \t\n", "'\"", "\\"));
}

// The variables map is new for each call, so count() sees only the options given this time. Values
// from earlier calls stay in the record unless they are written again: after "-o1", a later "-t0"
// keeps depth first.
void applyOptionWords(VerificationOptions& record, const std::vector<std::string>& words)
{
    po::variables_map vm;
    parseWords(record, words, vm, Words::onlyOptions);
    applyParsedOptions(vm, record);
}

// Besides throwing on bad options, this ends the process with status 1 when the leftover words are
// not one or two file names, or when no query file can be derived.
void applyCommandLine(VerificationOptions& record, int argc, const char* const* argv)
{
    // Only used in messages, so the directory is dropped: "/usr/bin/tool" gives "tool". With argc
    // 0 there is no argv[0] to read.
    std::string program = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : std::string("velmor");
    // With argc 0 both ends of the range are argv, and the list is empty.
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    po::variables_map vm;
    std::vector<std::string> files = parseWords(record, words, vm, Words::filesAllowed);
    if (files.size() == 1) {
        record.modelFile = files[0];
        // A lone dash has no extension to replace, so it is passed on as the query file too.
        if (files[0] == "-") {
            record.queryFile = "-";
        } else {
            auto dot = files[0].rfind('.');
            if (dot == std::string::npos) {
                std::cerr << program << ": unrecognized file extension, can't guess the query file\n"
                          << "Try `" << program << " -h' for more information.\n";
                std::exit(1);
            }
            // Swaps the text from the last dot on for ".q": "train.xml" gives "train.q".
            record.queryFile = files[0].substr(0, dot) + ".q";
        }
    } else if (files.size() == 2) {
        record.modelFile = files[0];
        record.queryFile = files[1];
        // Set only when the query file was named on the command line, so a name derived from the
        // model file can be told apart.
        record.queryFileGiven = 1;
    } else {
        std::cerr << program << ": invalid number of arguments\n"
                  << "Try `" << program << " -h' for more information." << std::endl;
        std::exit(1);
    }
    // Runs last, so a wrong number of files ends the program before any option value is
    // range-checked.
    applyParsedOptions(vm, record);
}

// Refuses an empty path, an absolute path with a ".." component, and a relative path that leads
// out of the current directory. Other absolute paths are accepted as given. It only looks at the
// file system and creates nothing; the subject just names the option in the message.
void checkOptionPath(const std::string& path, const char* subject)
{
    namespace fs = std::filesystem;
    fs::path p(path);
    auto refuse = [&] { throw OptionsException("Invalid value " + path + " used for " + subject); };
    if (path.empty()) refuse();
    if (p.is_absolute()) {
        // Compares whole components, so "/tmp/../x" is refused while "/tmp/..x" passes.
        for (const auto& part : p)
            if (part == "..") refuse();
        return;
    }
    std::error_code ec;
    // The base is resolved too, because the target below is: if the current directory were reached
    // through a symbolic link and only one side were resolved, files inside it would seem to lie
    // outside.
    fs::path base = fs::weakly_canonical(fs::current_path(), ec);
    if (ec) refuse();
    // Resolves "..", and every symbolic link along the part of the path that exists.
    fs::path target = fs::weakly_canonical(base / p, ec);
    // A path that cannot be resolved counts as refused, since nothing is then known about where it
    // leads.
    if (ec) refuse();
    // With base /work/run, "out/../log.txt" resolves to /work/run/log.txt and gives "log.txt",
    // which passes; "../log.txt" gives "../log.txt" and is refused. The result is empty when no
    // relative path between the two exists.
    auto rel = target.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") refuse();
}

// Needs a map and a record that parseWords has already filled. Unbound options are applied only if
// count() finds them, so absent ones keep the record's value. Bound fields are checked on each
// call, given or not, so a bad value already in the record is refused as well. The first refusal
// throws and leaves earlier assignments in place.
void applyParsedOptions(const po::variables_map& vm, VerificationOptions& o)
{
    // A NaN passes every range check below unnoticed: refuse it outright.
    const std::pair<const char*, double*> doubles[] = {
        {"discretization", &o.discretization},   {"lower-delta", &o.lowerDelta},
        {"upper-delta", &o.upperDelta},         {"alpha", &o.alpha},
        {"beta", &o.beta},                      {"epsilon", &o.epsilon},
        {"u0", &o.u0},                          {"u1", &o.u1},
        {"random-search-limit", &o.randomSearchLimit},
        {"deterministic-search-limit", &o.deterministicSearchLimit},
        {"split-upper-t", &o.splitUpperT},      {"split-lower-t", &o.splitLowerT},
        {"split-ks", &o.splitKs},               {"split-filter-rate", &o.splitFilterRate},
        {"split-filter-val", &o.splitFilterVal}, {"discount", &o.discount},
        {"indifference-scale", &o.indifferenceScale}, {"truncation-error", &o.truncationError},
        {"truncation-time-error", &o.truncationTimeError}, {"histogram-bar-width", &o.histogramBarWidth},
        {"sampling-time", &o.samplingTime},     {"--test-alpha", &o.testAlpha}};
    for (const auto& [name, field] : doubles)
        if (std::isnan(*field)) invalidValue("nan", name);

    constexpr double largest = std::numeric_limits<double>::max();
    // A step below this makes hybrid integration loop practically forever.
    constexpr double smallestDiscretization = 1e-10;
    // Refused instead of clamped: zero, negative and tiny steps end in an error, not in a silently
    // changed step size.
    if (o.discretization < smallestDiscretization) invalidValue(doubleText(o.discretization), "discretization");
    // Only the upper bound can act here, because smaller values were refused just above. It turns
    // infinity into the largest finite double.
    clamp(o.discretization, 0, largest);
    // Values outside a range are adjusted without a message from here on: an alpha of 1.5 becomes
    // 1 and one of -0.2 becomes 0.
    clamp(o.lowerDelta, 0, 1);
    clamp(o.upperDelta, 0, 1);
    clamp(o.alpha, 0, 1);
    clamp(o.beta, 0, 1);
    clamp(o.epsilon, 0, 1);
    clamp(o.randomSearchLimit, 0, 1);
    // The lower bound is the random limit, so that limit must be clamped first; otherwise lo could
    // exceed hi. With 0.6 for random and 0.4 for deterministic, the latter is raised to 0.6.
    clamp(o.deterministicSearchLimit, o.randomSearchLimit, 1);
    // The option stands for a rate of 1/n, which has no value for n = 0; 1 gives the full rate.
    if (o.qlearningAlpha == 0) o.qlearningAlpha = 1;
    // The two t limits meet at 1: the upper one is at least 1 and the lower one at most 1, so they
    // cannot cross.
    clamp(o.splitUpperT, 1, largest);
    clamp(o.splitLowerT, 0, 1);
    clamp(o.splitKs, 0, 1);
    clamp(o.splitFilterRate, 0, 1);
    clamp(o.splitFilterVal, 0, 1);
    clamp(o.discount, 0, 1);
    clamp(o.indifferenceScale, 0, 1);

    if (vm.count("query-index")) {
        int v = intOption(vm, "query-index");
        // Only the lower end is checked, as the number of queries is not known here.
        if (v < 0) invalidValue(std::to_string(v), "query-index");
        o.queryIndex = v;
    }
    // The size is an exponent: 5 means 32 bits, or 4 bytes, and 32 means 512 MB. It is checked
    // even when another state representation is in use.
    if (o.hashTableBits < 5 || o.hashTableBits > 32) invalidValue(std::to_string(o.hashTableBits), "hash table size");
    if (vm.count("statespace-consumption")) {
        int v = intOption(vm, "statespace-consumption");
        if (v < 0 || v > 3) invalidValue(std::to_string(v), "state-space optimization");
        o.spaceOptimisation = static_cast<uint8_t>(v);
    }
    if (vm.count("save-trace")) o.saveTraceGiven = 1;
    if (vm.count("prefix")) {
        // A prefix implies symbolic traces, so -y is not needed with it.
        o.tracePrefix = vm["prefix"].as<std::string>();
        o.tracesToFiles = 1;
        o.symbolicTraces = 1;
    }
    if (vm.count("diagnostic")) {
        // printOptionSummary names the trace by the sum of the two fields: option 1 gives 2 + 3 =
        // 5, "shortest trace", and option 2 gives 2 + 1 = 3, "fastest trace". Besides the values
        // in the help text, -1 is accepted and sets the kind to 0.
        switch (intOption(vm, "diagnostic")) {
        case -1: o.traceKind = 0; break;
        case 0: o.traceKind = 1; break;
        case 1: o.traceKind = 2; o.traceOptimality = 3; break;
        case 2: o.traceKind = 2; o.traceOptimality = 1; break;
        default: invalidValue(std::to_string(intOption(vm, "diagnostic")), "diagnostic");
        }
    }
    if (vm.count("resolution")) {
        int32_t r = roundedInt(vm["resolution"].as<double>(), "resolution");
        // Results from 0 to 255 are raised to 256, while negative and larger ones are kept: 100
        // becomes 256, 1024 stays 1024 and -1 stays -1.
        o.resolution = (r >= 0 && r <= 255) ? 256 : r;
    }
    if (vm.count("histogram-bar-count"))
        o.histogramBarCount = roundedInt(vm["histogram-bar-count"].as<double>(), "histogram-bar-count");
    // The long option wins over the short-hands, and among those -C comes before -Z and -Z before
    // -A. So "-A -Z" selects 2, whatever the order of the words.
    if (vm.count("state-representation")) {
        int v = intOption(vm, "state-representation");
        if (v < 0 || v > 3) invalidValue(std::to_string(v), "state representation");
        o.stateRepresentation = v;
    } else if (vm.count("disable-memory-reduction")) {
        o.stateRepresentation = 0;
    } else if (vm.count("bit-state-hashing")) {
        o.stateRepresentation = 2;
    } else if (vm.count("convex-hull")) {
        o.stateRepresentation = 3;
    }
    if (vm.count("exploration")) {
        int v = intOption(vm, "exploration");
        if (v != 0 && v != 1) invalidValue(std::to_string(v), "exploration");
        o.exploration = static_cast<uint8_t>(v);
    }
    if (vm.count("rand-heur")) {
        int v = intOption(vm, "rand-heur");
        if (v < 0 || v > 4) invalidValue(std::to_string(v), "randomized heuristic");
        o.randomHeuristic = v;
    }
    if (vm.count("discrete-representation")) {
        int v = intOption(vm, "discrete-representation");
        if (v != 0 && v != 1) invalidValue(std::to_string(v), "discrete representation");
        // The sense is inverted: option value 0 means compression and sets the field to 1.
        o.compressIntegers = v == 0 ? 1 : 0;
    }
    if (vm.count("extrapolation")) {
        int v = intOption(vm, "extrapolation");
        if (v < 0 || v > 4) invalidValue(std::to_string(v), "extrapolation");
        o.extrapolation = static_cast<uint8_t>(v);
    }
    // Tests the fields once the representation is settled, so -Z and --state-representation 2 are
    // caught alike, and so is a 2 that an earlier call left in the record. Moving it above that
    // block would miss the new choice.
    if (o.reuseStateSpace && o.stateRepresentation == 2)
        throw OptionsException("Cannot optimize time consumption when bit-state hashing is used.");
    // The short-hands win over --search-order, and -b wins over -d: "-b -o1" searches breadth
    // first.
    if (vm.count("-b")) {
        o.searchOrder = 0;
    } else if (vm.count("-d")) {
        o.searchOrder = 1;
    } else if (vm.count("search-order")) {
        int v = intOption(vm, "search-order");
        if (v < 0 || v > 4) invalidValue(std::to_string(v), "search order");
        o.searchOrder = static_cast<uint8_t>(v);
    }
    if (vm.count("probability-log")) o.probabilityLog = vm["probability-log"].as<std::string>();
    if (vm.count("learning-method")) {
        int v = intOption(vm, "learning-method");
        if (v < -1 || v > 5) invalidValue(std::to_string(v), "learning method");
        o.learningMethod = v;
    }
    if (vm.count("post-symbolic")) o.symbolicTraces = 1;
    // Pre-stable output includes the symbolic one, so -Y alone sets both flags.
    if (vm.count("pre-symbolic")) {
        o.symbolicTraces = 1;
        o.preStableTraces = 1;
    }
    if (vm.count("backwards-order")) {
        int v = intOption(vm, "backwards-order");
        if (v != 0 && v != 1) invalidValue(std::to_string(v), "backward order");
        o.backwardsOrder = static_cast<uint8_t>(v);
    }
    if (vm.count("generate-strategy")) {
        int v = intOption(vm, "generate-strategy");
        if (v < -1 || v > 2) invalidValue(std::to_string(v), "strategy type");
        o.generateStrategy = static_cast<uint8_t>(v);  // -1 is kept as 255
    }
    if (vm.count("priority-order")) {
        int v = intOption(vm, "priority-order");
        if (v < 0 || v > 4) invalidValue(std::to_string(v), "ZUBA search priority");
        o.priorityOrder = static_cast<uint8_t>(v);
    }
    // This field is bound and unsigned, so the test needs neither count() nor a lower bound.
    if (o.filter > 2) invalidValue(std::to_string(o.filter), "--filter");
    if (vm.count("simulation-format")) {
        const auto& format = vm["simulation-format"].as<std::string>();
        // Only the first three characters are compared: "csv" and "csv2" choose the same format,
        // while a shorter text such as "cs" is refused.
        if (format.compare(0, 3, "std") == 0) o.simulationFormat = 0;
        else if (format.compare(0, 3, "csv") == 0) o.simulationFormat = 1;
        else throw OptionsException("Could not recognize the output format: " + format);
    }
    if (vm.count("strategy-store")) {
        int v = intOption(vm, "strategy-store");
        if (v != 0 && v != 1) invalidValue(std::to_string(v), "--strategy-store");
        o.strategyStore = static_cast<uint8_t>(v);
    }
    // The path loop at the end skips empty names, so an empty argument has to be refused here.
    if (vm.count("save-document") && o.saveDocument.empty())
        throw OptionsException("--save-document used with invalid argument.");
    // Only a message: both fields keep their values and parsing goes on, unlike the clash with
    // bit-state hashing above, which throws.
    if (o.traceOptimality != 0 && o.reuseStateSpace)
        std::cerr << "Cannot reuse state space when trace length optimisation is used." << std::endl;
    // A level outside the range is refused, not clamped as the other probabilities are, so 0.6 is
    // an error here.
    if (o.testAlpha < 0 || o.testAlpha > 0.5) {
        char text[64];
        // snprintf cuts the text to the buffer, which matters because "%f" writes a huge double
        // with hundreds of digits.
        std::snprintf(text, sizeof text, "%f", o.testAlpha);
        invalidValue(text, "--test-alpha");
    }

    // Files are only named here; a job opens them when it writes them.
    const std::pair<const char*, const std::string*> files[] = {{"probability-log", &o.probabilityLog},
                                                               {"save-document", &o.saveDocument},
                                                               {"save-trace", &o.saveTrace},
                                                               {"prefix", &o.tracePrefix},
                                                               {"fmu", &o.fmuLocation}};
    // Empty names mean that no file was asked for. Names kept from an earlier call are checked
    // again too, with relative ones resolved against the current directory of this moment.
    for (const auto& [name, path] : files)
        if (!path->empty()) checkOptionPath(*path, name);
}

void printUsage(std::ostream& out)
{
    // Built once over the defaults; the fields it binds are never written.
    static VerificationOptions usageRecord;
    // Must follow usageRecord: building it reads the default hash size from the record and keeps
    // pointers to its fields. Statics are destroyed in reverse order, so the record outlives it.
    static const std::unique_ptr<po::options_description> usage =
        std::make_unique<po::options_description>(makeUsageDescription(usageRecord));
    out << *usage;
}

// Reads the record only. Out-of-range numbers do not index past a table, so a record that never
// went through applyParsedOptions can be printed too.
std::ostream& printOptionSummary(const VerificationOptions& o, std::ostream& out)
{
    // In these tables the position is the meaning: a new value needs its name at exactly that
    // index, and the count passed to pick must grow with the table.
    static const char* const traces[] = {"no trace",      "some trace",    "", "fastest trace",
                                         "slowest trace", "shortest trace"};
    static const char* const orders[] = {"breadth first", "depth first", "random depth first", "optimal first",
                                         "random optimal depth first", "smallest heur first"};
    static const char* const spaces[] = {"no", "conservative", "aggressive", "extreme"};
    static const char* const representations[] = {"difference bound matrices", "minimal constraint systems",
                                                  "bit state hashing", "convex hull approximation"};
    // An index past the end gives "?" instead of a read outside the table.
    auto pick = [](const char* const* names, size_t count, size_t i) { return i < count ? names[i] : "?"; };

    out << "Options for the verification:\n";
    out << "  Generating " << pick(traces, 6, size_t(o.traceKind) + o.traceOptimality) << '\n';
    out << "  Search order is " << pick(orders, 6, o.searchOrder) << '\n';
    // Unlike pick, this shows any value above 3 as "extreme".
    out << "  Using " << spaces[o.spaceOptimisation < 3 ? o.spaceOptimisation : 3] << " space optimisation\n";
    if (o.reuseStateSpace) out << "  Using reuse optimisation\n";
    out << "  Seed is " << o.seed << std::endl;
    if (o.stateRepresentation == 2) {
        out << "  Hash table size for bit state hashing is ";
        // The size is in bits, so dividing by 8 takes 3 off the exponent, and each further step to
        // KB or MB takes off 10. 12 prints 512 bytes, 13 prints 1 KB, 22 prints 512 KB and 23
        // prints 1 MB.
        if (o.hashTableBits < 13) out << (uint64_t(1) << (o.hashTableBits - 3)) << " bytes\n";
        else if (o.hashTableBits > 22) out << (uint64_t(1) << (o.hashTableBits - 23)) << " MB\n";
        else out << (uint64_t(1) << (o.hashTableBits - 13)) << " KB\n";
    }
    out << "  State space representation uses " << pick(representations, 4, size_t(o.stateRepresentation));
    if (o.stateRepresentation >= 1) out << " with future testing";
    out << '\n';
    out << "  Using " << (o.compressIntegers ? "HashMap + Compress integers" : "HashMap + Copy integers")
        << " for discrete state storage\n";
    return out;
}

// Checks the path again at the time of opening, so a changed current directory or symbolic link is
// taken into account. An existing file is emptied, as std::ofstream does by default. A refused
// path throws OptionsException and a failed open std::runtime_error; otherwise the caller owns the
// open stream, which closes when destroyed.
std::ofstream openOptionFile(const std::string& path, const char* subject)
{
    checkOptionPath(path, subject);
    std::ofstream file(path);
    if (!file) throw std::runtime_error("Cannot open file " + path);
    return file;
}
