/* Grammar of the model, query and expression language, new and old syntax.

   One LALR(1) grammar serves every fragment of model text, properties and the
   parts of sequence charts: a start token, handed over by the scanner's first
   call, selects the nonterminal the whole input must form (start_token in
   model_part.h). The grammar builds nothing itself: every action sets the
   builder's current range and calls builder operations bottom-up; a
   ZOLT::TypeException of a call is handed to the builder's handleError and
   the action goes on with its next call.

   Sections: start rules; declarations and types; functions and statements;
   expressions; templates; the model text and the system; properties
   (symbolic, statistical, MITL, games and strategies); the old syntax; the
   parts of sequence charts. */

%require "3.8"
%define api.pure full
%define api.prefix {velmor_model_}
%define api.location.type {ZOLT::position_t}
%define parse.error verbose
%locations
%param {void* scanner}
%parse-param {ZOLT::ParseContext& ctx}

%code requires {
#include <cstdint>
#include "model/document/position.h"
namespace ZOLT { struct ParseContext; }
}

/* velmor_model_parse(scanner, ctx) runs the parser over the scanner's input:
   0 accepted, 1 stopped after a syntax error, 2 stacks exhausted. */
%code provides {
/// The scanner's next token (scanner.l): the start token first, 0 at the end.
int velmor_model_lex(VELMOR_MODEL_STYPE* value, VELMOR_MODEL_LTYPE* location, void* scanner);
}

%code {
#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "model/document/model_errors.h"
#include "model/document/node_kind.h"
#include "model/parsing/abstract_builder.h"
#include "model/parsing/parse_context.h"
#include "model/parsing/parser_builder.h"
#include "model/parsing/parser_messages.h"

void velmor_model_error(VELMOR_MODEL_LTYPE* location, void* scanner, ZOLT::ParseContext& ctx,
                        const char* message);

using namespace ZOLT::Constants;

/* The parser's texts reach the builder as message keys. */
#define YY_(text) ZOLT::translate_parser_message(text)

/* The stacks start with 200 entries (YYINITDEPTH) and double up to 10000
   (YYMAXDEPTH), so that deeply nested expressions and long else-if chains of
   real models fit; beyond that "memory exhausted". Stacks and messages live
   in the parse context, so an exception leaving the parser leaks nothing. */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
#define YYMALLOC(size) ctx.allocate(size)
#define YYFREE(block) ctx.release(block)
#define yyoverflow(message, states, statesBytes, values, valuesBytes, locations, locationsBytes, size) \
    do {                                                                                               \
        if (!growStacks(ctx, states, statesBytes, values, valuesBytes, locations, locationsBytes, size)) \
            YYNOMEM;                                                                                   \
    } while (0)

namespace {

static_assert(std::is_trivially_copyable_v<ZOLT::position_t>);

template <typename Block>
bool copyBlock(ZOLT::ParseContext& ctx, Block** block, size_t usedBytes, size_t newBytes)
{
    void* grown = ctx.allocate(newBytes);
    if (grown == nullptr)
        return false;
    std::memcpy(grown, *block, usedBytes);
    ctx.release(*block);  // the initial stacks are not the context's: left alone
    *block = static_cast<Block*>(grown);
    return true;
}

/// Doubles the three stacks, up to YYMAXDEPTH entries; false when they cannot grow.
template <typename State, typename Value, typename Location, typename Size>
bool growStacks(ZOLT::ParseContext& ctx, State** states, size_t statesBytes, Value** values, size_t valuesBytes,
                Location** locations, size_t locationsBytes, Size* size)
{
    if (*size >= YYMAXDEPTH)
        return false;
    const Size grown = std::min<Size>(*size * 2, YYMAXDEPTH);
    const size_t entries = static_cast<size_t>(grown);
    if (!copyBlock(ctx, states, statesBytes, entries * sizeof(State)) ||
        !copyBlock(ctx, values, valuesBytes, entries * sizeof(Value)) ||
        !copyBlock(ctx, locations, locationsBytes, entries * sizeof(Location)))
        return false;
    *size = grown;
    return true;
}

}  // namespace

/* A rule spans its symbols; an empty rule is the empty range at the end of
   the symbol below it. */
#define YYLLOC_DEFAULT(current, rhs, n)                                         \
    do {                                                                        \
        if (n) {                                                                \
            (current).start = YYRHSLOC(rhs, 1).start;                           \
            (current).end = YYRHSLOC(rhs, n).end;                               \
        } else {                                                                \
            (current).start = (current).end = YYRHSLOC(rhs, 0).end;             \
        }                                                                       \
    } while (0)

/* One step of an action: set the range from the start of `from` to the end
   of `to`, then call the builder; a model error is recorded, not thrown. An
   operation the builder does not support ends the parse, except inside a
   query block of model text (see end_query_block). */
#define CALL(from, to, ...)                                                     \
    do {                                                                        \
        ctx.builder->setPosition(static_cast<int32_t>((from).start),            \
                                 static_cast<int32_t>((to).end));               \
        try {                                                                   \
            ctx.builder->__VA_ARGS__;                                           \
        } catch (const ZOLT::TypeException& error) {                            \
            ctx.builder->handleError(error);                                    \
        } catch (const ZOLT::NotSupportedException& error) {                    \
            if (!ctx.inQueryBlock)                                              \
                throw;                                                          \
            if (ctx.queryBlockFailure.empty())                                  \
                ctx.queryBlockFailure = error.what();                           \
        }                                                                       \
    } while (0)

namespace {

/// Source of the last edge that named one: the source of the edges after it
/// in the same list that leave theirs out. Never cleared.
std::string last_edge_source;

/* A query block closes. The builder of a model (the document builder) takes
   no properties: its refusal would otherwise end the whole parse and, with
   it, the engine's handling of the model; it becomes a model error at the
   block, and the rest of the model is read. */
void end_query_block(ZOLT::ParseContext& ctx, const ZOLT::position_t& block)
{
    ctx.inQueryBlock = false;
    if (ctx.queryBlockFailure.empty())
        return;
    ctx.builder->setPosition(static_cast<int32_t>(block.start), static_cast<int32_t>(block.end));
    ctx.builder->handleError(ZOLT::TypeException{ctx.queryBlockFailure});
    ctx.queryBlockFailure.clear();
}

}  // namespace
}

%union {
    int32_t number;      /* T_NAT, counts, prefixes, node kinds */
    double floating;     /* T_FLOATING */
    const char* string;  /* names and string literals, kept by the parse context */
}

/* Token codes 258 to 488, in this order; the order is also the order in which
   syntax errors list expected tokens. */
