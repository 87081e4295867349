/*
 * Turns free text into names gtest accepts and keeps them distinct within one instantiation. One
 * left-to-right scan copies word characters, spells operators through the table and folds the rest
 * into underscores. The word variant blanks the operators first and then uses the same scan.
 * Uniqueness rests on a set kept between calls, so rows must arrive in index order, starting at 0.
 */
#include "row_name.h"

#include <array>
#include <cctype>
#include <set>
#include <utility>

namespace velmor::test {

namespace {
// Longer spellings first, so that "<=" is not read as "<" then "=".
constexpr std::array<std::pair<std::string_view, std::string_view>, 34> operator_words{{
    {"<<=", "shl_assign"}, {">>=", "shr_assign"}, {"-->", "leadsto"},     {"+=", "plus_assign"},
    {"-=", "minus_assign"}, {"*=", "times_assign"}, {"/=", "div_assign"},  {"%=", "mod_assign"},
    {"&=", "and_assign"},   {"|=", "or_assign"},    {"^=", "xor_assign"},  {":=", "assign"},
    {"<=", "le"},           {">=", "ge"},           {"==", "eq"},          {"!=", "ne"},
    {"&&", "and"},          {"||", "or"},           {"->", "to"},          {"++", "incr"},
    {"--", "decr"},         {"<<", "shl"},          {">>", "shr"},         {"[]", "box"},
    {"<>", "dia"},          {"<", "lt"},            {">", "gt"},           {"+", "plus"},
    {"-", "minus"},         {"*", "times"},         {"/", "div"},          {"%", "mod"},
    {"!", "not"},           {"=", "assign"},
}};

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }
}  // namespace

std::string gtest_name(std::string_view text)
{
    std::string name;
    // Adds nothing at the start or after an underscore, so neighbouring separators collapse into
    // one: "a  <  b" gives a_lt_b.
    const auto separate = [&name] {
        if (!name.empty() && name.back() != '_') name += '_';
    };
    for (std::size_t i = 0; i < text.size();) {
        if (word_char(text[i])) {
            name += text[i++];
            continue;
        }
        // A hyphen inside a word ("non-zero") is no minus.
        if (text[i] == '-' && i > 0 && i + 1 < text.size() && std::isalpha(static_cast<unsigned char>(text[i - 1])) &&
            std::isalpha(static_cast<unsigned char>(text[i + 1]))) {
            // Letters are needed on both sides: "non-zero" gives non_zero, while "x-1" falls
            // through to the table and gives x_minus_1.
            separate();
            ++i;
            continue;
        }
        bool spelt = false;
        // The first match wins, so the table's order decides how a run such as "-->" is read.
        for (const auto& [op, word] : operator_words) {
            if (text.substr(i, op.size()) == op) {
                separate();
                name += word;
                separate();
                i += op.size();
                spelt = true;
                break;
            }
        }
        if (!spelt) {
            separate();
            ++i;
        }
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    // The scan adds no leading underscore, but the text may bring its own: "_x" gives x, and "__"
    // has nothing left and gives "empty".
    const auto first = name.find_first_not_of('_');
    if (first == std::string::npos) return "empty";
    return name.substr(first);
}

std::string unique_row_name(std::string name, std::size_t index)
{
    // gtest names the rows of one instantiation in order, from index 0.
    static std::set<std::string> given;
    if (index == 0) given.clear();
    std::string unique = name;
    // Tries suffixes until one is free, even against names that already look numbered: x, x, x_2
    // become x, x_2, x_2_2.
    for (int n = 2; given.count(unique) != 0; ++n) unique = name + "_" + std::to_string(n);
    given.insert(unique);
    return unique;
}

std::string gtest_words(std::string_view text)
{
    std::string words(text);
    // Blanking comes first because the scan would spell the dashes of "--search" as decr_search.
    for (char& c : words)
        if (!word_char(c)) c = ' ';
    return gtest_name(words);
}

}  // namespace velmor::test
