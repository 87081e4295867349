/*
 * Builds model documents for tests from short texts and turns the checker's messages back into
 * readable strings. Each text is registered under its own range of positions and read by a
 * recursive descent reader, which resolves names against a frame as it goes, so declarations must
 * precede their uses. The resulting expressions, types and frames are put into the shared
 * document, and a check then walks that document. Since positions are never reused between texts,
 * a position in a message leads back to the exact piece of source text it covers.
 */
#include "model_fixture.h"

#include "model/document/declarations.h"
#include "model/document/template.h"

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace checking_test {

using namespace ZOLT;
using namespace ZOLT::Constants;

namespace {

// One infix operator. A higher precedence binds tighter, so "*" at 13 is grouped before "+" at 12,
// and the comma at 1 comes last.
struct BinaryOperator
{
    const char* text;
    node_kind_t kind;
    int precedence;
    bool rightAssociative;
};

// Longest first, so that "<=" is not read as "<".
const BinaryOperator binaryOperators[] = {
    {"<<=", ASS_LSHIFT, 2, true}, {">>=", ASS_RSHIFT, 2, true}, {"**", POW, 13, false},
    {"==", EQ, 9, false},         {"!=", NEQ, 9, false},        {"<=", LE, 10, false},
    {">=", GE, 10, false},        {"&&", AND, 5, false},        {"||", OR, 4, false},
    {"<<", LSHIFT, 11, false},    {">>", RSHIFT, 11, false},    {"+=", ASS_PLUS, 2, true},
    {"-=", ASS_MINUS, 2, true},   {"*=", ASS_MULT, 2, true},    {"/=", ASS_DIV, 2, true},
    {"%=", ASS_MOD, 2, true},     {"&=", ASS_AND, 2, true},     {"|=", ASS_OR, 2, true},
    {"^=", ASS_XOR, 2, true},     {"<", LT, 10, false},         {">", GT, 10, false},
    {"+", PLUS, 12, false},       {"-", MINUS, 12, false},      {"*", MULT, 13, false},
    {"/", DIV, 13, false},        {"%", MOD, 13, false},        {"&", BIT_AND, 8, false},
    {"|", BIT_OR, 6, false},      {"^", BIT_XOR, 7, false},     {"=", ASSIGN, 2, true},
    {"?", INLINE_IF, 3, true},    {",", COMMA, 1, false},
};

constexpr int argumentPrecedence = 2;  // above the comma

/// What "TYPE NAME DIMS [= INIT]" declares.
struct Declaration
{
    type_t type;
    std::string name;
    expression_t init;  ///< empty without an initialiser
    position_t position;  ///< of the name
};

type_t plain(node_kind_t kind) { return type_t::createPrimitive(kind); }

}  // namespace

/// Reads one text of the model language (a subset: what the tests need).
class Reader
{
public:
    // Registering the text here fixes base before any span is computed. The object keeps a read
    // position and is meant for a single text, so callers make a new one for each.
    Reader(ModelFixture& fixture, const std::string& text, frame_t scope):
        fixture{fixture}, text{text}, base{fixture.addText(text)}, scope{std::move(scope)}
    {}

    expression_t wholeExpression()
    {
        // Minimum 1 admits every operator in the table, the comma included, so "x = 0, i = i + 1"
        // is one expression.
        expression_t e = expression(1);
        expectEnd();
        return e;
    }

    type_t wholeType()
    {
        type_t t = typeAndReference();
        expectEnd();
        return t;
    }

    /// "TYPE NAME DIMS [= INIT]".
    Declaration declaration()
    {
        Declaration declared;
        declared.type = readType();
        // Blanks are skipped before the start is taken, so for "clock x" the position covers just
        // "x".
        const size_t start = skip();
        declared.name = identifier();
        declared.position = span(start);
        declared.type = dimensions(declared.type);
        if (accept("="))
            declared.init = initialiser();
        expectEnd();
        return declared;
    }

    /// "TYPE NAME(PARAMETERS)".
    void functionHead(type_t& returnType, std::string& name, frame_t& params, position_t& position)
    {
        returnType = readType();
        const size_t start = skip();
        name = identifier();
        position = span(start);
        expect("(");
        params = frame_t::createFrame();
        if (!accept(")")) {
            parameterList(params);
            expect(")");
        }
        expectEnd();
    }

    frame_t wholeParameterList()
    {
        frame_t params = frame_t::createFrame();
        // A blank text is a valid empty list, whereas parameterList itself needs at least one
        // parameter.
        if (skip() < text.size())
            parameterList(params);
        expectEnd();
        return params;
    }

    expression_t wholeSync()
    {
        const size_t start = skip();
        expression_t channel = expression(4);  // above "?", which is the direction here
        synchronisation_t direction = SYNC_UNDIRECTED;
        if (accept("!"))
            direction = SYNC_SEND;
        else if (accept("?"))
            direction = SYNC_RECEIVE;
        expression_t e = expression_t::createSync(channel, direction, span(start));
        expectEnd();
        return e;
    }

private:
    ModelFixture& fixture;
    const std::string text;
    // Offset of the text's first character in the fixture's numbering; span() adds it to local
    // indexes.
    const uint32_t base;
    // Frame in which names are looked up. A quantifier replaces it while its body is read.
    frame_t scope;
    // Index of the next unread character; it never goes beyond text.size().
    size_t at = 0;
    // End of the last token taken. It stays put when blanks are skipped, which keeps trailing
    // blanks out of a span.
    size_t lastEnd = 0;

    // Throws, so a badly written test text ends the test at once instead of checking a half-read
    // model.
    [[noreturn]] void fail(const std::string& why) const
    {
        throw std::logic_error("cannot read \"" + text + "\" at " + std::to_string(at) + ": " + why);
    }

    size_t skip()
    {
        // The cast matters because isspace is undefined for negative char values; the other
        // character tests cast for the same reason.
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        return at;
    }

    // Range from a local start index to the end of the last token, in the fixture's numbering.
    // With base 10, start 0 and "x <= 5" just read, it is 10 to 16, the end being exclusive. Call
    // it only after the last token of the construct has been taken.
    position_t span(size_t start) const
    {
        return {base + static_cast<uint32_t>(start), base + static_cast<uint32_t>(lastEnd)};
    }

    static bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

    // Tests for a token without taking it, though blanks before it are skipped even when the
    // answer is no. The token must not be empty. "int" does not match at "integer", while a symbol
    // such as "<" matches whatever follows.
    bool lookingAt(const char* token)
    {
        skip();
        const size_t n = std::strlen(token);
        if (text.compare(at, n, token) != 0)
            return false;
        // A word must not run on into a longer word.
        return !isWordChar(token[n - 1]) || at + n >= text.size() || !isWordChar(text[at + n]);
    }

    // Takes the token if it is next. On a mismatch lastEnd is unchanged, so a failed attempt does
    // not disturb the spans.
    bool accept(const char* token)
    {
        if (!lookingAt(token))
            return false;
        at += std::strlen(token);
        lastEnd = at;
        return true;
    }

    void expect(const char* token)
    {
        if (!accept(token))
            fail(std::string("expected ") + token);
    }

    void expectEnd()
    {
        if (skip() != text.size())
            fail("unexpected text");
    }

    std::string identifier()
    {
        skip();
        const size_t start = at;
        while (at < text.size() && isWordChar(text[at]))
            ++at;
        // Keywords are not refused here, so callers have to try them before asking for a name.
        if (start == at || std::isdigit(static_cast<unsigned char>(text[start])))
            fail("expected a name");
        lastEnd = at;
        return text.substr(start, at - start);
    }

    symbol_t resolve(const std::string& name) const
    {
        symbol_t symbol;
        if (!scope.resolve(name, symbol))
            throw std::logic_error("unknown name " + name);
        return symbol;
    }

    // --- Expressions -------------------------------------------------------------------

    expression_t expression(int minimum)
    {
        const size_t start = skip();
        expression_t left = unary();
        for (;;) {
            const BinaryOperator* op = nullptr;
            for (const auto& candidate : binaryOperators) {
                if (lookingAt(candidate.text)) {
                    op = &candidate;
                    break;
                }
            }
            // A weaker operator is left unread, so the loop of an outer call can pick it up.
            if (op == nullptr || op->precedence < minimum)
                return left;
            accept(op->text);
            if (op->kind == INLINE_IF) {
                // The middle part ends by itself at ":", which is no operator. The last part is
                // read at the same precedence, so "a ? b : c ? d : e" nests to the right.
                expression_t then = expression(argumentPrecedence);
                expect(":");
                expression_t otherwise = expression(op->precedence);
                left = expression_t::createTernary(INLINE_IF, left, then, otherwise, span(start));
                continue;
            }
            // Raising the minimum by one makes an operator group to the left: "a - b - c" reads
            // only b as the right side and becomes (a - b) - c. Keeping it lets "a = b = c" become
            // a = (b = c).
            expression_t right = expression(op->rightAssociative ? op->precedence : op->precedence + 1);
            left = expression_t::createBinary(op->kind, left, right, span(start));
        }
    }

    // Prefix operators recurse before any postfix is applied outside them, so "-x++" is the
    // negation of x++. In the table "--" must precede "-", or a decrement would be read as two
    // negations.
    expression_t unary()
    {
        const size_t start = skip();
        struct Prefix
        {
            const char* text;
            node_kind_t kind;
        };
        static const Prefix prefixes[] = {
            {"++", PRE_INCREMENT}, {"--", PRE_DECREMENT}, {"-", UNARY_MINUS}, {"!", NOT}};
        for (const auto& prefix : prefixes) {
            if (accept(prefix.text)) {
                expression_t operand = unary();
                return expression_t::createUnary(prefix.kind, operand, span(start));
            }
        }
        return postfix(primary(), start);
    }

    // Wraps the expression once for each suffix found, so "s.a[1]" is an index into a member. All
    // the spans begin at the start of the primary.
    expression_t postfix(expression_t e, size_t start)
    {
        for (;;) {
            if (accept("++")) {
                e = expression_t::createUnary(POST_INCREMENT, e, span(start));
            } else if (accept("--")) {
                e = expression_t::createUnary(POST_DECREMENT, e, span(start));
            } else if (accept("'")) {
                e = expression_t::createUnary(RATE, e, span(start));
            } else if (accept("[")) {
                expression_t index = expression(1);
                expect("]");
                // The element type is passed on to the new node. Indexing something that is not an
                // array does not stop the reader; the node is created with an empty type argument.
                const type_t array = e.getType();
                e = expression_t::createBinary(ARRAY, e, index, span(start),
                                               array.is(ARRAY) ? array.getSub() : type_t{});
            } else if (accept(".")) {
                e = member(e, identifier(), start);
            } else if (lookingAt("(") && !e.getType().empty() &&
                       (e.getType().is(FUNCTION) || e.getType().is(FUNCTION_EXTERNAL))) {
                accept("(");
                // The called function is operand 0 and the arguments follow it.
                std::vector<expression_t> operands{e};
                arguments(operands);
                const node_kind_t kind = e.getType().getKind() == FUNCTION ? FUNCALL : FUNCALL_EXT;
                e = expression_t::createNary(kind, std::move(operands), span(start), e.getType()[0]);
            } else {
                return e;
            }
        }
    }

    // Finds a struct field or a process member by name and stores its index in the node. A
    // location seen through a process gets type bool, so it can stand as a condition.
    expression_t member(const expression_t& e, const std::string& name, size_t start)
    {
        const type_t type = e.getType();
        if (type.is(STRUCT)) {
            const auto index = type.findIndexOf(name);
            if (!index)
                fail("no field " + name);
            return expression_t::createDot(e, static_cast<int32_t>(*index), span(start), type.getSubAt(*index));
        }
        if (type.is(PROCESS)) {
            for (uint32_t i = 0; i < type.size(); ++i) {
                if (type.getLabel(i) == name) {
                    const type_t memberType = type.getSubAt(i);
                    return expression_t::createDot(e, static_cast<int32_t>(i), span(start),
                                                   memberType.is(LOCATION) ? plain(BOOL) : memberType);
                }
            }
        }
        fail("no member " + name);
    }

    // Expects "(" to be taken already and takes the ")" itself. It appends to the list, so a
    // caller can put the function in first.
    void arguments(std::vector<expression_t>& operands)
    {
        if (accept(")"))
            return;
        do {
            operands.push_back(expression(argumentPrecedence));
        } while (accept(","));
        expect(")");
    }

    expression_t primary()
    {
        const size_t start = skip();
        if (at >= text.size())
            fail("expected an expression");
        if (accept("(")) {
            expression_t inner = expression(1);
            expect(")");
            // The parentheses belong to the node's text, as the parser's range does.
            inner.getPosition() = span(start);
            return inner;
        }
        if (std::isdigit(static_cast<unsigned char>(text[at])))
            return number(start);
        if (accept("true") || accept("false")) {
            // The constant is created as a number, 1 or 0, and its type is then replaced by bool.
            // Start lies on the first letter of the word, so that letter tells true from false.
            expression_t e = expression_t::createConstant(text[start] == 't' ? 1 : 0, span(start));
            e.setType(plain(BOOL));
            return e;
        }
        if (accept("deadlock"))
            return expression_t::createDeadlock(span(start));
        // The binders are tried before names, which makes these words unusable as identifiers.
        for (const char* binder : {"forall", "exists", "sum"})
            if (lookingAt(binder))
                return quantifier(start);

        const std::string name = identifier();
        // Walks the node kinds between these two constants, so a built-in function must lie within
        // that range to be recognised. The name counts as a function only when "(" follows;
        // otherwise it is looked up as an ordinary symbol.
        for (int32_t k = FN_ABS; k <= FN_RANDOM_WEIBULL; ++k) {
            const auto kind = static_cast<node_kind_t>(k);
            if (name == NodeKinds::functionName(kind) && lookingAt("(")) {
                accept("(");
                std::vector<expression_t> operands;
                arguments(operands);
                if (static_cast<int32_t>(operands.size()) != NodeKinds::fixedArity(kind))
                    fail("wrong argument count for " + name);
                expression_t e = expression_t::createNary(kind, std::move(operands), span(start));
                return e;
            }
        }
        return expression_t::createIdentifier(resolve(name), span(start));
    }

    // Reads digits with an optional fraction, so "5" is an integer and "2.5" a double. A minus
    // sign is handled by unary(), and an integer too large for int makes stoi throw.
    expression_t number(size_t start)
    {
        size_t end = at;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        const bool isDouble = end < text.size() && text[end] == '.';
        if (isDouble) {
            ++end;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                ++end;
        }
        const std::string digits = text.substr(at, end - at);
        // Digits are not taken through accept(), so both indexes must be moved here, or the span
        // would end at the previous token.
        at = lastEnd = end;
        if (isDouble)
            return expression_t::createDouble(span(start), std::stod(digits));
        return expression_t::createConstant(std::stoi(digits), span(start));
    }

    expression_t quantifier(size_t start)
    {
        // Exactly one of the three words is taken. The caller has already seen that one is there,
        // which is why the last case needs no test.
        const node_kind_t kind = accept("forall") ? FORALL : accept("exists") ? EXISTS : (accept("sum"), SUM);
        expect("(");
        const size_t nameStart = skip();
        const std::string name = identifier();
        const position_t namePosition = span(nameStart);
        expect(":");
        type_t type = readType();
        expect(")");
        if (!type.is(CONSTANT))
            type = type.createPrefix(CONSTANT);
        // The type is read before the new frame is set, so the range cannot refer to the variable
        // being bound. The old frame is put back after the body, which ends the variable's
        // visibility.
        frame_t outer = scope;
        scope = frame_t::createFrame(outer);
        symbol_t variable = scope.addSymbol(name, type, namePosition);
        // The body reaches as far as possible, stopping only at a comma or a closing token. In
        // "forall (k : int[0,2]) x' == k" it is the whole equation.
        expression_t body = expression(argumentPrecedence);
        scope = outer;
        return expression_t::createBinary(kind, expression_t::createIdentifier(variable, namePosition), body,
                                          span(start));
    }

    /// An initialiser: an expression or a brace list with optional "name:" labels.
    expression_t initialiser()
    {
        const size_t start = skip();
        if (!accept("{"))
            return expression(argumentPrecedence);
        std::vector<expression_t> elements;
        // Types, names and elements grow together, one entry each per element, with an empty name
        // where no label was written.
        std::vector<type_t> types;
        std::vector<std::string> names;
        if (!accept("}")) {
            do {
                std::string label;
                const size_t mark = skip();
                // Looks ahead for a label. In "{a: 1, b}" the word a is followed by ":" and
                // becomes a label, while b is not, so the index goes back to the mark and b is
                // read again as an expression.
                if (std::isalpha(static_cast<unsigned char>(text[at]))) {
                    const std::string word = identifier();
                    if (accept(":"))
                        label = word;
                    else
                        at = mark;
                }
                expression_t element = initialiser();
                types.push_back(element.getType());
                names.push_back(label);
                elements.push_back(element);
            } while (accept(","));
            expect("}");
        }
        return expression_t::createNary(LIST, std::move(elements), span(start), type_t::createRecord(types, names));
    }

    // --- Types -----------------------------------------------------------------------------

    type_t typeAndReference()
    {
        // The reference prefix is added last and so encloses any prefix written before the type.
        type_t type = readType();
        if (accept("&"))
            type = type.createPrefix(REF);
        return type;
    }

    // Collects prefixes in any order, then reads the base type and wraps it. For "urgent broadcast
    // chan" broadcast is applied first and urgent second, leaving urgent on the outside.
    type_t readType()
    {
        const size_t start = skip();
        std::vector<node_kind_t> prefixes;
        for (;;) {
            if (accept("const"))
                prefixes.push_back(CONSTANT);
            else if (accept("urgent"))
                prefixes.push_back(URGENT);
            else if (accept("broadcast"))
                prefixes.push_back(BROADCAST);
            else if (accept("meta"))
                prefixes.push_back(META);
            else if (accept("hybrid"))
                prefixes.push_back(HYBRID);
            else if (accept("committed"))
                prefixes.push_back(COMMITTED);
            else
                break;
        }
        // True for a single const and nothing else. It decides whether a bare "int" is left
        // without a range: "const int" has none, while "int" and "meta int" get -32768 to 32767.
        const bool onlyConst = prefixes.size() == 1 && prefixes[0] == CONSTANT;
        type_t type = baseType(onlyConst);
        // The prefix written first ends up outermost.
        for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it)
            type = type.createPrefix(*it, span(start));
        return type;
    }

    type_t range(type_t base, expression_t lower, expression_t upper, size_t start)
    {
        return type_t::createRange(std::move(base), std::move(lower), std::move(upper), span(start));
    }

    type_t baseType(bool onlyConst)
    {
        const size_t start = skip();
        if (accept("int")) {
            if (accept("[")) {
                // The bounds are read above the comma's precedence; otherwise "0,2" in "int[0,2]"
                // would be taken as a single comma expression.
                expression_t lower = expression(argumentPrecedence);
                expect(",");
                expression_t upper = expression(argumentPrecedence);
                expect("]");
                return range(plain(INT), lower, upper, start);
            }
            if (onlyConst)
                return type_t::createPrimitive(INT, span(start));
            // The bounds of a bare "int" are not in the text, so they share the position of the
            // word itself.
            const position_t here = span(start);
            return type_t::createRange(type_t::createPrimitive(INT, here), expression_t::createConstant(-32768, here),
                                       expression_t::createConstant(32767, here), here);
        }
        struct Word
        {
            const char* text;
            node_kind_t kind;
        };
        static const Word words[] = {{"bool", BOOL},     {"double", DOUBLE}, {"clock", CLOCK}, {"cost", COST},
                                     {"chan", CHANNEL},  {"string", STRING}, {"void", VOID_TYPE}};
        for (const auto& word : words)
            if (accept(word.text))
                return type_t::createPrimitive(word.kind, span(start));
        if (accept("scalar")) {
            expect("[");
            expression_t size = expression(argumentPrecedence);
            expect("]");
            const position_t here = span(start);
            // A size is turned into an inclusive upper bound: "scalar[3]" ranges from 0 to 2.
            expression_t upper = expression_t::createBinary(MINUS, size, expression_t::createConstant(1, here), here);
            type_t scalar = range(plain(SCALAR), expression_t::createConstant(0, here), upper, start);
            // The counter lives in the fixture because a reader handles one text only. Two
            // separate "scalar[3]" texts thus get different labels.
            return scalar.createLabel("#scalarset" + std::to_string(fixture.scalarSets++), here);
        }
        if (accept("struct")) {
            expect("{");
            std::vector<type_t> fields;
            std::vector<std::string> names;
            // Each field has its own type, one name, optional dimensions and a closing semicolon;
            // "int a, b;" is not accepted.
            while (!accept("}")) {
                type_t field = readType();
                names.push_back(identifier());
                fields.push_back(dimensions(field));
                expect(";");
            }
            return type_t::createRecord(fields, names, span(start));
        }
        // Anything else must be the name of a type definition. The result is the defined type
        // labelled with that name, positioned where it is used.
        const std::string name = identifier();
        const symbol_t symbol = resolve(name);
        if (symbol.getType().getKind() != TYPEDEF)
            fail(name + " is no type");
        return symbol.getType()[0].createLabel(name, span(start));
    }

    /// Array dimensions after a declared name; the first written is outermost.
    type_t dimensions(type_t element)
    {
        std::vector<type_t> sizes;
        for (;;) {
            const size_t start = skip();
            if (!accept("["))
                break;
            const size_t inner = skip();
            symbol_t named;
            size_t end = inner;
            // Looks at the first word without moving the read position. Only the name of a type
            // definition makes this an index type; any other text, such as a constant's name, is
            // read as a size.
            while (end < text.size() && isWordChar(text[end]))
                ++end;
            const std::string word = text.substr(inner, end - inner);
            if (!word.empty() && scope.resolve(word, named) && named.getType().getKind() == TYPEDEF) {
                sizes.push_back(readType());
                expect("]");
            } else {
                expression_t size = expression(1);
                expect("]");
                const position_t here = span(start);
                // A size of 3 gives the index range 0 to 2.
                expression_t upper =
                    expression_t::createBinary(MINUS, size, expression_t::createConstant(1, here), here);
                sizes.push_back(range(plain(INT), expression_t::createConstant(0, here), upper, start));
            }
        }
        // Wrapping starts from the last dimension. For "a[2][3]" the element first becomes an
        // array of 3, and that becomes the element of an array of 2.
        for (auto it = sizes.rbegin(); it != sizes.rend(); ++it)
            element = type_t::createArray(element, *it, it->getPosition());
        return element;
    }

    void parameterList(frame_t& params)
    {
        do {
            // Types are resolved in the reader's own scope, not in params, so a parameter's type
            // cannot mention an earlier parameter.
            type_t type = typeAndReference();
            const size_t start = skip();
            const std::string name = identifier();
            type = dimensions(type);
            // The span is taken after the dimensions, so for "int a[3]" the parameter's position
            // covers "a[3]", unlike declaration(), which covers the name alone.
            params.addSymbol(name, type, span(start));
        } while (accept(","));
    }
};