%token T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD
%token T_ASSOR T_ASSAND T_ASSXOR T_ASSLSHIFT T_ASSRSHIFT T_EXCLAM
%token T_INCREMENT T_DECREMENT T_POWOP T_MULT T_DIV T_MOD
%token T_PLUS T_MINUS T_OR T_XOR T_LSHIFT T_RSHIFT
%token T_BOOL_AND T_BOOL_OR T_KW_AND T_KW_OR T_KW_XOR T_KW_IMPLY
%token T_KW_NOT T_SUP T_INF T_BOUNDS T_ABS T_FABS
%token T_FMOD T_FMA T_FMAX T_FMIN T_FDIM T_EXP
%token T_EXP2 T_EXPM1 T_LN T_LOG T_LOG10 T_LOG2
%token T_LOG1P T_POW T_SQRT T_CBRT T_HYPOT T_SIN
%token T_COS T_TAN T_ASIN T_ACOS T_ATAN T_ATAN2
%token T_SINH T_COSH T_TANH T_ASINH T_ACOSH T_ATANH
%token T_ERF T_ERFC T_TGAMMA T_LGAMMA T_CEIL T_FLOOR
%token T_TRUNC T_ROUND T_FINT T_LDEXP T_ILOGB T_LOGB
%token T_NEXTAFTER T_NEXTTOWARD T_COPYSIGN T_FPCLASSIFY T_ISFINITE T_ISINF
%token T_ISNAN T_ISNORMAL T_SIGNBIT T_ISUNORDERED T_RANDOM T_RANDOM_ARCSINE
%token T_RANDOM_BETA T_RANDOM_GAMMA T_RANDOM_NORMAL T_RANDOM_POISSON T_RANDOM_TRI T_RANDOM_WEIBULL
%token T_FORALL T_EXISTS T_FOREACH T_SUM T_LT T_LEQ
%token T_EQ T_NEQ T_GEQ T_GT T_FOR T_WHILE
%token T_DO T_BREAK T_CONTINUE T_SWITCH T_IF T_ELSE
%token T_CASE T_DEFAULT T_RETURN T_ASSERT T_PRIORITY T_TYPEDEF
%token T_STRUCT T_CONST T_OLDCONST T_URGENT T_BROADCAST T_TRUE
%token T_FALSE T_META T_SYSTEM T_PROCESS T_STATE T_BRANCHPOINT
%token T_COMMIT T_INIT T_TRANS T_SELECT T_GUARD T_SYNC
%token T_ASSIGN T_PROBABILITY T_BEFORE T_AFTER T_PROGRESS T_ARROW
%token T_UNCONTROL_ARROW T_IO T_QUERY T_DEADLOCK T_EF T_EG
%token T_AF T_AG T_LEADS_TO T_RESULTSET T_EF_PLUS T_AG_PLUS
%token T_EF_MULT T_AG_MULT T_SCENARIO T_CONTROL T_CONTROL_T T_SIMULATION
%token T_MINEXP T_MAXEXP T_MINPR T_MAXPR T_STRATEGY T_LOAD_STRAT
%token T_SAVE_STRAT T_SUBJECT T_IMITATE T_SIMULATE T_GANTT T_PMAX
%token T_PROBA T_DIAMOND T_BOX T_HASH T_ERROR T_ID
%token T_TYPENAME T_NAT T_FLOATING T_POS_NEG_MAX T_IMPORT T_CHARARR
%token T_LOCATION T_BOOL T_INT T_CHAN T_CLOCK T_VOID
%token T_SCALAR T_DOUBLE T_STRING T_NEW T_NEW_DECLARATION T_NEW_LOCAL_DECL
%token T_NEW_INST T_NEW_SYSTEM T_NEW_PARAMETERS T_NEW_INVARIANT T_NEW_GUARD T_NEW_SYNC
%token T_NEW_ASSIGN T_NEW_SELECT T_EXPONENTIAL_RATE T_OLD T_OLD_DECLARATION T_OLD_LOCAL_DECL
%token T_OLD_INST T_OLD_PARAMETERS T_OLD_INVARIANT T_OLD_GUARD T_OLD_ASSIGN T_PROPERTY
%token T_EXPRESSION T_EXPRESSION_LIST T_TEXT_PROCESS T_INSTANCE_LINE T_MESSAGE T_UPDATE
%token T_CONDITION T_MITL_AND T_MITL_OR T_MITL_NEXT T_DYNAMIC T_HYBRID
%token T_SPAWN T_EXIT T_NUMOF

/* Character tokens, the operator precedence (loosest first) and the last
   tokens, placed so that the symbol order is fixed. 'A' 'M' 'U' 'W' 'R' serve
   the property language. */
%token 'A' 'M' 'U' 'W' 'R'
%precedence T_FORALL
%right T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND T_ASSXOR T_ASSLSHIFT T_ASSRSHIFT '?' ':'
%left T_BOOL_OR T_KW_OR T_KW_XOR T_KW_IMPLY
%left T_BOOL_AND T_KW_AND
%left T_OR
%left T_XOR
%left '&'
%left T_EQ T_NEQ
%left T_LT T_LEQ T_GEQ T_GT
%left T_MIN T_MAX
%left T_LSHIFT T_RSHIFT
%left T_PLUS T_MINUS
%left T_MULT T_DIV T_MOD
%left T_POWOP
%precedence UOPERATOR
%token '(' ')' '[' ']' '.' '\''
%left '(' '[' '.' '\'' T_INCREMENT T_DECREMENT
%token ';' ',' '{' '}' 'E' '\n'

%type <string> T_ID T_TYPENAME T_CHARARR Id NonTypeId
%type <number> T_NAT
%type <floating> T_FLOATING
%type <number> TypePrefix VarInit FieldInitList FieldDeclList FieldDecl FieldDeclIdList
%type <number> ParameterList ArgList UnaryOp AssignOp
%type <number> BuiltinFunction1 BuiltinFunction2 BuiltinFunction3
%type <number> Arrow OptionalInstanceParameterList ExpressionList NonEmptyExpressionList
%type <number> PathType CmpGLE ExpQuantifier ExpPrQuantifier

%start Velmor

/* The else of an if inside the body of a loop inside an if: shifting binds
   it to the nearest if, as intended. */
%expect 1

%%

/* ---------------------------------------------------------------- start */

Velmor:
      T_NEW ModelText               { CALL(@2, @2, done()); }
    | T_NEW_DECLARATION Declarations
    | T_NEW_LOCAL_DECL ProcLocalDeclList
    | T_NEW_INST Declarations
    | T_NEW_SYSTEM ModelText
    | T_NEW_PARAMETERS ParameterList
    | T_NEW_INVARIANT Expression
    | T_EXPONENTIAL_RATE ExpRate
    | T_NEW_SELECT SelectList
    | T_NEW_GUARD Expression        { CALL(@2, @2, proc_guard()); }
    | T_NEW_SYNC SyncExpr
    | T_NEW_ASSIGN ExprList         { CALL(@2, @2, proc_update()); }
    | T_PROBABILITY Expression      { CALL(@2, @2, proc_prob()); }
    | T_EXPRESSION Expression
    | T_EXPRESSION_LIST ExprList
    | T_TEXT_PROCESS ProcDecl
    | T_PROPERTY PropertyList
    | T_OLD OldModelText            { CALL(@2, @2, done()); }
    | T_OLD_DECLARATION OldDeclaration
    | T_OLD_LOCAL_DECL OldVarDeclList
    | T_OLD_INST Instantiations
    | T_OLD_PARAMETERS OldProcParamList
    | T_OLD_INVARIANT OldInvariant
    | T_OLD_GUARD OldGuardList      { CALL(@2, @2, proc_guard()); }
    | T_OLD_ASSIGN ExprList         { CALL(@2, @2, proc_update()); }
    | T_INSTANCE_LINE InstanceLineExpression
    | T_MESSAGE MessExpr
    | T_UPDATE ExprList             { CALL(@2, @2, proc_LSC_update()); }
    | T_CONDITION Expression        { CALL(@2, @2, proc_condition()); }
    ;

/* --------------------------------------------------- declarations, types */

Declarations:
      %empty
    | Declarations FunctionDecl
    | Declarations ExternDecl
    | Declarations VariableDecl
    | Declarations TypeDecl
    | Declarations ProcDecl
    | Declarations BeforeUpdateDecl
    | Declarations AfterUpdateDecl
    | Declarations Instantiation
    | Declarations PriorityDecl
    | Declarations DynamicDeclaration
    | error ';'
    ;

VariableDecl:
      Type DeclIdList ';'           { CALL(@$, @$, type_pop()); }
    | Type error
    ;

DeclIdList:
      DeclId
    | DeclIdList ',' DeclId
    ;

/* Every declarator works on its own copy of the declared type. */
DeclId:
      Id                            { CALL(@1, @1, type_duplicate()); }
      ArrayDecl VarInit             { CALL(@$, @$, decl_var($1, $4 != 0)); }
    ;

VarInit:
      %empty                        { $$ = 0; }
    | T_ASSIGNMENT Initializer      { $$ = 1; }
    ;

Initializer:
      Expression
    | '{' FieldInitList '}'         { CALL(@$, @$, decl_init_list(static_cast<uint32_t>($2))); }
    ;

FieldInitList:
      FieldInit                     { $$ = 1; }
    | FieldInitList ',' FieldInit   { $$ = $1 + 1; }
    ;

FieldInit:
      Id ':' Initializer            { CALL(@$, @$, decl_field_init($1)); }
    | Initializer                   { CALL(@$, @$, decl_field_init("")); }
    ;

/* Dimensions are applied from the innermost (last) to the outermost. The
   value before each ArrayDecl2 is the number of bracketed types read so far
   in this declarator: each dimension tells the builder how many types wait
   above its element type. Being carried on the value stack, the count of an
   outer declarator survives an inner one (a structure type in brackets). */
ArrayDecl:
      <number>{ $$ = 0; } ArrayDecl2
    ;

ArrayDecl2:
      %empty
    | '[' Expression ']'            { $<number>$ = $<number>0; }
      ArrayDecl2                    { CALL(@1, @3, type_array_of_size(static_cast<size_t>($<number>4))); }
    | '[' Type ']' <number>{ $$ = $<number>0 + 1; }
      ArrayDecl2                    { CALL(@1, @3, type_array_of_type(static_cast<size_t>($4))); }
    | '[' error ']'                 { $<number>$ = $<number>0; }
      ArrayDecl2                    { static_cast<void>($<number>4); /* read by the inner ArrayDecl2 */ }
    ;

