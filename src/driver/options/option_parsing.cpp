/*
 * Turns option words into fields of a VerificationOptions record, in two phases. Parsing builds a
 * description bound to the record, and po::notify writes the plainly stored values straight into
 * its fields; other values stay in the variables map. applyParsedOptions then walks numbered
 * steps, running the checks of the option list and the hand-written functions of each step in
 * turn, and the first refusal ends the walk with an exception. The list itself is included several
 * times, each time after new macro definitions, so descriptions, ranges and checks come from the
 * same rows. The usage text, bound queries, summary and option file paths are served here too.
 */
#include "driver/options/option_parsing.h"

#include "sampling/frequency_data.h"
#include "storage/discrete_storage.h"

#include <boost/program_options.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <sstream>

namespace po = boost::program_options;

namespace {
constexpr unsigned lineLength = 80;
constexpr unsigned minDescriptionWidth = 40;
constexpr double largest = std::numeric_limits<double>::max();

// Hidden options are parsed but left out of the usage text; Display is the reverse, shown in the
// usage text but not added to the parse description.
enum class Group { General, Randomized, Hidden, ZuBa, SMC, Output, Miscellaneous, Display };

const char* caption(Group group)
{
    switch (group) {
    case Group::General: return "General";
    case Group::Randomized: return "Randomized Options";
    case Group::Hidden: return "Hidden";
    case Group::ZuBa: return "ZuBa";
    case Group::SMC: return "SMC";
    case Group::Output: return "Output";
    case Group::Miscellaneous: return "Miscellaneous";
    case Group::Display: return "Display";
    }
    return "";
}

/// How an option takes its value (see options.def).
enum class Value { stored, switched, takesInt, takesDouble, takesString, flag };

// The number shown is what the record holds now, so it is the default only while the record is
// fresh, as in printUsage.
std::string hashTableHelp(const VerificationOptions& o)
{
    return "Set hash table size for bit state hashing to 2**n bits\n(default = " + std::to_string(o.hashTableBits) +
           ")";
}

/// The long name of an option ("alpha" of "alpha,a"); "-b" for a short-only one.
std::string longName(std::string_view names)
{
    // The key "-b" is the one program_options itself gives an option without a long name, so
    // vm.count("-b") finds it. The names must not be empty, since front() reads the first
    // character.
    if (names.front() == ',') return "-" + std::string(names.substr(1));
    return std::string(names.substr(0, names.find(',')));
}

// Adds an option that is bound to no field: notify writes nothing for it, and its value stays in
// the variables map until a check or a hand-written step fetches it. A flag takes no value, so
// only its presence counts.
template <Value kind>
void addOption(po::options_description& group, const char* names, const std::string& help)
{
    if constexpr (kind == Value::takesInt) group.add_options()(names, po::value<int>(), help.c_str());
    else if constexpr (kind == Value::takesDouble) group.add_options()(names, po::value<double>(), help.c_str());
    else if constexpr (kind == Value::takesString) group.add_options()(names, po::value<std::string>(), help.c_str());
    else group.add_options()(names, help.c_str());
}

// Adds an option that belongs to a field. Stored and switched kinds write the field during
// po::notify; the others go to the overload above and leave the field to later steps. A
// bool_switch has the default false, so notify writes false into a switched field even when the
// option is not given.
template <Value kind, typename T>
void addOption(po::options_description& group, const char* names, T* field, const std::string& help)
{
    if constexpr (kind == Value::stored && std::is_enum_v<T>) {
        // A mode is read as its number; the checks refuse numbers it does not list.
        using Number = std::underlying_type_t<T>;
        // The notifier keeps the field's address and runs only in po::notify, so the record has to
        // live until then.
        group.add_options()(names, po::value<Number>()->notifier([field](Number n) { *field = static_cast<T>(n); }),
                            help.c_str());
    } else if constexpr (kind == Value::stored) group.add_options()(names, po::value<T>(field), help.c_str());
    else if constexpr (kind == Value::switched) group.add_options()(names, po::bool_switch(field), help.c_str());
    else addOption<kind>(group, names, help);
}

// Expands the whole option list and keeps the rows of one group. The result holds pointers into
// `o`, which must therefore outlive any parse that uses it.
po::options_description describe(Group group, VerificationOptions& o)
{
    po::options_description g(caption(group), lineLength, minDescriptionWidth);
// The macros for a row differ only in where the field lives: in the record, in its learning part
// or in that part's learner. The row's `grp` and `value` words become enumerators of Group and
// Value.
#define VELMOR_OPTION(grp, names, value, type, field, init, check, info, help) \
    if (group == Group::grp) addOption<Value::value>(g, names, &o.field, help);
#define VELMOR_LEARNING_OPTION(grp, names, value, type, field, init, check, info, help) \
    if (group == Group::grp) addOption<Value::value>(g, names, &o.learning.field, help);
#define VELMOR_LEARNER_OPTION(grp, names, value, type, field, init, check, info, help) \
    if (group == Group::grp) addOption<Value::value>(g, names, &o.learning.learner.field, help);
#define VELMOR_OPTION_ONLY(grp, names, value, check, info, help) \
    if (group == Group::grp) addOption<Value::value>(g, names, help);
#include "driver/options/options.def"
    return g;
}

// Throws in every case, so callers carry on after it as if the value had passed. A 7 for the
// search order reads "Invalid value 7 used for search order".
[[noreturn]] void invalidValue(const std::string& value, std::string_view subject)
{
    throw OptionsException("Invalid value " + value + " used for " + std::string(subject));
}

// Uses the stream's default of six significant digits, so 0.05 stays "0.05" and 3000000000 becomes
// "3e+09".
std::string doubleText(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// Floating values get six decimals, 1.5 becoming "1.500000", unlike doubleText; snprintf cuts
// anything longer than the buffer. Integers are written in full.
template <typename T>
std::string valueText(T v)
{
    if constexpr (std::is_floating_point_v<T>) {
        char text[64];
        std::snprintf(text, sizeof text, "%f", v);
        return text;
    } else {
        return std::to_string(v);
    }
}

// The option must be present and declared with an int value, otherwise as<int> throws; callers
// test vm.count first.
int intOption(const po::variables_map& vm, const char* name) { return vm[name].as<int>(); }

/// Nearest integer, halves away from zero, refused when it does not fit.
int32_t roundedInt(double v, const char* subject)
{
    double r = std::round(v);
    // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
    // refused too. It has to precede the cast, which is undefined for values outside the range.
    if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
        invalidValue(doubleText(v), subject);
    return static_cast<int32_t>(r);
}

/// The number of a field: a mode's number, or the field itself.
template <typename T>
auto numberOf(T v)
{
    if constexpr (std::is_enum_v<T>) return modeNumber(v);
    else return v;
}

// NaN passes through unchanged because both comparisons are false, which is why stored doubles are
// tested for NaN at an earlier step. The bounds are cast to T, so a fractional bound loses its
// fraction in an integer field.
template <typename T>
void clamp(T& v, double lo, double hi)
{
    if (v < lo) v = static_cast<T>(lo);
    else if (v > hi) v = static_cast<T>(hi);
}

/// A taken int as a field value (a mode by its number).
template <typename T>
T fromInt(int v)
{
    // The cast checks nothing and a narrow mode type could change the number, so callers compare
    // the int with its limits first.
    if constexpr (std::is_enum_v<T>) return static_cast<T>(static_cast<std::underlying_type_t<T>>(v));
    else return static_cast<T>(v);
}

// --- the checks of the option list, by step -----------------------------------

constexpr int nanStep = 0;
// Bounds come after the NaN test and before the higher-numbered steps, which therefore see values
// already brought into range.
constexpr int boundStep = 1;
// Also the last step of the loop in applyParsedOptions: a check with a higher number would not run
// unless this one is raised.
constexpr int pathStep = 29;

// One row's own check, as data. `floor` matters only to flooredClamp and `subject` only to range,
// whose message names it instead of the option. A step of -1 matches no step of the loop, which
// starts at 0.
struct Check {
    enum Kind { none, applied, clamp, flooredClamp, range, path } kind;
    int step;
    double floor, lo, hi;
    const char* subject;
};

// Runs one row's check if its step has come. The constexpr branches drop code that would not
// compile for the field's type, so the same call works for numbers, modes and strings.
template <Value kind, typename T>
void runCheck(int step, const Check& c, const std::string& name, const po::variables_map& vm, T& field)
{
    // Stands before the step comparison because it applies to each stored double, whatever check
    // its row has.
    if constexpr (kind == Value::stored && std::is_same_v<T, double>)
        if (step == nanStep && std::isnan(field)) invalidValue("nan", name);
    if (c.step != step) return;
    if constexpr (std::is_arithmetic_v<T>) {
        // Clamping looks at the field, not at the variables map, so a value that was already in
        // the record is brought into range as well.
        if (c.kind == Check::clamp) clamp(field, c.lo, c.hi);
        if (c.kind == Check::flooredClamp) {
            // Only values below the floor are refused; those between the floor and `lo` are
            // raised. With floor 0, lo 0.1 and hi 1, -1 is refused, 0.05 becomes 0.1 and 5 becomes
            // 1.
            if (field < c.floor) invalidValue(doubleText(static_cast<double>(field)), name);
            clamp(field, c.lo, c.hi);
        }
    }
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
        // A stored value is already in its field after notify, so the field is tested whether or
        // not the option was given this time.
        if (c.kind == Check::range && kind == Value::stored && (numberOf(field) < c.lo || numberOf(field) > c.hi))
            invalidValue(valueText(numberOf(field)), c.subject);
    }
    if constexpr (kind == Value::takesInt) {
        if (c.kind == Check::range && vm.count(name)) {
            // The int is still only in the variables map. It is compared at full width and written
            // afterwards, so a refused number never reaches the field.
            const int v = vm[name].as<int>();
            if (v < c.lo || v > c.hi) invalidValue(std::to_string(v), c.subject);
            field = fromInt<T>(v);
        }
    }
    // An empty string counts as no path here, because checkOptionPath would refuse it and so
    // reject a record that simply leaves the field unset.
    if constexpr (std::is_same_v<T, std::string>)
        if (c.kind == Check::path && !field.empty()) checkOptionPath(field, name.c_str());
}

#define NO_CHECK Check{Check::none, -1, 0, 0, 0, nullptr}
#define APPLIED Check{Check::applied, -1, 0, 0, 0, nullptr}
#define CLAMP(lo, hi) Check{Check::clamp, boundStep, 0, lo, hi, nullptr}
#define FLOORED_CLAMP(min, lo, hi) Check{Check::flooredClamp, boundStep, min, lo, hi, nullptr}
// Unlike the clamps, a range names its own step. As the first refusal ends the run, that number
// decides which of several bad options is reported.
#define RANGE(step, lo, hi, subject) Check{Check::range, step, 0, lo, hi, subject}
#define PATH Check{Check::path, pathStep, 0, 0, 0, nullptr}

/// The range the option description lists for an option (lo null: none). A
/// value given outside it is refused, whatever the option's own check does.
struct ListedRange {
    bool integral;
    const char* lo;
    const char* hi;
};

// A null `lo` marks a row without a listed range. Choices map to it as well, so their numbers are
// limited only by the row's own check or a hand-written step.
#define NO_INFO ListedRange{false, nullptr, nullptr}
#define INFO_CHOICE(...) NO_INFO
#define INFO_CHOICE_PARAMETER(...) NO_INFO
#define INFO_INTEGER(row, set, shown, display, min, max) ListedRange{true, min, max}
#define INFO_DECIMAL(row, set, display, min, max) ListedRange{false, min, max}

/// The given value of a numeric option, or none.
template <Value kind, typename T>
std::optional<double> givenNumber(const std::string& name, const po::variables_map& vm, const T& field)
{
    // The defaulted test is needed for switches: their default puts them in the map even when not
    // given, so count alone would report them as present.
    if (!vm.count(name) || vm[name].defaulted()) return std::nullopt;
    // Reads the field that notify has filled. This holds the given value only until the clamps
    // run, so it has to be called at the first step.
    if constexpr (kind == Value::stored && (std::is_arithmetic_v<T> || std::is_enum_v<T>))
        return static_cast<double>(numberOf(field));
    if constexpr (kind == Value::takesDouble) return vm[name].as<double>();
    if constexpr (kind == Value::takesInt) return static_cast<double>(vm[name].as<int>());
    return std::nullopt;
}

// Refuses a given number outside its listed range and changes nothing. Values the record held
// before are not judged, because givenNumber returns none for them.
template <Value kind, typename T>
void checkListedRange(const ListedRange& range, const std::string& name, const po::variables_map& vm,
                      const T& field)
{
    if (range.lo == nullptr) return;
    const std::optional<double> given = givenNumber<kind>(name, vm, field);
    if (!given || std::isnan(*given)) return;  // NaN has its own refusal
    // An integer option takes the nearest integer of what it is given.
    const double v = range.integral ? std::round(*given) : *given;
    // The limits are texts, parsed here at each call. For an integer option listed as 0 to 10,
    // 10.4 rounds to 10 and passes, while 10.5 rounds to 11 and is refused.
    if (v >= std::strtod(range.lo, nullptr) && v <= std::strtod(range.hi, nullptr)) return;
    // The size test keeps the cast within int64_t; larger values are printed as doubles. The
    // integer message shows the rounded number, so 10.5 is reported as 11.
    if (range.integral && std::fabs(v) < 0x1p62) invalidValue(std::to_string(static_cast<int64_t>(v)), name);
    invalidValue(doubleText(*given), name);
}

void checkListedRanges(const po::variables_map& vm, VerificationOptions& o)
{
#define VELMOR_OPTION(grp, names, value, type, field, init, check, info, help) \
    checkListedRange<Value::value>(info, longName(names), vm, o.field);
#define VELMOR_LEARNING_OPTION(grp, names, value, type, field, init, check, info, help) \
    checkListedRange<Value::value>(info, longName(names), vm, o.learning.field);
#define VELMOR_LEARNER_OPTION(grp, names, value, type, field, init, check, info, help) \
    checkListedRange<Value::value>(info, longName(names), vm, o.learning.learner.field);
#include "driver/options/options.def"
}

/// The listed range of the option with this long name, if it has one.
std::optional<OptionBound> listedBound(std::string_view name)
{
    // Holds just the two columns needed for a lookup, so the table can be built at compile time
    // without a record or parsed words.
    struct Row {
        std::string_view names;
        ListedRange range;
    };
    static constexpr Row rows[] = {
#define VELMOR_OPTION(grp, names, value, type, field, init, check, info, help) {names, info},
#define VELMOR_LEARNING_OPTION(grp, names, value, type, field, init, check, info, help) {names, info},
#define VELMOR_LEARNER_OPTION(grp, names, value, type, field, init, check, info, help) {names, info},
#include "driver/options/options.def"
    };
    for (const Row& row : rows) {
        if (longName(row.names) != name || row.range.lo == nullptr) continue;
        // Reported as refused because checkListedRange throws for values outside, even where the
        // row's own check would clamp them.
        return OptionBound{OptionBound::refused, std::strtod(row.range.lo, nullptr),
                           std::strtod(row.range.hi, nullptr)};
    }
    return std::nullopt;
}

#undef NO_INFO
#undef INFO_CHOICE
#undef INFO_CHOICE_PARAMETER
#undef INFO_INTEGER
#undef INFO_DECIMAL

// Offers the step to each row of the list; runCheck returns early for rows whose check belongs to
// another step.
void runListChecks(int step, const po::variables_map& vm, VerificationOptions& o)
{
    // Listed ranges must be judged before the clamps of the next step, which would otherwise pull
    // a value into range and hide that it was given outside.
    if (step == nanStep) checkListedRanges(vm, o);
#define VELMOR_OPTION(grp, names, value, type, field, init, check, info, help) \
    runCheck<Value::value>(step, check, longName(names), vm, o.field);
#define VELMOR_LEARNING_OPTION(grp, names, value, type, field, init, check, info, help) \
    runCheck<Value::value>(step, check, longName(names), vm, o.learning.field);
#define VELMOR_LEARNER_OPTION(grp, names, value, type, field, init, check, info, help) \
    runCheck<Value::value>(step, check, longName(names), vm, o.learning.learner.field);
#include "driver/options/options.def"
}

// Keeps a check beside its option names for optionBound, which looks a check up by name and has
// neither a record nor a variables map.
struct NamedCheck {
    std::string_view names;
    Check check;
};

constexpr NamedCheck listChecks[] = {
#define VELMOR_OPTION(grp, names, value, type, field, init, check, info, help) {names, check},
#define VELMOR_LEARNING_OPTION(grp, names, value, type, field, init, check, info, help) {names, check},
#define VELMOR_LEARNER_OPTION(grp, names, value, type, field, init, check, info, help) {names, check},
#include "driver/options/options.def"
};

#undef NO_CHECK
#undef APPLIED
#undef CLAMP
#undef FLOORED_CLAMP
#undef RANGE
#undef PATH

// --- the hand-written steps ---------------------------------------------------

void keepDeterministicLimitAboveRandom(const po::variables_map&, VerificationOptions& o)
{
    // Raises the deterministic limit to the random one and caps it at 1: with a random limit of
    // 0.5, 0.2 becomes 0.5. The list's clamps of the same step run first, so both limits have
    // already been through them.
    clamp(o.learning.deterministicSearchLimit, o.learning.randomSearchLimit, 1);
}

// The variables map ends with the call that parsed it, so the presence of the option is kept in
// the record.
void noteSavedTrace(const po::variables_map& vm, VerificationOptions& o)
{
    if (vm.count("save-trace")) o.saveTraceGiven = 1;
}

// Giving a prefix also turns on writing traces to files and symbolic traces, without further
// options.
void applyPrefix(const po::variables_map& vm, VerificationOptions& o)
{
    if (!vm.count("prefix")) return;
    o.tracePrefix = vm["prefix"].as<std::string>();
    o.tracesToFiles = 1;
    o.symbolicTraces = 1;
}

// Translates one number into two fields. Only 1 and 2 set the optimality; -1 and 0 leave it as the
// record had it.
void applyDiagnostic(const po::variables_map& vm, VerificationOptions& o)
{
    if (!vm.count("diagnostic")) return;
    switch (intOption(vm, "diagnostic")) {
    case -1: o.traceKind = TraceKind::none; break;
    case 0: o.traceKind = TraceKind::some; break;
    case 1:
        o.traceKind = TraceKind::optimal;
        o.traceOptimality = TraceOptimality::shortest;
        break;
    case 2:
        o.traceKind = TraceKind::optimal;
        o.traceOptimality = TraceOptimality::fastest;
        break;
    default: invalidValue(std::to_string(intOption(vm, "diagnostic")), "diagnostic");
    }
}

void applyResolution(const po::variables_map& vm, VerificationOptions& o)
{
    if (!vm.count("resolution")) return;
    int32_t r = roundedInt(vm["resolution"].as<double>(), "resolution");
    // Small non-negative resolutions are raised to 256 and negative ones are kept as they are:
    // 100.4 rounds to 100 and becomes 256, 300.5 becomes 301, and -5 stays -5.
    o.resolution = (r >= 0 && r <= 255) ? 256 : r;
}

void applyHistogramBarCount(const po::variables_map& vm, VerificationOptions& o)
{
    if (!vm.count("histogram-bar-count")) return;
    const int32_t count = roundedInt(vm["histogram-bar-count"].as<double>(), "histogram-bar-count");
    // The count is unsigned: a negative one would ask for billions of buckets.
    if (count < 0 || static_cast<uint64_t>(count) > maxBucketCount)
        invalidValue(std::to_string(count), "histogram-bar-count");
    o.histogramBarCount = count;
}

// The numbered option wins over the three single flags, which are looked at only without it; among
// these the first in the chain wins.
void applyStateRepresentation(const po::variables_map& vm, VerificationOptions& o)
{
    if (vm.count("state-representation")) {
        int v = intOption(vm, "state-representation");
        if (v < 0 || v > 3) invalidValue(std::to_string(v), "state representation");
        o.stateRepresentation = static_cast<StateRepresentation>(v);
    } else if (vm.count("disable-memory-reduction")) {
        // Testing by count works only for options without a default. Declared as a switch, this
        // one would count as present in every parse.
        o.stateRepresentation = StateRepresentation::dbm;
    } else if (vm.count("bit-state-hashing")) {
        o.stateRepresentation = StateRepresentation::bitStateHashing;
    } else if (vm.count("convex-hull")) {
        o.stateRepresentation = StateRepresentation::convexHull;
    }
}

void applyDiscreteRepresentation(const po::variables_map& vm, VerificationOptions& o)
{
    if (!vm.count("discrete-representation")) return;
    int v = intOption(vm, "discrete-representation");
    if (v != 0 && v != 1) invalidValue(std::to_string(v), "discrete representation");
    o.discreteRepresentation = fromInt<DiscreteRepresentation>(v);
}

// Has to follow applyStateRepresentation, which may have just chosen bit-state hashing. It reads
// the record, so a conflict with a setting from an earlier call is caught too.
void refuseReuseWithBitStateHashing(const po::variables_map&, VerificationOptions& o)
{
    if (o.reuseStateSpace && o.stateRepresentation == StateRepresentation::bitStateHashing)
        throw OptionsException("Cannot optimize time consumption when bit-state hashing is used.");
}

// The short options beat search-order, and -b beats -d, whatever their order among the words.
void applySearchOrder(const po::variables_map& vm, VerificationOptions& o)
{
    if (vm.count("-b")) {
        o.searchOrder = SearchOrder::breadthFirst;
    } else if (vm.count("-d")) {
        o.searchOrder = SearchOrder::depthFirst;
    } else if (vm.count("search-order")) {
        int v = intOption(vm, "search-order");
        if (v < 0 || v > 4) invalidValue(std::to_string(v), "search order");
        o.searchOrder = static_cast<SearchOrder>(v);
    }
}

void applyProbabilityLog(const po::variables_map& vm, VerificationOptions& o)
{
    if (vm.count("probability-log")) o.probabilityLog = vm["probability-log"].as<std::string>();
}

// Pre-stable traces imply symbolic ones, so pre-symbolic sets both fields while post-symbolic sets
// one. Neither clears a field that is already set.
void applySymbolicTraces(const po::variables_map& vm, VerificationOptions& o)
{
    if (vm.count("post-symbolic")) o.symbolicTraces = 1;
    if (vm.count("pre-symbolic")) {
        o.symbolicTraces = 1;
        o.preStableTraces = 1;
    }
}

void applySimulationFormat(const po::variables_map& vm, VerificationOptions& o)
{
    if (!vm.count("simulation-format")) return;
    const auto& format = vm["simulation-format"].as<std::string>();
    // Only the first three characters count, so "stdout" is taken like "std"; a shorter text such
    // as "cs" matches neither and is refused.
    if (format.compare(0, 3, "std") == 0) o.simulationFormat = SimulationFormat::standardOutput;
    else if (format.compare(0, 3, "csv") == 0) o.simulationFormat = SimulationFormat::csvFiles;
    else throw OptionsException("Could not recognize the output format: " + format);
}

// The map tells an empty name that was given from one left out; the path check at the last step
// skips both.
void refuseEmptyDocumentName(const po::variables_map& vm, VerificationOptions& o)
{
    if (vm.count("save-document") && o.saveDocument.empty())
        throw OptionsException("--save-document used with invalid argument.");
}

// Only warns: both settings stay as they are and the run of steps goes on.
void warnReuseWithOptimalTraces(const po::variables_map&, VerificationOptions& o)
{
    if (o.traceOptimality != TraceOptimality::none && o.reuseStateSpace)
        std::cerr << "Cannot reuse state space when trace length optimisation is used." << std::endl;
}

// Binds a function to its step number. Functions that share a step run in table order, after the
// list's checks of that step; all take both arguments so that one pointer type fits.
struct HandWrittenStep {
    int step;
    void (*apply)(const po::variables_map&, VerificationOptions&);
};

// Interleaved by step with the checks of the option list.
constexpr HandWrittenStep handWrittenSteps[] = {
    {boundStep, keepDeterministicLimitAboveRandom},
    {5, noteSavedTrace},
    {6, applyPrefix},
    {7, applyDiagnostic},
    {8, applyResolution},
    {9, applyHistogramBarCount},
    {10, applyStateRepresentation},
    {13, applyDiscreteRepresentation},
    {15, refuseReuseWithBitStateHashing},
    {16, applySearchOrder},
    {17, applyProbabilityLog},
    {19, applySymbolicTraces},
    {24, applySimulationFormat},
    {26, refuseEmptyDocumentName},
    {27, warnReuseWithOptimalTraces},
};

// Decides whether leftover words are an error, as in option texts, or are returned as file names,
// as on the command line.
enum class Words { onlyOptions, filesAllowed };

/// Parses `words`, stores and notifies into `record`; returns the words that
/// name no declared option (refused unless file arguments are allowed).
std::vector<std::string> parseWords(VerificationOptions& record, const std::vector<std::string>& words,
                                    po::variables_map& vm, Words mode)
{
    // Must live until the store below, because the parsed result refers back to this description.
    auto desc = makeParseDescription(record);
    // Unregistered options are let through so that they can be refused below with an
    // OptionsException instead of the library's own error.
    po::parsed_options parsed = po::command_line_parser(words).options(desc).allow_unregistered().run();
    std::vector<std::string> rest = po::collect_unrecognized(parsed.options, po::include_positional);
    // Comes before store and notify, so an unknown option leaves the record untouched.
    if (mode == Words::onlyOptions && !rest.empty()) throw OptionsException("Unknown option " + rest.front());
    po::store(parsed, vm);
    // This is where the bound fields are written. A malformed value already makes store throw,
    // before any field has changed.
    po::notify(vm);
    return rest;
}
}  // namespace