// --- ModelFixture ------------------------------------------------------------------------

ModelFixture::ModelFixture() { doc.addPosition(0, 0, 1, std::make_shared<std::string>("model")); }

// Reserves the positions from base to base plus length and then leaves a gap. A text of 7
// characters at base 10 ends at 17, and the next starts at 19, so even an end position belongs to
// one text only.
uint32_t ModelFixture::addText(const std::string& text)
{
    const uint32_t base = next;
    texts.push_back({base, text});
    next += static_cast<uint32_t>(text.size()) + 2;
    return base;
}

// A default frame stands for "not given" and selects the global frame of the document.
frame_t ModelFixture::orGlobals(frame_t scope) { return scope == frame_t{} ? doc.globals.frame : scope; }

declarations_t& ModelFixture::orGlobals(declarations_t* where) { return where ? *where : doc.globals; }

// Gives a position to something that is not read by a reader, such as a template name. The text is
// registered too, so messages about it can be shown.
position_t ModelFixture::freshPosition(const std::string& text)
{
    const uint32_t base = addText(text);
    return {base, base + static_cast<uint32_t>(text.size())};
}

expression_t ModelFixture::expr(const std::string& text, frame_t scope)
{
    return Reader{*this, text, orGlobals(scope)}.wholeExpression();
}