TypeDecl:
      T_TYPEDEF Type TypeIdList ';' { CALL(@$, @$, type_pop()); }
    | T_TYPEDEF error
    ;

TypeIdList:
      TypeId
    | TypeIdList ',' TypeId
    ;

TypeId:
      Id                            { CALL(@1, @1, type_duplicate()); }
      ArrayDecl                     { CALL(@$, @$, decl_typedef($1)); }
    ;

/* Each type with an optional prefix is written twice (without and with it)
   so that no empty prefix has to be reduced where a type name could also
   start a name. */
Type:
      T_TYPENAME                    { CALL(@$, @$, type_name(0, $1)); }
    | TypePrefix T_TYPENAME         { CALL(@$, @$, type_name($1, $2)); }
    | T_STRUCT '{' FieldDeclList '}'
                                    { CALL(@$, @$, type_struct(0, static_cast<uint32_t>($3))); }
    | TypePrefix T_STRUCT '{' FieldDeclList '}'
                                    { CALL(@$, @$, type_struct($1, static_cast<uint32_t>($4))); }
    | T_STRUCT '{' error '}'        { CALL(@$, @$, type_struct(0, 0)); }
    | TypePrefix T_STRUCT '{' error '}'
                                    { CALL(@$, @$, type_struct(0, 0)); }
    | T_BOOL                        { CALL(@$, @$, type_bool(0)); }
    | TypePrefix T_BOOL             { CALL(@$, @$, type_bool($1)); }
    | T_DOUBLE                      { CALL(@$, @$, type_double(0)); }
    | TypePrefix T_DOUBLE           { CALL(@$, @$, type_double($1)); }
    | T_STRING                      { CALL(@$, @$, type_string(0)); }
    | TypePrefix T_STRING           { CALL(@$, @$, type_string($1)); }
    | T_INT                         { CALL(@$, @$, type_int(0)); }
    | TypePrefix T_INT              { CALL(@$, @$, type_int($1)); }
    | T_INT '[' Expression ',' Expression ']'
                                    { CALL(@$, @$, type_bounded_int(0)); }
    | TypePrefix T_INT '[' Expression ',' Expression ']'
                                    { CALL(@$, @$, type_bounded_int($1)); }
    | T_CHAN                        { CALL(@$, @$, type_channel(0)); }
    | TypePrefix T_CHAN             { CALL(@$, @$, type_channel($1)); }
    | T_CLOCK                       { CALL(@$, @$, type_clock(0)); }
    | T_HYBRID T_CLOCK              { CALL(@1, @1, type_clock(16)); }
    | T_VOID                        { CALL(@$, @$, type_void()); }
    | T_SCALAR '[' Expression ']'   { CALL(@$, @$, type_scalar(0)); }
    | TypePrefix T_SCALAR '[' Expression ']'
                                    { CALL(@$, @$, type_scalar($1)); }
    ;

TypePrefix:
      T_URGENT                      { $$ = 2; }
    | T_BROADCAST                   { $$ = 4; }
    | T_URGENT T_BROADCAST          { $$ = 6; }
    | T_CONST                       { $$ = 1; }
    | T_META                        { $$ = 8; }
    ;

FieldDeclList:
      FieldDecl                     { $$ = $1; }
    | FieldDeclList FieldDecl       { $$ = $1 + $2; }
    ;

FieldDecl:
      Type FieldDeclIdList ';'      { $$ = $2; CALL(@$, @$, type_pop()); }
    ;

FieldDeclIdList:
      FieldDeclId                   { $$ = 1; }
    | FieldDeclIdList ',' FieldDeclId
                                    { $$ = $1 + 1; }
    ;

FieldDeclId:
      Id                            { CALL(@1, @1, type_duplicate()); }
      ArrayDecl                     { CALL(@$, @$, struct_field($1)); }
    ;

/* A name being declared may be a type name (the builder decides whether
   redeclaring it is allowed); an existing entity is named by a NonTypeId. The
   one-letter tokens and the property words are names like any other here,
   except that at the start of a property "A [" opens the until form and
   "E [" the expected value (the low precedence makes the parser shift). */
Id:
      NonTypeId
    | T_TYPENAME
    ;

NonTypeId:
      T_ID
    | 'A' %prec T_FORALL            { $$ = "A"; }
    | 'U'                           { $$ = "U"; }
    | 'W'                           { $$ = "W"; }
    | 'R'                           { $$ = "R"; }
    | 'E' %prec T_FORALL            { $$ = "E"; }
    | T_SUP                         { $$ = "sup"; }
    | T_INF                         { $$ = "inf"; }
    | T_BOUNDS                      { $$ = "bounds"; }
    | T_SIMULATION                  { $$ = "simulation"; }
    ;

/* -------------------------------------------- functions and statements */

FunctionDecl:
      Type Id OptionalParameterList '{'
                                    { CALL(@1, @2, decl_func_begin($2)); }
      BlockLocalDeclList StatementList EndBlock
                                    { CALL(@8, @8, decl_func_end()); }
    ;

/* The error alternative closes a function whose body was cut short, so that
   every decl_func_begin gets its decl_func_end. */
EndBlock:
      '}'
    | error
    ;

OptionalParameterList:
      '(' ')'
    | '(' ParameterList ')'
    | '(' error ')'
    ;

ParameterList:
      Parameter                     { $$ = 1; }
    | ParameterList ',' Parameter   { $$ = $1 + 1; }
    ;

Parameter:
      Type '&' NonTypeId ArrayDecl  { CALL(@$, @$, decl_parameter($3, true)); }
    | Type NonTypeId ArrayDecl      { CALL(@$, @$, decl_parameter($2, false)); }
    ;

ExternDecl:
      T_IMPORT T_CHARARR            { CALL(@2, @2, dynamic_load_lib($2)); }
      FwdDeclBlock
    ;

FwdDeclBlock:
      '{' FwdDeclList '}' ';'
    | FwdDecl ';'
    ;

FwdDeclList:
      FwdDecl ';'
    | FwdDeclList FwdDecl ';'
    ;

/* The alias form names the function of the model first, then the symbol of
   the library after the return type. */
FwdDecl:
      Id T_ASSIGNMENT Type Id OptionalParameterList
                                    { CALL(@1, @4, decl_external_func($4, $1)); }
    | Type Id OptionalParameterList { CALL(@1, @2, decl_external_func($2, $2)); }
    ;

Block:
      '{'                           { CALL(@1, @1, block_begin()); }
      BlockLocalDeclList StatementList '}'
                                    { CALL(@2, @4, block_end()); }
    ;

BlockLocalDeclList:
      %empty
    | BlockLocalDeclList VariableDecl
    | BlockLocalDeclList TypeDecl
    ;

StatementList:
      %empty
    | StatementList Statement
    | StatementList error ';'
    ;

/* Matched statements have an else for every if; so an else always belongs to
   the nearest if without one. */
Statement:
      MatchedStatement
    | UnmatchedStatement
    ;

IfCondition:
      T_IF '('                      { CALL(@1, @2, if_begin()); }
      ExprList ')'                  { CALL(@3, @3, if_condition()); }
    | T_IF '(' error ')'
    ;

IfConditionThenMatched:
      IfCondition MatchedStatement T_ELSE
                                    { CALL(@$, @$, if_then()); }
    ;

MatchedStatement:
      IfConditionThenMatched MatchedStatement
                                    { CALL(@$, @$, if_end(true)); }
    | OtherStatement
    ;

UnmatchedStatement:
      IfCondition Statement         { CALL(@2, @2, if_then()); CALL(@$, @$, if_end(false)); }
    | IfConditionThenMatched UnmatchedStatement
                                    { CALL(@$, @$, if_end(true)); }
    ;

OtherStatement:
      Block
    | ';'                           { CALL(@$, @$, empty_statement()); }
    | Expression ';'                { CALL(@$, @$, expr_statement()); }
    | ForStatement
    | WhileStatement
    | T_RETURN Expression ';'       { CALL(@$, @$, return_statement(true)); }
    | T_RETURN ';'                  { CALL(@$, @$, return_statement(false)); }
    | T_ASSERT Expression ';'       { CALL(@1, @2, assert_statement()); }
    ;