po::options_description makeParseDescription(VerificationOptions& record)
{
    po::options_description all("All", lineLength, minDescriptionWidth);
    for (Group group : {Group::General, Group::Randomized, Group::SMC, Group::ZuBa, Group::Output,
                        Group::Miscellaneous, Group::Hidden})
        all.add(describe(group, record));
    return all;
}

// The Display group is the outer description and the others are nested in it, in the order they
// are to be printed.
po::options_description makeUsageDescription(VerificationOptions& record)
{
    po::options_description usage = describe(Group::Display, record);
    for (Group group :
         {Group::General, Group::Randomized, Group::Output, Group::Miscellaneous, Group::SMC, Group::ZuBa})
        usage.add(describe(group, record));
    return usage;
}

std::optional<OptionBound> optionBound(std::string_view name)
{
    // The listed range comes first, as it does when options are applied; the row's own check is
    // consulted only for options without one.
    if (auto listed = listedBound(name)) return listed;
    for (const NamedCheck& row : listChecks) {
        if (longName(row.names) != name) continue;
        switch (row.check.kind) {
        case Check::clamp: return OptionBound{OptionBound::clamped, row.check.lo, row.check.hi};
        // The lower bound given is the floor, since values from there up to `lo` are accepted and
        // raised.
        case Check::flooredClamp: return OptionBound{OptionBound::refused, row.check.floor, row.check.hi};
        case Check::range: return OptionBound{OptionBound::refused, row.check.lo, row.check.hi};
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

// Quotes and backslashes work as in a shell, so --prefix 'my run' gives two words, the second with
// its blank.
void applyOptionText(VerificationOptions& record, const std::string& text)
{
    // A line feed separates words like a blank, so nothing after it is lost.
    applyOptionWords(record, po::split_unix(text, " \t\n", "'\"", "\\"));
}

// Fields are written before the checks run, so when a check throws, the record keeps what was
// stored up to then. A caller that carries on with the old settings needs its own copy.
void applyOptionWords(VerificationOptions& record, const std::vector<std::string>& words)
{
    po::variables_map vm;
    parseWords(record, words, vm, Words::onlyOptions);
    applyParsedOptions(vm, record);
}

// Takes one or two file names besides the options. A wrong number of them prints a hint and ends
// the process, whereas a bad option value throws, so this suits a program's start and not a
// running session.
void applyCommandLine(VerificationOptions& record, int argc, const char* const* argv)
{
    std::string program = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : std::string("velmor");
    // Skips the program name, but only if there is one: with argc 0 the range is empty.
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    po::variables_map vm;
    std::vector<std::string> files = parseWords(record, words, vm, Words::filesAllowed);
    if (files.size() == 1) {
        record.modelFile = files[0];
        if (files[0] == "-") {
            record.queryFile = "-";
        } else {
            auto dot = files[0].rfind('.');
            if (dot == std::string::npos) {
                std::cerr << program << ": unrecognized file extension, can't guess the query file\n"
                          << "Try `" << program << " -h' for more information.\n";
                std::exit(1);
            }
            // The query file takes the model's name with the extension replaced: "train.xml" gives
            // "train.q". queryFileGiven is set only when a second name is passed.
            record.queryFile = files[0].substr(0, dot) + ".q";
        }
    } else if (files.size() == 2) {
        record.modelFile = files[0];
        record.queryFile = files[1];
        record.queryFileGiven = 1;
    } else {
        std::cerr << program << ": invalid number of arguments\n"
                  << "Try `" << program << " -h' for more information." << std::endl;
        std::exit(1);
    }
    applyParsedOptions(vm, record);
}

// Accepts or throws; it creates nothing. An absolute path is judged by its written parts alone,
// while a relative one is resolved and must end up inside the current directory.
void checkOptionPath(const std::string& path, const char* subject)
{
    namespace fs = std::filesystem;
    fs::path p(path);
    // Throws whenever it is called, so the lines after each call can rely on the test having
    // passed.
    auto refuse = [&] { throw OptionsException("Invalid value " + path + " used for " + subject); };
    if (path.empty()) refuse();
    if (p.is_absolute()) {
        for (const auto& part : p)
            if (part == "..") refuse();
        return;
    }
    std::error_code ec;
    fs::path base = fs::weakly_canonical(fs::current_path(), ec);
    if (ec) refuse();
    // Resolves "..", and every symbolic link along the part of the path that exists.
    fs::path target = fs::weakly_canonical(base / p, ec);
    if (ec) refuse();
    auto rel = target.lexically_relative(base);
    // From /work, "out/../log" resolves to /work/log and passes, while "../log" gives a relative
    // path starting with ".." and is refused. An empty result means no relative path exists
    // between the two.
    if (rel.empty() || *rel.begin() == "..") refuse();
}

// Expects a map that has been through po::notify, because many checks read the record's fields.
// Going step by step interleaves both kinds of check, and the order matters: later steps build on
// values that earlier ones set or clamped.
void applyParsedOptions(const po::variables_map& vm, VerificationOptions& o)
{
    for (int step = nanStep; step <= pathStep; ++step) {
        runListChecks(step, vm, o);
        for (const HandWrittenStep& hand : handWrittenSteps)
            if (hand.step == step) hand.apply(vm, o);
    }
}

void printUsage(std::ostream& out)
{
    // Built once over the defaults; the fields it binds are never written.
    static VerificationOptions usageRecord;
    // Declared after the record it points into, so it is also destroyed before it.
    static const std::unique_ptr<po::options_description> usage =
        std::make_unique<po::options_description>(makeUsageDescription(usageRecord));
    out << *usage;
}

std::ostream& printOptionSummary(const VerificationOptions& o, std::ostream& out)
{
    // Indexed by the sum of trace kind and optimality; the empty entry keeps the later names at
    // their numbers. These tables must follow the numeric values of their enums.
    static const char* const traces[] = {"no trace",      "some trace",    "", "fastest trace",
                                         "slowest trace", "shortest trace"};
    static const char* const orders[] = {"breadth first", "depth first", "random depth first", "optimal first",
                                         "random optimal depth first", "smallest heur first"};
    static const char* const spaces[] = {"no", "conservative", "aggressive", "extreme"};
    static const char* const representations[] = {"difference bound matrices", "minimal constraint systems",
                                                  "bit state hashing", "convex hull approximation"};
    // A number beyond the table prints "?" instead of reading past its end; a negative one turns
    // into a huge size_t and ends the same way. The counts are passed by hand and must match the
    // arrays.
    auto pick = [](const char* const* names, size_t count, size_t i) { return i < count ? names[i] : "?"; };

    out << "Options for the verification:\n";
    out << "  Generating " << pick(traces, 6, size_t(o.traceKind) + size_t(o.traceOptimality)) << '\n';
    out << "  Search order is " << pick(orders, 6, size_t(o.searchOrder)) << '\n';
    out << "  Using " << pick(spaces, 4, size_t(modeNumber(o.spaceOptimisation))) << " space optimisation\n";
    if (o.reuseStateSpace) out << "  Using reuse optimisation\n";
    out << "  Seed is " << o.seed << std::endl;
    if (o.stateRepresentation == StateRepresentation::bitStateHashing) {
        out << "  Hash table size for bit state hashing is ";
        // The table has 2**n bits, which is 2**(n-3) bytes, so n must be at least 3. 12 prints 512
        // bytes, 13 prints 1 KB, 22 prints 512 KB and 23 prints 1 MB.
        if (o.hashTableBits < 13) out << (uint64_t(1) << (o.hashTableBits - 3)) << " bytes\n";
        else if (o.hashTableBits > 22) out << (uint64_t(1) << (o.hashTableBits - 23)) << " MB\n";
        else out << (uint64_t(1) << (o.hashTableBits - 13)) << " KB\n";
    }
    out << "  State space representation uses " << pick(representations, 4, size_t(o.stateRepresentation));
    if (o.stateRepresentation != StateRepresentation::dbm) out << " with future testing";
    out << '\n';
    out << "  Using " << storage::discreteStorageName(o.discreteRepresentation) << " for discrete state storage\n";
    return out;
}

std::ofstream openOptionFile(const std::string& path, const char* subject)
{
    // Must precede the open, which creates the file or empties an existing one; a refused path
    // leaves the disk unchanged. A failed open throws a plain runtime_error, not an
    // OptionsException.
    checkOptionPath(path, subject);
    std::ofstream file(path);
    if (!file) throw std::runtime_error("Cannot open file " + path);
    return file;
}