type_t ModelFixture::type(const std::string& text, frame_t scope)
{
    return Reader{*this, text, orGlobals(scope)}.wholeType();
}

expression_t ModelFixture::sync(const std::string& text, frame_t scope)
{
    return Reader{*this, text, orGlobals(scope)}.wholeSync();
}

// Adds the variable to the given declarations, or to the global ones for null. Its type and
// initialiser can use only names that are already in that frame.
variable_t& ModelFixture::declare(const std::string& text, declarations_t* where)
{
    declarations_t& declarations = orGlobals(where);
    const Declaration declared = Reader{*this, text, declarations.frame}.declaration();
    return doc.addVariable(declarations, declared.type, declared.name, declared.init, declared.position);
}

// Takes the same form as a variable declaration, without a keyword: "int[0,3] id" makes id a type
// name for later texts.
symbol_t ModelFixture::typedefinition(const std::string& text, declarations_t* where)
{
    declarations_t& declarations = orGlobals(where);
    const Declaration declared = Reader{*this, text, declarations.frame}.declaration();
    return declarations.frame.addSymbol(
        declared.name, type_t::createTypeDef(declared.name, declared.type, declared.position), declared.position);
}

frame_t ModelFixture::parameters(const std::string& text, frame_t scope)
{
    return Reader{*this, text, orGlobals(scope)}.wholeParameterList();
}