ForStatement:
      T_FOR '(' ExprList ';' ExprList ';' ExprList ')'
                                    { CALL(@1, @8, for_begin()); }
      Statement                     { CALL(@9, @9, for_end()); }
    | T_FOR '(' Id ':' Type ')'     { CALL(@1, @6, iteration_begin($3)); }
      Statement                     { CALL(@7, @7, iteration_end($3)); }
    | T_FOR '(' error ')' Statement
    ;

WhileStatement:
      T_WHILE '('                   { CALL(@1, @2, while_begin()); }
      ExprList ')' Statement        { CALL(@3, @4, while_end()); }
    | T_WHILE '(' error ')' Statement
    | T_DO                          { CALL(@1, @1, do_while_begin()); }
      Statement T_WHILE '(' ExprList ')' ';'
                                    { CALL(@2, @7, do_while_end()); }
    ;

/* ---------------------------------------------------------- expressions */

Expression:
      T_FALSE                       { CALL(@$, @$, expr_false()); }
    | T_TRUE                        { CALL(@$, @$, expr_true()); }
    | T_NAT                         { CALL(@$, @$, expr_nat($1)); }
    | T_MINUS T_POS_NEG_MAX         { CALL(@$, @$, expr_nat(INT32_MIN)); }
    | T_FLOATING                    { CALL(@$, @$, expr_double($1)); }
    | T_CHARARR                     { CALL(@$, @$, expr_string($1)); }
    | NonTypeId                     { CALL(@$, @$, expr_identifier($1)); }
    | T_DEADLOCK                    { CALL(@$, @$, expr_deadlock()); }
    | '(' Expression ')'
    | '(' error ')'                 { CALL(@$, @$, expr_false()); }
    | Expression '('                { CALL(@1, @2, expr_call_begin()); }
      ArgList ')'                   { CALL(@$, @$, expr_call_end(static_cast<uint32_t>($4))); }
    | Expression '[' Expression ']' { CALL(@$, @$, expr_array()); }
    | Expression '[' error ']'      { CALL(@$, @$, expr_false()); }
    | Expression '.' NonTypeId      { CALL(@$, @$, expr_dot($3)); }
    | Expression '.' T_LOCATION     { CALL(@$, @$, expr_location()); }
    | Expression '\''               { CALL(@$, @$, expr_unary(RATE)); }
    | Expression T_INCREMENT        { CALL(@$, @$, expr_post_increment()); }
    | Expression T_DECREMENT        { CALL(@$, @$, expr_post_decrement()); }
    | UnaryOp Expression %prec UOPERATOR
                                    { CALL(@$, @$, expr_unary($1)); }
    | T_INCREMENT Expression %prec UOPERATOR
                                    { CALL(@$, @$, expr_pre_increment()); }
    | T_DECREMENT Expression %prec UOPERATOR
                                    { CALL(@$, @$, expr_pre_decrement()); }
    | Expression T_POWOP Expression { CALL(@$, @$, expr_binary(POW)); }
    | Expression T_MULT Expression  { CALL(@$, @$, expr_binary(MULT)); }
    | Expression T_DIV Expression   { CALL(@$, @$, expr_binary(DIV)); }
    | Expression T_MOD Expression   { CALL(@$, @$, expr_binary(MOD)); }
    | Expression T_PLUS Expression  { CALL(@$, @$, expr_binary(PLUS)); }
    | Expression T_MINUS Expression { CALL(@$, @$, expr_binary(MINUS)); }
    | Expression T_LSHIFT Expression
                                    { CALL(@$, @$, expr_binary(LSHIFT)); }
    | Expression T_RSHIFT Expression
                                    { CALL(@$, @$, expr_binary(RSHIFT)); }
    | Expression T_MIN Expression   { CALL(@$, @$, expr_binary(MIN)); }
    | Expression T_MAX Expression   { CALL(@$, @$, expr_binary(MAX)); }
    | Expression T_LT Expression    { CALL(@$, @$, expr_binary(LT)); }
    | Expression T_LEQ Expression   { CALL(@$, @$, expr_binary(LE)); }
    | Expression T_GEQ Expression   { CALL(@$, @$, expr_binary(GE)); }
    | Expression T_GT Expression    { CALL(@$, @$, expr_binary(GT)); }
    | Expression T_EQ Expression    { CALL(@$, @$, expr_binary(EQ)); }
    | Expression T_NEQ Expression   { CALL(@$, @$, expr_binary(NEQ)); }
    | Expression '&' Expression     { CALL(@$, @$, expr_binary(BIT_AND)); }
    | Expression T_XOR Expression   { CALL(@$, @$, expr_binary(BIT_XOR)); }
    | Expression T_OR Expression    { CALL(@$, @$, expr_binary(BIT_OR)); }
    | Expression T_BOOL_AND Expression
                                    { CALL(@$, @$, expr_binary(AND)); }
    | Expression T_KW_AND Expression
                                    { CALL(@$, @$, expr_binary(AND)); }
    | Expression T_BOOL_OR Expression
                                    { CALL(@$, @$, expr_binary(OR)); }
    | Expression T_KW_OR Expression { CALL(@$, @$, expr_binary(OR)); }
    | Expression T_KW_XOR Expression
                                    { CALL(@$, @$, expr_binary(BOOL_XOR)); }
    /* a imply b is built as !a || b; the left operand is negated as soon as
       "imply" is read. */
    | Expression T_KW_IMPLY         { CALL(@1, @1, expr_unary(NOT)); }
      Expression                    { CALL(@3, @3, expr_binary(OR)); }
    | Expression '?' Expression ':' Expression
                                    { CALL(@$, @$, expr_inline_if()); }
    | Assignment
    /* The body of a quantifier over a type reaches as far right as it can. */
    | T_FORALL '(' Id ':' Type ')'  { CALL(@1, @6, expr_forall_begin($3)); }
      Expression %prec T_FORALL     { CALL(@$, @$, expr_forall_end($3)); }
    | T_EXISTS '(' Id ':' Type ')'  { CALL(@1, @6, expr_exists_begin($3)); }
      Expression %prec T_FORALL     { CALL(@$, @$, expr_exists_end($3)); }
    | T_SUM '(' Id ':' Type ')'     { CALL(@1, @6, expr_sum_begin($3)); }
      Expression %prec T_FORALL     { CALL(@$, @$, expr_sum_end($3)); }
    | DynamicExpression
    | MITLExpression
    | BuiltinFunction1 '(' Expression ')'
                                    { CALL(@$, @$, expr_builtin_function1($1)); }
    | BuiltinFunction2 '(' Expression ',' Expression ')'
                                    { CALL(@$, @$, expr_builtin_function2($1)); }
    | BuiltinFunction3 '(' Expression ',' Expression ',' Expression ')'
                                    { CALL(@$, @$, expr_builtin_function3($1)); }
    ;

/* The conditional and the assignments share the loosest level, both to the
   right: x = a ? b : c assigns the conditional, a ? b : c = d assigns in the
   third operand. */
Assignment:
      Expression AssignOp Expression %prec T_ASSIGNMENT
                                    { CALL(@$, @$, expr_assignment($2)); }
    ;

AssignOp:
      T_ASSIGNMENT                  { $$ = ASSIGN; }
    | T_ASSPLUS                     { $$ = ASS_PLUS; }
    | T_ASSMINUS                    { $$ = ASS_MINUS; }
    | T_ASSDIV                      { $$ = ASS_DIV; }
    | T_ASSMOD                      { $$ = ASS_MOD; }
    | T_ASSMULT                     { $$ = ASS_MULT; }
    | T_ASSAND                      { $$ = ASS_AND; }
    | T_ASSOR                       { $$ = ASS_OR; }
    | T_ASSXOR                      { $$ = ASS_XOR; }
    | T_ASSLSHIFT                   { $$ = ASS_LSHIFT; }
    | T_ASSRSHIFT                   { $$ = ASS_RSHIFT; }
    ;

UnaryOp:
      T_MINUS                       { $$ = MINUS; }
    | T_PLUS                        { $$ = PLUS; }
    | T_EXCLAM                      { $$ = NOT; }
    | T_KW_NOT                      { $$ = NOT; }
    ;

ArgList:
      %empty                        { $$ = 0; }
    | Expression                    { $$ = 1; }
    | ArgList ',' Expression        { $$ = $1 + 1; }
    ;

ExprList:
      Expression
    | ExprList ',' Expression       { CALL(@$, @$, expr_comma()); }
    ;

