/*
 * Turns a text or an open file into calls on a builder. An entry chooses the scanner mode and
 * start token, parse() sets up the context and scanner for them, and run_parser() runs the
 * grammar. A fatal scanner error in either stage ends as a handleError call and the result -1. For
 * the new syntax the whole-model entries first parse the prelude into the same builder, so its
 * names are declared before the model text uses them.
 */
#include "model/parsing/grammar_entries.h"

#include <memory>

#include "model/parsing/grammar.h"
#include "model/parsing/keywords.h"
#include "model/document/model_errors.h"
#include "model/parsing/parse_context.h"
#include "model/parsing/parser_builder.h"

namespace ZOLT {

namespace {

// Order matters here: the integer limits come before the typedefs that use them as bounds, so
// int8_t gets the range -128 to 127 through INT8_MIN and INT8_MAX.
const char* const prelude =
    "const int INT8_MIN = -128;\n"
    "const int INT8_MAX = 127;\n"
    "const int UINT8_MAX = 255;\n"
    "const int INT16_MIN = -32768;\n"
    "const int INT16_MAX = 32767;\n"
    "const int UINT16_MAX = 65535;\n"
    "const int INT32_MIN = -2147483648;\n"
    "const int INT32_MAX = 2147483647;\n"
    "typedef int[INT8_MIN,INT8_MAX] int8_t;\n"
    "typedef int[0,UINT8_MAX] uint8_t;\n"
    "typedef int[INT16_MIN,INT16_MAX] int16_t;\n"
    "typedef int[0,UINT16_MAX] uint16_t;\n"
    "typedef int[INT32_MIN,INT32_MAX] int32_t;\n"
    "const double FLT_MIN = 1.1754943508222875079687365372222456778186655567720875e-38;\n"
    "const double FLT_MAX = 340282346638528859811704183484516925440.0;\n"
    "const double DBL_MIN = 2.2250738585072013830902327173324040642192159804623318e-308;\n"
    "const double DBL_MAX = 1.79769313486231570814527423731704356798070567525845e+308;\n"
    "const double M_PI = 3.141592653589793115997963468544185161590576171875;\n"
    "const double M_PI_2 = 1.5707963267948965579989817342720925807952880859375;\n"
    "const double M_PI_4 = 0.78539816339744827899949086713604629039764404296875;\n"
    "const double M_E = 2.718281828459045090795598298427648842334747314453125;\n"
    "const double M_LOG2E = 1.442695040888963387004650940070860087871551513671875;\n"
    "const double M_LOG10E = 0.43429448190325181666793241674895398318767547607421875;\n"
    "const double M_LN2 = 0.69314718055994528622676398299518041312694549560546875;\n"
    "const double M_LN10 = 2.30258509299404590109361379290930926799774169921875;\n"
    "const double M_1_PI = 0.31830988618379069121644420192751567810773849487304688;\n"
    "const double M_2_PI = 0.63661977236758138243288840385503135621547698974609375;\n"
    "const double M_2_SQRTPI = 1.1283791670955125585606992899556644260883331298828125;\n"
    "const double M_SQRT2 = 1.4142135623730951454746218587388284504413604736328125;\n"
    "const double M_SQRT1_2 = 0.70710678118654757273731092936941422522068023681640625;\n";

// Input is either const char* or FILE* and selects the matching ScannerInput constructor; the rest
// is the same for both.
template <typename Input>
int parse(Input input, ParserBuilder* builder, int32_t mode, int32_t startToken, const std::string& path)
{
    ParseContext context{builder, mode, startToken};
    // Declared after the context, so it is destroyed before the context it was built on. The
    // pointer lets construction fail inside the try block while the scanner itself outlives it.
    std::unique_ptr<ScannerInput> scanner;
    try {
        scanner = std::make_unique<ScannerInput>(context, input);
    } catch (const ScannerFatalError& error) {
        // No token has been read yet, so no position is set and the builder's current range
        // stands.
        builder->handleError(TypeException{error.what()});
        return -1;
    }
    // Has to come before run_parser, so that the positions of the tokens fall under this path.
    context.positions.setPath(*builder, path);
    return run_parser(context, *scanner);
}

}  // namespace

int run_parser(ParseContext& context, const ScannerInput& input)
{
    try {
        // Any nonzero parser result is folded into -1.
        return velmor_model_parse(input.handle(), context) == 0 ? 0 : -1;
    } catch (const ScannerFatalError& error) {
        // The exception carries only a message, so the last token read is the nearest known place
        // for the error.
        const position_t location = context.positions.lastToken;
        context.builder->setPosition(static_cast<int32_t>(location.start), static_cast<int32_t>(location.end));
        context.builder->handleError(TypeException{error.what()});
        return -1;
    }
}

const char* builtin_declarations() { return prelude; }

int parse_model_part(const char* text, ParserBuilder* builder, bool new_syntax, model_part_t part,
                     const std::string& path)
{
    return parse(text, builder, new_syntax ? MODE_NEW : MODE_OLD, start_token(part, new_syntax), path);
}

int parse_model_text_buffer(const char* text, ParserBuilder* builder, bool new_syntax)
{
    // The result is dropped, so a failure here does not stop the model text from being parsed;
    // errors still reach the builder through handleError.
    if (new_syntax)
        parse_model_part(prelude, builder, true, PART_DECLARATIONS, "");
    return parse_model_part(text, builder, new_syntax, PART_DOCUMENT, "");
}

int parse_model_text_file(FILE* file, ParserBuilder* builder, bool new_syntax)
{
    if (new_syntax)
        parse_model_part(prelude, builder, true, PART_DECLARATIONS, "");
    return parse(file, builder, new_syntax ? MODE_NEW : MODE_OLD, start_token(PART_DOCUMENT, new_syntax), "");
}

int parse_property_buffer(const char* text, ParserBuilder* builder, const std::string& path)
{
    // PART_PROPERTY leads to the same start token; what differs here is the scanner mode.
    return parse(text, builder, MODE_PROPERTY, T_PROPERTY, path);
}

int parse_property_file(FILE* file, ParserBuilder* builder)
{
    return parse(file, builder, MODE_PROPERTY, T_PROPERTY, "");
}

}  // namespace ZOLT