// Reads the head, adds the function to the document and gives it an empty body, ready for local()
// and statement().
function_t& ModelFixture::function(const std::string& head, declarations_t* where)
{
    declarations_t& declarations = orGlobals(where);
    type_t returnType;
    std::string name;
    frame_t params;
    position_t position;
    Reader{*this, head, declarations.frame}.functionHead(returnType, name, params, position);
    std::vector<type_t> types;
    std::vector<std::string> names;
    // The signature is collected while the parameters are still in their own frame, before they
    // are moved into the body.
    for (const symbol_t& parameter : params) {
        types.push_back(parameter.getType());
        names.push_back(parameter.getName());
    }
    function_t* function = nullptr;
    doc.addFunction(declarations, type_t::createFunction(returnType, types, names, position), name, position,
                    function);
    // The body frame is a child of the surrounding declarations and receives the parameters, so
    // texts read in it can name both.
    frame_t body = frame_t::createFrame(declarations.frame);
    params.moveTo(body);
    function->body = std::make_unique<BlockStatement>(std::move(body));
    return *function;
}

variable_t& ModelFixture::local(function_t& function, const std::string& text, frame_t frame)
{
    // Without a frame the variable goes into the function's outermost block; pass the frame of an
    // inner block to declare it there.
    if (frame == frame_t{})
        frame = function.body->frame;
    const Declaration declared = Reader{*this, text, frame}.declaration();
    return doc.addVariableTo(function, frame, declared.type, declared.name, declared.init, declared.position);
}