/* Expressions over the processes of dynamic templates. The token after ':'
   tells a template (a name) from a type. The body of the dynamic sum and
   foreach is one operand: any operator after it ends the quantifier. */
DynamicExpression:
      T_SPAWN NonTypeId             { CALL(@1, @2, expr_identifier($2)); }
      '(' ArgList ')'               { CALL(@$, @$, expr_spawn($5)); }
    | T_EXIT '(' ')'                { CALL(@$, @$, expr_exit()); }
    | T_NUMOF '(' NonTypeId ')'     { CALL(@3, @3, expr_identifier($3));
                                      CALL(@$, @$, expr_numof()); }
    | T_FORALL '(' Id ':' NonTypeId { CALL(@1, @5, expr_identifier($5));
                                      CALL(@1, @5, expr_forall_dynamic_begin($3, $5)); }
      ')' '(' Expression ')'        { CALL(@1, @8, expr_forall_dynamic_end($3)); }
    | T_EXISTS '(' Id ':' NonTypeId { CALL(@1, @5, expr_identifier($5));
                                      CALL(@1, @5, expr_exists_dynamic_begin($3, $5)); }
      ')' '(' Expression ')'        { CALL(@1, @8, expr_exists_dynamic_end($3)); }
    | T_SUM '(' Id ':' NonTypeId    { CALL(@1, @5, expr_identifier($5));
                                      CALL(@1, @5, expr_sum_dynamic_begin($3, $5)); }
      ')' Expression %prec '.'      { CALL(@$, @$, expr_sum_dynamic_end($3)); }
    | T_FOREACH '(' Id ':' NonTypeId
                                    { CALL(@1, @5, expr_identifier($5));
                                      CALL(@1, @5, expr_foreach_dynamic_begin($3, $5)); }
      ')' Expression %prec '.'      { CALL(@$, @$, expr_foreach_dynamic_end($3)); }
    ;

BuiltinFunction1:
      T_ABS { $$ = FN_ABS; }        | T_FABS { $$ = FN_FABS; }
    | T_EXP { $$ = FN_EXP; }        | T_EXP2 { $$ = FN_EXP2; }
    | T_EXPM1 { $$ = FN_EXPM1; }    | T_LN { $$ = FN_LN; }
    | T_LOG { $$ = FN_LOG; }        | T_LOG10 { $$ = FN_LOG10; }
    | T_LOG2 { $$ = FN_LOG2; }      | T_LOG1P { $$ = FN_LOG1P; }
    | T_SQRT { $$ = FN_SQRT; }      | T_CBRT { $$ = FN_CBRT; }
    | T_SIN { $$ = FN_SIN; }        | T_COS { $$ = FN_COS; }
    | T_TAN { $$ = FN_TAN; }        | T_ASIN { $$ = FN_ASIN; }
    | T_ACOS { $$ = FN_ACOS; }      | T_ATAN { $$ = FN_ATAN; }
    | T_SINH { $$ = FN_SINH; }      | T_COSH { $$ = FN_COSH; }
    | T_TANH { $$ = FN_TANH; }      | T_ASINH { $$ = FN_ASINH; }
    | T_ACOSH { $$ = FN_ACOSH; }    | T_ATANH { $$ = FN_ATANH; }
    | T_ERF { $$ = FN_ERF; }        | T_ERFC { $$ = FN_ERFC; }
    | T_TGAMMA { $$ = FN_TGAMMA; }  | T_LGAMMA { $$ = FN_LGAMMA; }
    | T_CEIL { $$ = FN_CEIL; }      | T_FLOOR { $$ = FN_FLOOR; }
    | T_TRUNC { $$ = FN_TRUNC; }    | T_ROUND { $$ = FN_ROUND; }
    | T_FINT { $$ = FN_FINT; }      | T_ILOGB { $$ = FN_ILOGB; }
    | T_LOGB { $$ = FN_LOGB; }      | T_FPCLASSIFY { $$ = FN_FPCLASSIFY; }
    | T_ISFINITE { $$ = FN_ISFINITE; }
    | T_ISINF { $$ = FN_ISINF; }    | T_ISNAN { $$ = FN_ISNAN; }
    | T_ISNORMAL { $$ = FN_ISNORMAL; }
    | T_SIGNBIT { $$ = FN_SIGNBIT; }
    | T_ISUNORDERED { $$ = FN_ISUNORDERED; }
    | T_RANDOM { $$ = FN_RANDOM; }  | T_RANDOM_POISSON { $$ = FN_RANDOM_POISSON; }
    ;

BuiltinFunction2:
      T_FMOD { $$ = FN_FMOD; }      | T_FMAX { $$ = FN_FMAX; }
    | T_FMIN { $$ = FN_FMIN; }      | T_FDIM { $$ = FN_FDIM; }
    | T_POW { $$ = FN_POW; }        | T_HYPOT { $$ = FN_HYPOT; }
    | T_ATAN2 { $$ = FN_ATAN2; }    | T_LDEXP { $$ = FN_LDEXP; }
    | T_NEXTAFTER { $$ = FN_NEXTAFTER; }
    | T_COPYSIGN { $$ = FN_COPYSIGN; }
    | T_RANDOM_ARCSINE { $$ = FN_RANDOM_ARCSINE; }
    | T_RANDOM_BETA { $$ = FN_RANDOM_BETA; }
    | T_RANDOM_GAMMA { $$ = FN_RANDOM_GAMMA; }
    | T_RANDOM_NORMAL { $$ = FN_RANDOM_NORMAL; }
    | T_RANDOM_WEIBULL { $$ = FN_RANDOM_WEIBULL; }
    ;

BuiltinFunction3:
      T_FMA { $$ = FN_FMA; }
    | T_RANDOM_TRI { $$ = FN_RANDOM_TRI; }
    ;

/* ------------------------------------------------------------ templates */

ProcDecl:
      T_PROCESS Id OptionalParameterList '{'
                                    { CALL(@1, @4, proc_begin($2, true, "", "")); }
      ProcBody '}'                  { CALL(@6, @7, proc_end()); }
    ;

/* Empty, or in this order: local declarations, locations, branchpoints,
   committed and urgent locations, the initial location, the edges. */
ProcBody:
      %empty
    | ProcLocalDeclList States LocFlags Init Transitions
    | ProcLocalDeclList States Branchpoints LocFlags Init Transitions
    ;

ProcLocalDeclList:
      %empty
    | ProcLocalDeclList FunctionDecl
    | ProcLocalDeclList VariableDecl
    | ProcLocalDeclList TypeDecl
    ;

States:
      T_STATE StateDeclList ';'
    | T_STATE error ';'
    ;

StateDeclList:
      StateDecl
    | StateDeclList ',' StateDecl
    ;

/* With an invariant and a rate the invariant lies below the rate. */
StateDecl:
      NonTypeId                     { CALL(@$, @$, proc_location($1, false, false)); }
    | NonTypeId '{' Expression '}'  { CALL(@$, @$, proc_location($1, true, false)); }
    | NonTypeId '{' ';' ExpRate '}' { CALL(@$, @$, proc_location($1, false, true)); }
    | NonTypeId '{' Expression ';' ExpRate '}'
                                    { CALL(@$, @$, proc_location($1, true, true)); }
    | NonTypeId '{' error '}'       { CALL(@$, @$, proc_location($1, false, false)); }
    ;

ExpRate:
      Expression
    | Expression ':' Expression     { CALL(@$, @$, expr_binary(FRACTION)); }
    ;

Branchpoints:
      T_BRANCHPOINT BranchpointDeclList ';'
    | T_BRANCHPOINT error ';'
    ;

BranchpointDeclList:
      BranchpointDecl
    | BranchpointDeclList ',' BranchpointDecl
    ;

BranchpointDecl:
      NonTypeId                     { CALL(@$, @$, proc_branchpoint($1)); }
    ;

LocFlags:
      %empty
    | LocFlags Commit
    | LocFlags Urgent
    ;

Commit:
      T_COMMIT CStateList ';'
    | T_COMMIT error ';'
    ;

Urgent:
      T_URGENT UStateList ';'
    | T_URGENT error ';'
    ;

CStateList:
      NonTypeId                     { CALL(@$, @$, proc_location_commit($1)); }
    | CStateList ',' NonTypeId      { CALL(@$, @$, proc_location_commit($3)); }
    ;

