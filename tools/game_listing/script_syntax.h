// tools/game_listing/script_syntax.h: the tokens and syntax tree of the small script language the
// whole-game tests write their event code in, and the parser that builds the tree from script text.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace game_listing::detail {

struct Token {
    enum Kind { END, NAME, NUMBER, TEXT, PUNCT } kind = END;
    std::string text;
    double number = 0;
    int line = 0;
};

/// The tokens of `src`, ending with an END token; throws std::invalid_argument on an unclosed text.
std::vector<Token> tokenize(const std::string& src);

struct Node;
using NodePtr = std::shared_ptr<Node>;

struct Node {
    enum Kind {
        NUMBER, TEXT, BOOL, NULL_VALUE, UNDEFINED, NAME, SCOPED, INSTANCE, MEMBER, KEY, INDEX, CALL, METHOD,
        CALL_VALUE, UNARY, BINARY, AND, OR, CONDITIONAL, ARRAY, VALUE_ARRAY, OBJECT, NEW, FUNCTION, TYPEOF,
        INSTANCEOF,
        // statements
        BLOCK, VAR, ASSIGN, EXPRESSION, IF, WHILE, FOR, REPEAT, BREAK, CONTINUE, RETURN, EXIT, THROW, TRY, WITH
    } kind;
    std::string text;             ///< name, operator, text, specifier
    double number = 0;
    std::vector<NodePtr> kids;    ///< operands, arguments, statements
    std::vector<std::string> keys;  ///< object literal keys
    int line = 0;
};

NodePtr node(Node::Kind k, int line, std::string text = {});

/// The syntax tree of a whole code (a BLOCK of its statements). Throws std::invalid_argument,
/// naming the line, for text that is not the language, or that nests deeper than the compiler's
/// recursion can safely follow.
NodePtr parse(const std::string& src);

}  // namespace game_listing::detail