// The body takes ownership, and statements are kept in the order of the calls.
void ModelFixture::statement(function_t& function, std::unique_ptr<Statement> statement)
{
    function.body->push(std::move(statement));
}

// Parameter types are read against the global frame, so types and constants they use must be
// declared before the template.
template_t& ModelFixture::templ(const std::string& name, const std::string& params)
{
    return doc.addTemplate(name, parameters(params), freshPosition(name));
}

location_t& ModelFixture::location(template_t& templ, const std::string& name, const std::string& invariant,
                                   const std::string& rate)
{
    // An empty string means the clause is absent and gives an empty expression. Other texts are
    // read in the template's frame.
    expression_t inv = invariant.empty() ? expression_t{} : expr(invariant, templ.frame);
    expression_t exponential = rate.empty() ? expression_t{} : expr(rate, templ.frame);
    return templ.addLocation(name, inv, exponential, freshPosition(name));
}

edge_t& ModelFixture::edge(template_t& templ, const std::string& source, const std::string& target,
                           const std::string& guard, const std::string& sync, const std::string& update,
                           bool controllable)
{
    symbol_t from;
    symbol_t to;
    // Source and target are looked up by name in the template, so they must have been added before
    // the edge.
    if (!templ.frame.resolve(source, from) || !templ.frame.resolve(target, to))
        throw std::logic_error("unknown location");
    edge_t& edge = templ.addEdge(from, to, controllable, "");
    if (!guard.empty())
        edge.guard = expr(guard, templ.frame);
    // The parameter sync hides the method of the same name, hence the explicit this.
    if (!sync.empty())
        edge.sync = this->sync(sync, templ.frame);
    // A missing update becomes the constant 1 with a position of its own, while a missing guard or
    // synchronisation is left as addEdge() made it.
    edge.assign = update.empty() ? expression_t::createConstant(1, freshPosition("1")) : expr(update, templ.frame);
    return edge;
}