UStateList:
      NonTypeId                     { CALL(@$, @$, proc_location_urgent($1)); }
    | UStateList ',' NonTypeId      { CALL(@$, @$, proc_location_urgent($3)); }
    ;

Init:
      T_INIT NonTypeId ';'          { CALL(@$, @$, proc_location_init($2)); }
    | error ';'
    ;

Transitions:
      %empty
    | T_TRANS TransitionList ';'
    | T_TRANS error ';'
    ;

/* Only the first edge of a list must name its source; a later one may leave
   it out and leaves from the source of the last edge that named one. */
TransitionList:
      Transition
    | TransitionList ',' TransitionOpt
    ;

Transition:
      NonTypeId Arrow NonTypeId '{' { CALL(@1, @3, proc_edge_begin($1, $3, $2 != 0, "")); }
      Select Guard Sync Assign Probability '}'
                                    {
                                      last_edge_source = $1;
                                      CALL(@1, @9, proc_edge_end($1, $3));
                                    }
    ;

TransitionOpt:
      Arrow NonTypeId '{'           { CALL(@1, @2, proc_edge_begin(last_edge_source.c_str(), $2, $1 != 0, "")); }
      Select Guard Sync Assign '}'  { CALL(@1, @7, proc_edge_end(last_edge_source.c_str(), $2)); }
    | Transition
    ;

/* 1: a controllable edge, 0: an uncontrollable one (timed games). */
Arrow:
      T_ARROW                       { $$ = 1; }
    | T_UNCONTROL_ARROW             { $$ = 0; }
    ;

Select:
      %empty
    | T_SELECT SelectList ';'
    ;

SelectList:
      Id ':' Type                   { CALL(@$, @$, proc_select($1)); }
    | SelectList ',' Id ':' Type    { CALL(@3, @5, proc_select($3)); }
    ;

Guard:
      %empty
    | T_GUARD Expression ';'        { CALL(@2, @2, proc_guard()); }
    | T_GUARD Expression error ';'  { CALL(@2, @3, proc_guard()); }
    | T_GUARD error ';'
    ;

Sync:
      %empty
    | T_SYNC SyncExpr ';'
    | T_SYNC error ';'
    ;

SyncExpr:
      Expression                    { CALL(@$, @$, proc_sync(2)); }
    | Expression T_EXCLAM           { CALL(@$, @$, proc_sync(1)); }
    | Expression error T_EXCLAM     { CALL(@1, @2, proc_sync(1)); }
    | Expression '?'                { CALL(@$, @$, proc_sync(0)); }
    | Expression error '?'          { CALL(@1, @2, proc_sync(0)); }
    ;

Assign:
      %empty
    | T_ASSIGN ExprList ';'         { CALL(@2, @2, proc_update()); }
    | T_ASSIGN error ';'
    ;

Probability:
      %empty
    | T_PROBABILITY Expression ';'  { CALL(@2, @2, proc_prob()); }
    | T_PROBABILITY error ';'
    ;

/* ------------------------------------------------ model text and system */

/* Declarations, the system line, then progress measures, Gantt charts and
   query blocks. */
ModelText:
      Declarations System QueryList
    ;

System:
      SysDecl Progress GanttDecl
    ;

Instantiation:
      NonTypeId OptionalInstanceParameterList T_ASSIGNMENT NonTypeId '('
                                    { CALL(@1, @4, instantiation_begin($1, static_cast<size_t>($2), $4)); }
      ArgList ')' ';'               {
                                      CALL(@$, @$, instantiation_end($1, static_cast<size_t>($2), $4,
                                                                     static_cast<size_t>($7)));
                                    }
    ;

OptionalInstanceParameterList:
      %empty                        { $$ = 0; }
    | '(' ')'                       { $$ = 0; }
    | '(' ParameterList ')'         { $$ = $2; }
    ;

SysDecl:
      T_SYSTEM ProcessList ';'      { CALL(@1, @1, process_list_end()); }
    | T_SYSTEM error ';'            { CALL(@1, @1, process_list_end()); }
    ;

/* Processes separated by "," share a priority; each "<" raises the
   priority of those after it. */
ProcessList:
      NonTypeId                     { CALL(@1, @1, process($1)); }
    | ProcessList ',' NonTypeId     { CALL(@3, @3, process($3)); }
    | ProcessList ProcLessThan NonTypeId
                                    { CALL(@3, @3, process($3)); }
    ;

ProcLessThan:
      T_LT                          { CALL(@1, @1, proc_priority_inc()); }
    ;

/* Each element is complete before the call that places it: the first by
   chan_priority_begin, the others by chan_priority_add with the separator
   in front of them. */
PriorityDecl:
      T_CHAN T_PRIORITY ChannelList ';'
    | T_CHAN T_PRIORITY error ';'
    ;

ChannelList:
      ChanElement                   { CALL(@$, @$, chan_priority_begin()); }
    | ChannelList ',' ChanElement   { CALL(@$, @$, chan_priority_add(',')); }
    | ChannelList T_LT ChanElement  { CALL(@$, @$, chan_priority_add('<')); }
    ;

ChanElement:
      ChanExpression
    | T_DEFAULT                     { CALL(@$, @$, chan_priority_default()); }
    ;

ChanExpression:
      NonTypeId                     { CALL(@$, @$, expr_identifier($1)); }
    | ChanExpression '[' Expression ']'
                                    { CALL(@$, @$, expr_array()); }
    ;

Progress:
      %empty
    | T_PROGRESS '{' ProgressMeasureList '}'
    ;

/* A guarded measure leaves the guard below the measure. */
ProgressMeasureList:
      %empty
    | ProgressMeasureList Expression ':' Expression ';'
                                    { CALL(@2, @4, decl_progress(true)); }
    | ProgressMeasureList Expression ';'
                                    { CALL(@2, @2, decl_progress(false)); }
    ;

GanttDecl:
      %empty
    | T_GANTT '{' GanttDef '}'
    ;

GanttDef:
      %empty
    | GanttDef NonTypeId            { CALL(@2, @2, gantt_decl_begin($2)); }
      GanttArgs ':' GanttExprList ';'
                                    { CALL(@2, @6, gantt_decl_end()); }
    ;

GanttArgs:
      %empty
    | '(' GanttDeclSelect ')'
    ;

GanttDeclSelect:
      Id ':' Type                   { CALL(@$, @$, gantt_decl_select($1)); }
    | GanttDeclSelect ',' Id ':' Type
                                    { CALL(@3, @5, gantt_decl_select($3)); }
    ;

GanttExprList:
      GanttExpr
    | GanttExprList ',' GanttExpr
    ;

/* A predicate and its mapping; with "for" the entry opens first so that its
   variables are bound while the two expressions are read. */
GanttExpr:
      Expression T_ARROW Expression { CALL(@$, @$, gantt_entry_begin()); CALL(@$, @$, gantt_entry_end()); }
    | T_FOR                         { CALL(@1, @1, gantt_entry_begin()); }
      '(' GanttEntrySelect ')' Expression T_ARROW Expression
                                    { CALL(@1, @7, gantt_entry_end()); }
    ;

GanttEntrySelect:
      Id ':' Type                   { CALL(@$, @$, gantt_entry_select($1)); }
    | GanttEntrySelect ',' Id ':' Type
                                    { CALL(@3, @5, gantt_entry_select($3)); }
    ;

DynamicDeclaration:
      T_DYNAMIC NonTypeId OptionalParameterList
                                    { CALL(@1, @3, decl_dynamic_template($2)); }
      ';'
    ;

BeforeUpdateDecl:
      T_BEFORE '{' ExprList '}'     { CALL(@3, @3, before_update()); }
    ;

AfterUpdateDecl:
      T_AFTER '{' ExprList '}'      { CALL(@3, @3, after_update()); }
    ;

QueryList:
      %empty
    | QueryList Query
    ;

/* Inside model text the builder may not take properties at all: see
   end_query_block. */
Query:
      QueryBegin Property '}'       { end_query_block(ctx, @$); }
    | QueryBegin error '}'          { end_query_block(ctx, @$); }
    ;

QueryBegin:
      T_QUERY '{'                   { ctx.inQueryBlock = true; }
    ;

/* ----------------------------------------------------------- properties */

/* One property a line; an empty line is the empty property. */
PropertyList:
      PropertyList2 Property
    ;

PropertyList2:
      %empty
    | PropertyList2 Property '\n'
    ;