void ModelFixture::process(instance_t& instance)
{
    doc.addProcess(instance, freshPosition(instance.uid.getName()));
    // An instance may have no template, and then there is nothing to mark.
    if (instance.templ != nullptr)
        instance.templ->instantiated = true;
}

// The checker is created on first use and then kept, so repeated calls to check() share one
// checker and whatever state it holds.
TypeChecker& ModelFixture::checker()
{
    if (!typeChecker)
        typeChecker = std::make_unique<TypeChecker>(doc);
    return *typeChecker;
}

void ModelFixture::check() { doc.accept(checker()); }

// Returns the source text a position covers, or "?" when it is unknown or lies in no registered
// text. With "x <= 5" at base 10, the range 15 to 16 gives "5".
std::string ModelFixture::at(position_t position) const
{
    if (position.isUnknown())
        return "?";
    for (const Text& t : texts) {
        // The end is included so that an empty range just after the last character still finds its
        // text; the gap left by addText() keeps this unambiguous.
        if (position.start >= t.base && position.start <= t.base + t.text.size()) {
            const uint32_t from = position.start - t.base;
            // The end is cut at the end of this text, and a range whose end is not after its start
            // gives an empty string.
            const uint32_t to = std::min<uint32_t>(position.end - t.base, static_cast<uint32_t>(t.text.size()));
            return t.text.substr(from, to > from ? to - from : 0);
        }
    }
    return "?";
}

namespace {

// Writes each record as its message, " @ " and the source text, in the order recorded. Tests
// compare whole lists, so that order matters to them.
std::vector<std::string> render(const ModelFixture& fixture, const std::vector<ZOLT::error_t>& records)
{
    std::vector<std::string> out;
    for (const auto& record : records)
        out.push_back(record.msg + " @ " + fixture.at(record.position));
    return out;
}

}  // namespace

std::vector<std::string> ModelFixture::errors() const { return render(*this, doc.errors); }

std::vector<std::string> ModelFixture::warnings() const { return render(*this, doc.warnings); }

}  // namespace checking_test