Property:
      %empty
    | StrategyAssignment
    | PropertyExpr
    | SupPrefix NonEmptyExpressionList Subjection
                                    {
                                      CALL(@1, @2, expr_nary(LIST, static_cast<uint32_t>($2)));
                                      CALL(@1, @2, expr_binary(SUP));
                                      CALL(@1, @2, property());
                                    }
    | InfPrefix NonEmptyExpressionList Subjection
                                    {
                                      CALL(@1, @2, expr_nary(LIST, static_cast<uint32_t>($2)));
                                      CALL(@1, @2, expr_binary(INF));
                                      CALL(@1, @2, property());
                                    }
    | BoundsPrefix NonEmptyExpressionList Subjection
                                    {
                                      CALL(@1, @2, expr_nary(LIST, static_cast<uint32_t>($2)));
                                      CALL(@1, @2, expr_binary(BOUNDS));
                                      CALL(@1, @2, property());
                                    }
    ;

/* The condition of a bound query: true unless given in braces. */
SupPrefix:
      T_SUP ':'                     { CALL(@$, @$, expr_true()); }
    | T_SUP '{' Expression '}' ':'
    ;

InfPrefix:
      T_INF ':'                     { CALL(@$, @$, expr_true()); }
    | T_INF '{' Expression '}' ':'
    ;

BoundsPrefix:
      T_BOUNDS ':'                  { CALL(@$, @$, expr_true()); }
    | T_BOUNDS '{' Expression '}' ':'
    ;

PropertyExpr:
      SubProperty Subjection        { CALL(@1, @1, property()); }
    | T_SCENARIO ':' NonTypeId      {
                                      CALL(@$, @$, scenario($3));
                                      CALL(@$, @$, expr_scenario($3));
                                      CALL(@$, @$, property());
                                    }
    | AssignablePropperty
    | T_PROBA SMCBounds '(' PathType Expression ')' CmpGLE T_FLOATING Subjection
                                    {
                                      CALL(@$, @$, expr_proba_qualitative($4, $7, $8));
                                      CALL(@$, @$, property());
                                    }
    | T_PROBA SMCBounds '(' PathType Expression ')' Subjection
                                    {
                                      CALL(@6, @6, expr_true());
                                      CALL(@$, @$, expr_proba_quantitative($4));
                                      CALL(@$, @$, property());
                                    }
    | T_PROBA SMCBounds '(' Expression 'U' Expression ')' Subjection
                                    {
                                      CALL(@$, @$, expr_proba_quantitative(A_UNTIL));
                                      CALL(@$, @$, property());
                                    }
    | T_PROBA SMCBounds '(' PathType Expression ')' T_GEQ T_PROBA SMCBounds '(' PathType Expression ')' Subjection
                                    {
                                      CALL(@$, @$, expr_proba_compare($4, $11));
                                      CALL(@$, @$, property());
                                    }
    | T_PROBA SMCBounds '(' PathType Expression ')' T_SUBJECT SubjectionList T_GEQ T_PROBA SMCBounds '(' PathType Expression ')' Subjection
                                    {
                                      CALL(@$, @$, expr_proba_compare($4, $13));
                                      CALL(@$, @$, property());
                                    }
    | T_PROBA Expression Subjection { CALL(@$, @$, expr_MITL_formula()); CALL(@$, @$, property()); }
    | 'E' SMCBounds '(' Id ':' Expression ')' Subjection
                                    {
                                      CALL(@$, @$, expr_proba_expected($4));
                                      CALL(@$, @$, property());
                                    }
    | T_SIMULATE SMCBounds '{' NonEmptyExpressionList '}' Subjection
                                    {
                                      CALL(@$, @$, expr_simulate($4, false, 0));
                                      CALL(@$, @$, property());
                                    }
    | T_SIMULATE SMCBounds '{' NonEmptyExpressionList '}' ':' Expression Subjection
                                    {
                                      CALL(@$, @$, expr_simulate($4, true, 0));
                                      CALL(@$, @$, property());
                                    }
    | T_SIMULATE SMCBounds '{' NonEmptyExpressionList '}' ':' T_NAT ':' Expression Subjection
                                    {
                                      CALL(@$, @$, expr_simulate($4, true, $7));
                                      CALL(@$, @$, property());
                                    }
    | T_SAVE_STRAT '(' Expression ',' Id ')'
                                    {
                                      CALL(@5, @5, subjection($5));
                                      CALL(@1, @3, expr_save_strategy($5));
                                      CALL(@$, @$, property());
                                    }
    ;

/* A path formula; also the winning condition of the control forms. */
SubProperty:
      T_AF Expression               { CALL(@$, @$, expr_unary(AF)); }
    | T_AG Expression               { CALL(@$, @$, expr_unary(AG)); }
    | T_AG '(' Expression BoolOrKWAnd T_AF Expression ')'
                                    {
                                      CALL(@5, @6, expr_unary(AF));
                                      CALL(@3, @6, expr_binary(AND));
                                      CALL(@$, @$, expr_unary(AG));
                                    }
    | T_EF Expression               { CALL(@$, @$, expr_unary(EF)); }
    | T_EG Expression               { CALL(@$, @$, expr_unary(EG)); }
    | Expression T_LEADS_TO Expression
                                    { CALL(@$, @$, expr_binary(LEADS_TO)); }
    | 'A' '[' Expression 'U' Expression ']'
                                    { CALL(@$, @$, expr_binary(A_UNTIL)); }
    | 'A' '[' Expression 'W' Expression ']'
                                    { CALL(@$, @$, expr_binary(A_WEAK_UNTIL)); }
    ;

BoolOrKWAnd:
      T_KW_AND
    | T_BOOL_AND
    ;

/* Exactly one strategy name; the builder keeps it for the next property. */
Subjection:
      %empty
    | T_SUBJECT SubjectionList
    ;

SubjectionList:
      Id                            { CALL(@1, @1, subjection($1)); }
    ;

BracketExprList:
      '{' ExpressionList '}'        { CALL(@$, @$, expr_nary(LIST, static_cast<uint32_t>($2))); }
    ;

ExpressionList:
      %empty                        { $$ = 0; }
    | NonEmptyExpressionList
    ;

NonEmptyExpressionList:
      Expression                    { $$ = 1; }
    | NonEmptyExpressionList ',' Expression
                                    { $$ = $1 + 1; }
    ;

/* ------------------------------------------ statistical and MITL properties */

/* Leaves three expressions: the kind of bound, the bound, the number of runs
   (-1 when not given). */
SMCBounds:
      '[' BoundType ']'             { CALL(@1, @1, expr_nat(-1)); }
    | '[' BoundType ';' T_NAT ']'   { CALL(@1, @3, expr_nat($4)); }
    ;

BoundType:
      T_HASH T_LEQ                  { CALL(@1, @2, expr_nat(0)); }
      Expression
    | T_LEQ                         { CALL(@1, @1, expr_nat(1)); }
      Expression
    | Expression T_LEQ Expression
    ;

PathType:
      T_BOX                         { $$ = BOX_MARK; }
    | T_DIAMOND                     { $$ = DIAMOND_MARK; }
    ;

CmpGLE:
      T_GEQ                         { $$ = GE; }
    | T_LEQ                         { $$ = LE; }
    ;

MITLExpression:
      '(' Expression 'U' '[' T_NAT ',' T_NAT ']' Expression ')'
                                    { CALL(@$, @$, expr_MITL_until($5, $7)); }
    | '(' Expression 'R' '[' T_NAT ',' T_NAT ']' Expression ')'
                                    { CALL(@$, @$, expr_MITL_release($5, $7)); }
    | '(' T_MITL_NEXT Expression ')'
                                    { CALL(@$, @$, expr_MITL_next()); }
    | '(' T_DIAMOND '[' T_NAT ',' T_NAT ']' Expression ')'
                                    { CALL(@1, @4, expr_MITL_diamond($4, $6)); }
    | '(' T_BOX '[' T_NAT ',' T_NAT ']' Expression ')'
                                    { CALL(@1, @4, expr_MITL_box($4, $6)); }
    ;

/* ---------------------------------------------- strategies and games */

/* The forms that «strategy S = ...» may name. */
AssignablePropperty:
      T_CONTROL ':' SubProperty Subjection
                                    { CALL(@1, @3, expr_unary(CONTROL)); CALL(@1, @3, property()); }
    | T_EF T_CONTROL ':' SubProperty Subjection
                                    { CALL(@1, @4, expr_unary(CONTROL_EF)); CALL(@1, @4, property()); }
    | BracketExprList T_CONTROL ':' SubProperty Subjection
                                    { CALL(@1, @4, expr_binary(PO_CONTROL)); CALL(@1, @4, property()); }
    | T_CONTROL_T T_MULT '(' Expression ',' Expression ')' ':' SubProperty
                                    { CALL(@$, @$, expr_ternary(CONTROL_T3, false)); CALL(@$, @$, property()); }
    | T_CONTROL_T T_MULT '(' Expression ')' ':' SubProperty
                                    { CALL(@$, @$, expr_binary(CONTROL_T2)); CALL(@$, @$, property()); }
    | T_CONTROL_T T_MULT ':' SubProperty
                                    { CALL(@$, @$, expr_unary(CONTROL_T1)); CALL(@$, @$, property()); }
    | ExpQuantifier '(' Expression ')' '[' BoundType ']' Features ':' PathType Expression Subjection Imitation
                                    {
                                      CALL(@1, @12, expr_optimize_exp($1, 1, $10));
                                      CALL(@1, @9, property());
                                    }
    | ExpPrQuantifier '[' BoundType ']' Features ':' PathType Expression Subjection Imitation
                                    {
                                      CALL(@1, @9, expr_optimize_exp($1, 0, $7));
                                      CALL(@1, @6, property());
                                    }
    | T_LOAD_STRAT Features '(' Expression ')'
                                    { CALL(@$, @$, expr_load_strategy()); CALL(@$, @$, property()); }
    ;

ExpQuantifier:
      T_MINEXP                      { $$ = MIN_EXP; }
    | T_MAXEXP                      { $$ = MAX_EXP; }
    ;

ExpPrQuantifier:
      T_MINPR                       { $$ = MIN_EXP; }
    | T_MAXPR                       { $$ = MAX_EXP; }
    ;

/* Without feature lists both places hold the constant true. */
Features:
      %empty                        { CALL(@0, @0, expr_true()); CALL(@0, @0, expr_true()); }
    | BracketExprList T_ARROW BracketExprList
    ;

Imitation:
      %empty
    | T_IMITATE Id                  { CALL(@$, @$, imitation($2)); }
    ;

/* The property is recorded first; the name is then bound to it. */
StrategyAssignment:
      T_STRATEGY Id T_ASSIGNMENT AssignablePropperty
                                    { CALL(@1, @3, strategy_declaration($2)); }
    ;

/* ----------------------------------------------------------- old syntax */

OldModelText:
      OldDeclaration Instantiations System
    ;

OldDeclaration:
      %empty
    | OldDeclaration OldVarDecl
    | OldDeclaration OldProcDecl
    ;

Instantiations:
      %empty
    | Instantiations Instantiation
    | error ';'
    ;

/* A constant of the old syntax has no type: it is a constant int. The type
   is pushed once and copied for each name. */
OldVarDecl:
      VariableDecl
    | T_OLDCONST                    { CALL(@1, @1, type_int(1)); }
      OldConstDeclIdList ';'        { CALL(@1, @3, type_pop()); }
    | T_OLDCONST error ';'
    ;

OldConstDeclIdList:
      OldConstDeclId
    | OldConstDeclIdList ',' OldConstDeclId
    ;

OldConstDeclId:
      NonTypeId                     { CALL(@1, @1, type_duplicate()); }
      ArrayDecl T_ASSIGNMENT Initializer
                                    { CALL(@$, @$, decl_var($1, true)); }
    ;

OldProcDecl:
      OldProcHead OldProcBody '}'   { CALL(@2, @2, proc_end()); }
    ;

/* A process opens when its "{" is read; one without a name opens as "_". */
OldProcHead:
      T_PROCESS Id OldProcParams '{'
                                    { CALL(@$, @$, proc_begin($2, true, "", "")); }
    | T_PROCESS Id '{'              { CALL(@$, @$, proc_begin($2, true, "", "")); }
    | T_PROCESS Id OldProcParams error '{'
                                    { CALL(@$, @$, proc_begin($2, true, "", "")); }
    | T_PROCESS Id error '{'        { CALL(@$, @$, proc_begin($2, true, "", "")); }
    | T_PROCESS error '{'           { CALL(@$, @$, proc_begin("_", true, "", "")); }
    ;

OldProcParams:
      '(' ')'
    | '(' OldProcParamList ')'
    | '(' error ')'
    ;

/* Groups separated by ";": typed parameters are references, "const" ones
   constant ints passed by value. */
OldProcParamList:
      OldProcParam                  { CALL(@$, @$, type_pop()); }
    | OldProcConstParam
    | OldProcParamList ';' OldProcParam
                                    { CALL(@3, @3, type_pop()); }
    | OldProcParamList ';' OldProcConstParam
    ;

OldProcParam:
      Type                          { CALL(@1, @1, type_duplicate()); }
      NonTypeId ArrayDecl           { CALL(@$, @$, decl_parameter($3, true)); }
    | OldProcParam                  { CALL(@1, @1, type_duplicate()); }
      ',' NonTypeId ArrayDecl       { CALL(@$, @$, decl_parameter($4, true)); }
    ;

OldProcConstParam:
      T_OLDCONST                    { CALL(@1, @1, type_int(1)); }
      NonTypeId ArrayDecl           { CALL(@3, @4, decl_parameter($3, false)); }
    | OldProcConstParam ','         { CALL(@1, @1, type_int(1)); }
      NonTypeId ArrayDecl           { CALL(@4, @5, decl_parameter($4, false)); }
    ;

OldProcBody:
      OldVarDeclList OldStates LocFlags Init OldTransitions
    ;

OldVarDeclList:
      %empty
    | OldVarDeclList OldVarDecl
    ;

OldStates:
      T_STATE OldStateDeclList ';'
    | error ';'
    ;

OldStateDeclList:
      OldStateDecl
    | OldStateDeclList ',' OldStateDecl
    ;

OldStateDecl:
      NonTypeId                     { CALL(@$, @$, proc_location($1, false, false)); }
    | NonTypeId '{' OldInvariant '}'
                                    { CALL(@$, @$, proc_location($1, true, false)); }
    ;

/* A comma list joined by "and", like the old guard. */
OldInvariant:
      Expression
    | Expression error ','
    | OldInvariant ',' Expression   { CALL(@$, @$, expr_binary(AND)); }
    ;

OldTransitions:
      %empty
    | T_TRANS OldTransitionList ';'
    | T_TRANS error ';'
    ;

OldTransitionList:
      OldTransition
    | OldTransitionList ',' OldTransitionOpt
    ;

OldTransition:
      NonTypeId T_ARROW NonTypeId '{'
                                    { CALL(@1, @3, proc_edge_begin($1, $3, true, "")); }
      OldGuard Sync Assign '}'      {
                                      last_edge_source = $1;
                                      CALL(@1, @8, proc_edge_end($1, $3));
                                    }
    ;

OldTransitionOpt:
      T_ARROW NonTypeId '{'         { CALL(@1, @2, proc_edge_begin(last_edge_source.c_str(), $2, true, "")); }
      OldGuard Sync Assign '}'      { CALL(@1, @7, proc_edge_end(last_edge_source.c_str(), $2)); }
    | OldTransition
    ;

OldGuard:
      %empty
    | T_GUARD OldGuardList ';'      { CALL(@2, @2, proc_guard()); }
    | T_GUARD OldGuardList error ';'
                                    { CALL(@2, @3, proc_guard()); }
    ;

OldGuardList:
      Expression
    | OldGuardList ',' Expression   { CALL(@$, @$, expr_binary(AND)); }
    ;

/* ---------------------------------------------- parts of sequence charts */

InstanceLineExpression:
      NonTypeId                     { CALL(@$, @$, instance_name($1, false)); }
    | NonTypeId '('                 { CALL(@1, @1, instance_name_begin($1)); }
      ArgList ')'                   { CALL(@$, @$, instance_name_end($1, static_cast<size_t>($4))); }
    ;

/* The label of the message opened last; text after the channel is skipped
   so that the message still gets its label. */
MessExpr:
      Expression                    { CALL(@$, @$, proc_message(0)); }
    | Expression error              { CALL(@1, @1, proc_message(0)); }
    ;

%%

void velmor_model_error(VELMOR_MODEL_LTYPE* location, void*, ZOLT::ParseContext& ctx, const char* message)
{
    ctx.builder->setPosition(static_cast<int32_t>(location->start), static_cast<int32_t>(location->end));
    ctx.builder->handleError(ZOLT::TypeException{message});
}
