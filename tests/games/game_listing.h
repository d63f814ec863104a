// tests/games/game_listing.h: a small script language for the whole-game tests, compiled into the
// byte-code listings the data-file tool assembles, and a builder of whole game descriptions.
//
// The games of tests/games/ are written as a game maker writes event code, not as hand-made
// listings: `GameText` collects the codes (in this language), the built-in variables they name and
// the object, room and asset lines of the description; `text()` compiles each code, declares every
// function the codes call and gives the description `datafile_build` reads. The compiler does what
// the authoring tool's compiler does (asset names become their indices, calls become call words);
// nothing of the player is done here.
//
// The language, statement by statement:
//   var a, b = e;          locals of the code
//   a = e;  a += e; a -= e; a *= e; a /= e; a++; a--;
//   if (c) S [else S]   while (c) S   for (init; c; step) S   repeat (n) S   { S... }
//   break; continue; return e; exit; throw e;
//   try { ... } catch (e) { ... }      with (target) S      with struct (e) S (over a struct value)
//   e;                     an expression statement (its value is dropped)
// Expressions: numbers (decimal, 0x hexadecimal), 'texts' or "texts" (\n \t \\ \' \" \uXXXX escapes),
// true, false (bools), null, undefined; names: a local, an asset name (its index), a standard
// object (JSON, Math, Date, ...: a property of the global object), `argumentN` (argument N),
// `outer_argumentN` (argument N of the function whose scope a function value made by fn captured),
// otherwise a variable of the instance (built-in or not). global.n, self.n, other.n, all.n,
// noone.n, OBJECT.n (an object's instance variable) and e::n (the instance whose id e gives).
// a[i] is element i of the value array in variable a (local, instance or global.a[i]); e.n and e.[k]
// (e[k] when e is not a plain name) read a property of an object value (a struct, an array
// object, a standard object), e.m(...)
// calls a method with e as its this-value. f(...) calls the built-in or script f (or the function
// value in the local f); fn s makes a function value of script s; new C(...); typeof e;
// e instanceof C; [a, b] and {k: v, 'k': v} make an array object and a plain object;
// @[a, b] makes a value array. Operators, loosest first: ?: || && | ^ & == != < <= > >=
// (=== and !== only differ from == and != in the ECMAScript mode) << >> + - * / % div, unary - ! ~ (in the game language's typed mode, or with ecmascript() in
// the ECMAScript mode).
#pragma once

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace game_listing {

/// What a code may name besides its own locals.
struct Names {
    std::map<std::string, double> constants;  ///< asset names and the game's own constants
    std::map<std::string, int> scripts;       ///< script name -> script index (for `fn`)
    std::set<std::string> functions;          ///< every name a call word names (filled in)
};

namespace detail {

struct Token {
    enum Kind { END, NAME, NUMBER, TEXT, PUNCT } kind = END;
    std::string text;
    double number = 0;
    int line = 0;
};

inline std::vector<Token> tokenize(const std::string& src)
{
    static const char* const PUNCTS[] = {"===", "!==", "<<=", ">>=", "==", "!=", "<=", ">=", "&&", "||", "+=", "-=", "*=",
                                         "/=",  "++",  "--", "::", "<<", ">>", "@["};
    std::vector<Token> out;
    int line = 1;
    size_t i = 0;
    while (i < src.size()) {
        const char c = src[i];
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
            while (i < src.size() && src[i] != '\n') ++i;
            continue;
        }
        Token t;
        t.line = line;
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t j = i;
            while (j < src.size() && (std::isalnum(static_cast<unsigned char>(src[j])) || src[j] == '_')) ++j;
            t.kind = Token::NAME;
            t.text = src.substr(i, j - i);
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < src.size() && std::isdigit(static_cast<unsigned char>(src[i + 1])))) {
            char* end = nullptr;
            if (c == '0' && i + 1 < src.size() && (src[i + 1] == 'x' || src[i + 1] == 'X'))
                t.number = double(std::strtoull(src.c_str() + i + 2, &end, 16));
            else
                t.number = std::strtod(src.c_str() + i, &end);
            t.kind = Token::NUMBER;
            t.text = src.substr(i, size_t(end - (src.c_str() + i)));
            i = size_t(end - src.c_str());
        } else if (c == '\'' || c == '"') {
            t.kind = Token::TEXT;
            size_t j = i + 1;
            for (; j < src.size() && src[j] != c; ++j) {
                if (src[j] != '\\') {
                    t.text += src[j];
                    continue;
                }
                ++j;
                if (j >= src.size()) break;
                switch (src[j]) {
                case 'n': t.text += '\n'; break;
                case 't': t.text += '\t'; break;
                case 'r': t.text += '\r'; break;
                case '0': t.text += '\0'; break;
                case 'u': {
                    // \uXXXX: the code point's UTF-8 bytes
                    const unsigned long cp = std::strtoul(src.substr(j + 1, 4).c_str(), nullptr, 16);
                    j += 4;
                    if (cp < 0x80) {
                        t.text += char(cp);
                    } else if (cp < 0x800) {
                        t.text += char(0xC0 | (cp >> 6));
                        t.text += char(0x80 | (cp & 0x3F));
                    } else {
                        t.text += char(0xE0 | (cp >> 12));
                        t.text += char(0x80 | ((cp >> 6) & 0x3F));
                        t.text += char(0x80 | (cp & 0x3F));
                    }
                    break;
                }
                default: t.text += src[j];
                }
            }
            if (j >= src.size()) throw std::invalid_argument("line " + std::to_string(line) + ": unclosed text");
            i = j + 1;
        } else {
            t.kind = Token::PUNCT;
            t.text = std::string(1, c);
            for (const char* p : PUNCTS) {
                const std::string s = p;
                if (src.compare(i, s.size(), s) == 0) {
                    t.text = s;
                    break;
                }
            }
            i += t.text.size();
        }
        out.push_back(t);
    }
    Token end;
    end.line = line;
    out.push_back(end);
    return out;
}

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

inline NodePtr node(Node::Kind k, int line, std::string text = {})
{
    auto n = std::make_shared<Node>();
    n->kind = k;
    n->line = line;
    n->text = std::move(text);
    return n;
}

class Parser {
public:
    explicit Parser(const std::string& src) : m_tokens(tokenize(src)) {}

    NodePtr program()
    {
        NodePtr block = node(Node::BLOCK, peek().line);
        while (peek().kind != Token::END) block->kids.push_back(statement());
        return block;
    }

private:
    std::vector<Token> m_tokens;
    size_t m_at = 0;

    const Token& peek(size_t ahead = 0) const { return m_tokens[std::min(m_at + ahead, m_tokens.size() - 1)]; }
    Token next() { return m_tokens[m_at < m_tokens.size() - 1 ? m_at++ : m_at]; }
    bool is(const char* punct, size_t ahead = 0) const
    {
        const Token& t = peek(ahead);
        return (t.kind == Token::PUNCT || t.kind == Token::NAME) && t.text == punct;
    }
    bool accept(const char* punct)
    {
        if (!is(punct)) return false;
        ++m_at;
        return true;
    }
    [[noreturn]] void fail(const std::string& what) const
    {
        throw std::invalid_argument("line " + std::to_string(peek().line) + ": " + what + " (at '" + peek().text +
                                    "')");
    }
    void expect(const char* punct)
    {
        if (!accept(punct)) fail(std::string("expected '") + punct + "'");
    }
    std::string name()
    {
        if (peek().kind != Token::NAME) fail("expected a name");
        return next().text;
    }

    NodePtr statement()
    {
        const int line = peek().line;
        if (accept("{")) {
            NodePtr b = node(Node::BLOCK, line);
            while (!accept("}")) {
                if (peek().kind == Token::END) fail("unclosed block");
                b->kids.push_back(statement());
            }
            return b;
        }
        if (accept(";")) return node(Node::BLOCK, line);
        if (accept("var")) {
            NodePtr b = declaration();
            expect(";");
            return b;
        }
        if (accept("if")) {
            NodePtr n = node(Node::IF, line);
            expect("(");
            n->kids.push_back(expression());
            expect(")");
            n->kids.push_back(statement());
            if (accept("else")) n->kids.push_back(statement());
            return n;
        }
        if (accept("while") || accept("repeat")) {
            const bool repeat = m_tokens[m_at - 1].text == "repeat";
            NodePtr n = node(repeat ? Node::REPEAT : Node::WHILE, line);
            expect("(");
            n->kids.push_back(expression());
            expect(")");
            n->kids.push_back(statement());
            return n;
        }
        if (accept("for")) {
            NodePtr n = node(Node::FOR, line);
            expect("(");
            n->kids.push_back(is(";") ? node(Node::BLOCK, line) : simple());
            expect(";");
            n->kids.push_back(is(";") ? node(Node::BOOL, line, "1") : expression());
            expect(";");
            n->kids.push_back(is(")") ? node(Node::BLOCK, line) : simple());
            expect(")");
            n->kids.push_back(statement());
            return n;
        }
        if (accept("break")) {
            expect(";");
            return node(Node::BREAK, line);
        }
        if (accept("continue")) {
            expect(";");
            return node(Node::CONTINUE, line);
        }
        if (accept("exit")) {
            expect(";");
            return node(Node::EXIT, line);
        }
        if (accept("return") || accept("throw")) {
            NodePtr n = node(m_tokens[m_at - 1].text == "return" ? Node::RETURN : Node::THROW, line);
            if (!is(";")) n->kids.push_back(expression());
            expect(";");
            return n;
        }
        if (accept("try")) {
            NodePtr n = node(Node::TRY, line);
            n->kids.push_back(statement());
            expect("catch");
            expect("(");
            n->text = name();
            expect(")");
            n->kids.push_back(statement());
            return n;
        }
        if (accept("with")) {
            NodePtr n = node(Node::WITH, line);
            // `with struct (e)`: e gives a struct (an object value), not an instance id.
            if (accept("struct")) n->text = "struct";
            expect("(");
            n->kids.push_back(expression());
            expect(")");
            n->kids.push_back(statement());
            return n;
        }
        NodePtr s = simple();
        expect(";");
        return s;
    }

    // var a [= e], b [= e], ... (after the word var).
    NodePtr declaration()
    {
        const int line = peek().line;
        NodePtr b = node(Node::BLOCK, line);
        do {
            NodePtr v = node(Node::VAR, line, name());
            b->kids.push_back(v);
            if (accept("=")) {
                NodePtr a = node(Node::ASSIGN, line, "=");
                NodePtr target = node(Node::NAME, line, v->text);
                a->kids = {target, expression()};
                b->kids.push_back(a);
            }
        } while (accept(","));
        return b;
    }

    // An assignment or an expression statement (or a declaration, in a for's start).
    NodePtr simple()
    {
        if (accept("var")) return declaration();
        const int line = peek().line;
        NodePtr target = expression();
        static const char* const OPS[] = {"=", "+=", "-=", "*=", "/=", "<<=", ">>="};
        for (const char* op : OPS)
            if (accept(op)) {
                NodePtr a = node(Node::ASSIGN, line, op);
                a->kids = {target, expression()};
                return a;
            }
        if (accept("++") || accept("--")) {
            NodePtr a = node(Node::ASSIGN, line, m_tokens[m_at - 1].text == "++" ? "+=" : "-=");
            NodePtr one = node(Node::NUMBER, line);
            one->number = 1;
            a->kids = {target, one};
            return a;
        }
        NodePtr e = node(Node::EXPRESSION, line);
        e->kids.push_back(target);
        return e;
    }

    NodePtr expression()
    {
        NodePtr c = binary(0);
        if (accept("?")) {
            NodePtr n = node(Node::CONDITIONAL, c->line);
            NodePtr a = expression();
            expect(":");
            n->kids = {c, a, expression()};
            return n;
        }
        return c;
    }

    // Binary operators by level, loosest first.
    NodePtr binary(int level)
    {
        static const std::vector<std::vector<std::string>> LEVELS = {
            {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!=", "===", "!=="}, {"<", "<=", ">", ">=", "instanceof"},
            {"<<", ">>"}, {"+", "-"}, {"*", "/", "%", "div"}};
        if (level == int(LEVELS.size())) return unary();
        NodePtr left = binary(level + 1);
        for (;;) {
            std::string op;
            for (const std::string& o : LEVELS[size_t(level)])
                if (is(o.c_str())) op = o;
            if (op.empty()) return left;
            ++m_at;
            NodePtr right = binary(level + 1);
            NodePtr n = node(op == "&&"           ? Node::AND
                             : op == "||"         ? Node::OR
                             : op == "instanceof" ? Node::INSTANCEOF
                                                  : Node::BINARY,
                             left->line, op);
            n->kids = {left, right};
            left = n;
        }
    }

    NodePtr unary()
    {
        const int line = peek().line;
        if (accept("-") || accept("!") || accept("~")) {
            NodePtr n = node(Node::UNARY, line, m_tokens[m_at - 1].text);
            n->kids.push_back(unary());
            return n;
        }
        if (accept("typeof")) {
            NodePtr n = node(Node::TYPEOF, line);
            n->kids.push_back(unary());
            return n;
        }
        return postfix(primary());
    }

    std::vector<NodePtr> arguments(const char* close)
    {
        std::vector<NodePtr> out;
        if (accept(close)) return out;
        do out.push_back(expression());
        while (accept(","));
        expect(close);
        return out;
    }

    NodePtr primary()
    {
        const Token t = next();
        const int line = t.line;
        if (t.kind == Token::NUMBER) {
            NodePtr n = node(Node::NUMBER, line);
            n->number = t.number;
            return n;
        }
        if (t.kind == Token::TEXT) return node(Node::TEXT, line, t.text);
        if (t.kind == Token::PUNCT && t.text == "(") {
            NodePtr e = expression();
            expect(")");
            return e;
        }
        if (t.kind == Token::PUNCT && (t.text == "[" || t.text == "@[")) {
            NodePtr n = node(t.text == "[" ? Node::ARRAY : Node::VALUE_ARRAY, line);
            n->kids = arguments("]");
            return n;
        }
        if (t.kind == Token::PUNCT && t.text == "{") {
            NodePtr n = node(Node::OBJECT, line);
            if (!accept("}")) {
                do {
                    const Token k = next();
                    if (k.kind != Token::NAME && k.kind != Token::TEXT) fail("expected a property name");
                    n->keys.push_back(k.text);
                    expect(":");
                    n->kids.push_back(expression());
                } while (accept(","));
                expect("}");
            }
            return n;
        }
        if (t.kind != Token::NAME) {
            --m_at;
            fail("expected an expression");
        }
        if (t.text == "true" || t.text == "false") return node(Node::BOOL, line, t.text == "true" ? "1" : "0");
        if (t.text == "null") return node(Node::NULL_VALUE, line);
        if (t.text == "undefined") return node(Node::UNDEFINED, line);
        if (t.text == "fn") return node(Node::FUNCTION, line, name());
        if (t.text == "new") {
            NodePtr n = node(Node::NEW, line);
            NodePtr ctor = node(Node::NAME, line, name());
            while (accept(".")) {  // new a.b(...)
                NodePtr m = node(Node::MEMBER, line, name());
                m->kids.push_back(ctor);
                ctor = m;
            }
            n->kids.push_back(ctor);
            if (accept("(")) {
                std::vector<NodePtr> args = arguments(")");
                n->kids.insert(n->kids.end(), args.begin(), args.end());
            }
            return n;
        }
        if (accept("(")) {
            NodePtr n = node(Node::CALL, line, t.text);
            n->kids = arguments(")");
            return n;
        }
        static const std::set<std::string> SPECIFIERS = {"global", "self", "other", "all", "noone"};
        if (SPECIFIERS.count(t.text) && is(".") && peek(1).kind == Token::NAME) {
            ++m_at;
            NodePtr n = node(Node::SCOPED, line, name());
            n->keys.push_back(t.text);
            return n;
        }
        return node(Node::NAME, line, t.text);
    }

    NodePtr postfix(NodePtr e)
    {
        for (;;) {
            const int line = peek().line;
            if (is(".") && is("[", 1)) {
                m_at += 2;
                NodePtr n = node(Node::KEY, line);
                n->kids = {e, expression()};
                expect("]");
                e = n;
            } else if (accept(".")) {
                const std::string member = name();
                if (accept("(")) {
                    NodePtr n = node(Node::METHOD, line, member);
                    n->kids.push_back(e);
                    std::vector<NodePtr> args = arguments(")");
                    n->kids.insert(n->kids.end(), args.begin(), args.end());
                    e = n;
                } else {
                    // NAME.member where NAME is an object's name is settled when the code is
                    // generated (it needs the asset names).
                    NodePtr n = node(Node::MEMBER, line, member);
                    n->kids.push_back(e);
                    e = n;
                }
            } else if (accept("::")) {
                NodePtr n = node(Node::INSTANCE, line, name());
                n->kids.push_back(e);
                e = n;
            } else if (is("[")) {
                // name[i] is an element of a value array; value[k] after anything else
                // (a property, a call) reads a property as e.[k] does.
                ++m_at;
                NodePtr n = node(e->kind == Node::NAME || e->kind == Node::SCOPED ? Node::INDEX : Node::KEY, line);
                n->kids = {e, expression()};
                expect("]");
                e = n;
            } else if (is("(") && e->kind != Node::CALL) {
                ++m_at;
                NodePtr n = node(Node::CALL_VALUE, line);
                n->kids.push_back(e);
                std::vector<NodePtr> args = arguments(")");
                n->kids.insert(n->kids.end(), args.begin(), args.end());
                e = n;
            } else {
                return e;
            }
        }
    }
};

inline std::string quote(const std::string& text)
{
    std::string s = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': s += "\\\""; break;
        case '\\': s += "\\\\"; break;
        case '\n': s += "\\n"; break;
        case '\t': s += "\\t"; break;
        case '\r': s += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char b[8];
                std::snprintf(b, sizeof b, "\\x%02X", c);
                s += b;
            } else {
                s += static_cast<char>(c);
            }
        }
    }
    return s + "\"";
}

inline std::string number_text(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

class Generator {
public:
    Generator(Names& names, std::string prefix, int mode)
        : m_names(names), m_prefix(std::move(prefix)), m_mode(mode == 0 ? "" : " mode=" + std::to_string(mode))
    {
    }

    std::string code(const NodePtr& program, bool script)
    {
        collect_locals(program);
        statement(program);
        // Event code simply ends; a script without a return answers undefined.
        if (script) {
            value(node(Node::UNDEFINED, 0));
            emit("ret.v");
        } else {
            emit("exit.i");
        }
        std::string head;
        if (!m_locals.empty()) {
            head = ".local";
            for (const std::string& l : m_local_order) head += " " + l;
            head += "\n";
        }
        return head + m_out;
    }

private:
    Names& m_names;
    std::string m_prefix;
    std::string m_mode;  ///< the operator mode word of arithmetic, compare and conversion ("" for 0)
    std::string m_out;
    std::set<std::string> m_locals;
    std::vector<std::string> m_local_order;
    int m_labels = 0;
    std::vector<std::pair<std::string, std::string>> m_loops;  // break label, continue label

    static const std::set<std::string>& standard_objects()
    {
        static const std::set<std::string> s = {"JSON",      "Math",       "Date",       "RegExp",        "Array",
                                                "Object",    "String",     "Number",     "Boolean",       "Function",
                                                "Error",     "TypeError",  "RangeError", "SyntaxError",   "EvalError",
                                                "URIError",  "ReferenceError", "NaN",    "Infinity",      "parseInt",
                                                "parseFloat", "isNaN",     "isFinite"};
        return s;
    }

    [[noreturn]] void fail(const NodePtr& n, const std::string& what) const
    {
        throw std::invalid_argument("line " + std::to_string(n->line) + ": " + what);
    }
    void emit(const std::string& line) { m_out += "    " + line + "\n"; }
    std::string label() { return m_prefix + "_L" + std::to_string(m_labels++); }
    void place(const std::string& l) { m_out += l + ":\n"; }
    void add_local(const std::string& name)
    {
        if (m_locals.insert(name).second) m_local_order.push_back(name);
    }

    void collect_locals(const NodePtr& n)
    {
        if (n->kind == Node::VAR) add_local(n->text);
        if (n->kind == Node::TRY) add_local(n->text);
        for (const NodePtr& k : n->kids) collect_locals(k);
    }

    bool is_local(const std::string& name) const { return m_locals.count(name) != 0; }
    bool is_constant(const std::string& name) const { return m_names.constants.count(name) != 0; }
    static bool is_argument(const std::string& name)
    {
        return name.size() > 8 && name.compare(0, 8, "argument") == 0 &&
               name.find_first_not_of("0123456789", 8) == std::string::npos;
    }

    // outer_argumentN: argument N of the function whose scope the running function value captured.
    static bool is_outer_argument(const std::string& name)
    {
        return name.size() > 14 && name.compare(0, 14, "outer_argument") == 0 &&
               name.find_first_not_of("0123456789", 14) == std::string::npos;
    }

    // The variable reference of a plain name, a scoped name or an object's variable.
    std::string reference(const NodePtr& n)
    {
        if (n->kind == Node::NAME) {
            if (is_local(n->text)) return "local." + n->text;
            if (is_argument(n->text)) return "arg." + n->text.substr(8);
            if (is_outer_argument(n->text)) return "arg.1:" + n->text.substr(14);
            return "self." + n->text;
        }
        if (n->kind == Node::SCOPED) return n->keys[0] + "." + n->text;
        // OBJECT.name: the object's index is the specifier.
        return number_text(m_names.constants.at(n->kids[0]->text)) + "." + n->text;
    }

    // OBJECT.member reads an object's instance variable rather than a property of a value.
    bool object_scoped(const NodePtr& n) const
    {
        return n->kind == Node::MEMBER && n->kids[0]->kind == Node::NAME && !is_local(n->kids[0]->text) &&
               is_constant(n->kids[0]->text);
    }

    void call(const std::string& name, size_t argc)
    {
        m_names.functions.insert(name);
        emit("call.i " + name + " " + std::to_string(argc));
    }

    void arguments_reversed(const std::vector<NodePtr>& kids, size_t first)
    {
        for (size_t i = kids.size(); i > first; --i) value(kids[i - 1]);
    }

    // Leaves a bool item.
    void condition(const NodePtr& n)
    {
        // The typed comparison kinds, and the ECMAScript ones (7 to 15) in that mode.
        static const std::map<std::string, std::pair<std::string, int>> COMPARE = {
            {"==", {"eq", 12}},  {"!=", {"ne", 13}}, {"===", {"eq", 14}}, {"!==", {"ne", 15}},
            {"<", {"lt", 7}},    {"<=", {"le", 9}},  {">", {"gt", 8}},    {">=", {"ge", 10}}};
        if (n->kind == Node::BINARY && COMPARE.count(n->text)) {
            value(n->kids[0]);
            value(n->kids[1]);
            const auto& kind = COMPARE.at(n->text);
            emit("cmp.v.v " + (m_mode.empty() ? kind.first : std::to_string(kind.second)));
        } else if (n->kind == Node::UNARY && n->text == "!") {
            condition(n->kids[0]);
            emit("not.b.b");
        } else if (n->kind == Node::AND || n->kind == Node::OR) {
            const std::string short_cut = label(), end = label();
            condition(n->kids[0]);
            emit(n->kind == Node::AND ? "bf " + short_cut : "bt " + short_cut);
            condition(n->kids[1]);
            emit("b " + end);
            place(short_cut);
            emit(n->kind == Node::AND ? "push.b 0" : "push.b 1");
            place(end);
        } else if (n->kind == Node::BOOL) {
            emit("push.b " + n->text);
        } else {
            value(n);
            emit("conv.v.b" + m_mode);
        }
    }

    // Leaves a value item.
    void value(const NodePtr& n)
    {
        switch (n->kind) {
        case Node::NUMBER:
            emit("push.d " + number_text(n->number));
            emit("conv.d.v");
            return;
        case Node::TEXT:
            emit("push.s " + quote(n->text));
            emit("conv.s.v");
            return;
        case Node::BOOL:
            emit("push.b " + n->text);
            emit("conv.b.v");
            return;
        case Node::NULL_VALUE: call("null", 0); return;
        case Node::UNDEFINED:
            call("global_object", 0);
            emit("push.v member.undefined");
            return;
        case Node::NAME:
            if (!is_local(n->text) && is_constant(n->text)) {
                emit("push.d " + number_text(m_names.constants.at(n->text)));
                emit("conv.d.v");
            } else if (!is_local(n->text) && standard_objects().count(n->text)) {
                call("global_object", 0);
                emit("push.v member." + n->text);
            } else {
                emit("push.v " + reference(n));
            }
            return;
        case Node::SCOPED: emit("push.v " + reference(n)); return;
        case Node::INSTANCE:
            value(n->kids[0]);
            emit("conv.v.i");
            emit("push.v stack." + n->text);
            return;
        case Node::MEMBER:
            if (object_scoped(n)) {
                emit("push.v " + reference(n));
                return;
            }
            value(n->kids[0]);
            emit("push.v member." + n->text);
            return;
        case Node::KEY:
            value(n->kids[1]);
            value(n->kids[0]);
            emit("push.v memberkey.key");
            return;
        case Node::INDEX:
            value(n->kids[1]);
            emit("conv.v.i");
            emit("push.v " + reference(n->kids[0]) + "[]");
            return;
        case Node::CALL:
            if (is_local(n->text) || standard_objects().count(n->text)) {
                NodePtr c = node(Node::CALL_VALUE, n->line);
                c->kids.push_back(node(Node::NAME, n->line, n->text));
                c->kids.insert(c->kids.end(), n->kids.begin(), n->kids.end());
                value(c);
                return;
            }
            arguments_reversed(n->kids, 0);
            call(n->text, n->kids.size());
            return;
        case Node::METHOD:
            arguments_reversed(n->kids, 1);
            value(n->kids[0]);
            emit("dup.v 0");
            emit("push.v member." + n->text);
            emit("call.v " + std::to_string(n->kids.size() - 1));
            return;
        case Node::CALL_VALUE:
            arguments_reversed(n->kids, 1);
            call("self_object", 0);
            value(n->kids[0]);
            emit("call.v " + std::to_string(n->kids.size() - 1));
            return;
        case Node::UNARY:
            if (n->text == "!") {
                condition(n);
                emit("conv.b.v");
            } else {
                value(n->kids[0]);
                emit((n->text == "-" ? "neg.v.v" : "not.v.v") + m_mode);
            }
            return;
        case Node::BINARY: {
            static const std::map<std::string, std::string> OPS = {
                {"+", "add"}, {"-", "sub"}, {"*", "mul"}, {"/", "div"}, {"%", "mod"}, {"div", "idiv"},
                {"&", "and"}, {"|", "or"},  {"^", "xor"}, {"<<", "shl"}, {">>", "shr"}};
            if (!OPS.count(n->text)) {
                condition(n);
                emit("conv.b.v");
                return;
            }
            value(n->kids[0]);
            value(n->kids[1]);
            emit(OPS.at(n->text) + ".v.v" + (n->text == "div" ? "" : m_mode));
            return;
        }
        case Node::AND:
        case Node::OR:
            condition(n);
            emit("conv.b.v");
            return;
        case Node::CONDITIONAL: {
            const std::string other = label(), end = label();
            condition(n->kids[0]);
            emit("bf " + other);
            value(n->kids[1]);
            emit("b " + end);
            place(other);
            value(n->kids[2]);
            place(end);
            return;
        }
        case Node::ARRAY:
        case Node::VALUE_ARRAY:
            arguments_reversed(n->kids, 0);
            call(n->kind == Node::ARRAY ? "array_literal" : "value_array_literal", n->kids.size());
            return;
        case Node::OBJECT:
            for (size_t i = n->kids.size(); i > 0; --i) {
                value(n->kids[i - 1]);
                emit("push.s " + quote(n->keys[i - 1]));
                emit("conv.s.v");
            }
            call("object_literal", n->kids.size() * 2);
            return;
        case Node::NEW:
            arguments_reversed(n->kids, 1);
            value(n->kids[0]);
            call("new", n->kids.size());
            return;
        case Node::FUNCTION: {
            auto it = m_names.scripts.find(n->text);
            if (it == m_names.scripts.end()) fail(n, "fn names no script: " + n->text);
            emit("push.i " + std::to_string(100000 + it->second));
            emit("conv.i.v");
            call("function_make", 1);
            return;
        }
        case Node::TYPEOF:
            value(n->kids[0]);
            call("typeof", 1);
            return;
        case Node::INSTANCEOF:
            value(n->kids[0]);
            value(n->kids[1]);
            call("instance_of", 2);
            return;
        default: fail(n, "not an expression");
        }
    }

    void store(const NodePtr& target)
    {
        switch (target->kind) {
        case Node::NAME:
            if (!is_local(target->text) && (is_constant(target->text) || standard_objects().count(target->text)))
                fail(target, "cannot assign to " + target->text);
            emit("pop.v.v " + reference(target));
            return;
        case Node::SCOPED: emit("pop.v.v " + reference(target)); return;
        case Node::INSTANCE:
            value(target->kids[0]);
            emit("conv.v.i");
            emit("pop.v.v stack." + target->text);
            return;
        case Node::MEMBER:
            if (object_scoped(target)) {
                emit("pop.v.v " + reference(target));
                return;
            }
            value(target->kids[0]);
            emit("pop.v.v member." + target->text);
            return;
        case Node::KEY:
            value(target->kids[1]);
            value(target->kids[0]);
            emit("pop.v.v memberkey.key");
            return;
        case Node::INDEX:
            value(target->kids[1]);
            emit("conv.v.i");
            emit("pop.v.v " + reference(target->kids[0]) + "[]");
            return;
        default: fail(target, "not something to assign to");
        }
    }

    void statement(const NodePtr& n)
    {
        switch (n->kind) {
        case Node::BLOCK:
            for (const NodePtr& k : n->kids) statement(k);
            return;
        case Node::VAR: return;
        case Node::ASSIGN: {
            if (n->text == "=") {
                value(n->kids[1]);
            } else {
                NodePtr b = node(Node::BINARY, n->line, n->text.substr(0, n->text.size() - 1));
                b->kids = {n->kids[0], n->kids[1]};
                value(b);
            }
            store(n->kids[0]);
            return;
        }
        case Node::EXPRESSION:
            value(n->kids[0]);
            emit("discard.v");
            return;
        case Node::IF: {
            const std::string other = label(), end = label();
            condition(n->kids[0]);
            emit("bf " + other);
            statement(n->kids[1]);
            if (n->kids.size() > 2) emit("b " + end);
            place(other);
            if (n->kids.size() > 2) {
                statement(n->kids[2]);
                place(end);
            }
            return;
        }
        case Node::WHILE: {
            const std::string top = label(), end = label();
            place(top);
            condition(n->kids[0]);
            emit("bf " + end);
            m_loops.emplace_back(end, top);
            statement(n->kids[1]);
            m_loops.pop_back();
            emit("b " + top);
            place(end);
            return;
        }
        case Node::FOR: {
            const std::string top = label(), step = label(), end = label();
            statement(n->kids[0]);
            place(top);
            condition(n->kids[1]);
            emit("bf " + end);
            m_loops.emplace_back(end, step);
            statement(n->kids[3]);
            m_loops.pop_back();
            place(step);
            statement(n->kids[2]);
            emit("b " + top);
            place(end);
            return;
        }
        case Node::REPEAT: {
            const std::string counter = "repeat_" + std::to_string(m_labels);
            add_local(counter);
            const std::string top = label(), step = label(), end = label();
            value(n->kids[0]);
            emit("pop.v.v local." + counter);
            place(top);
            emit("push.v local." + counter);
            emit("push.d 0");
            emit("conv.d.v");
            emit(m_mode.empty() ? "cmp.v.v gt" : "cmp.v.v 8");
            emit("bf " + end);
            m_loops.emplace_back(end, step);
            statement(n->kids[1]);
            m_loops.pop_back();
            place(step);
            emit("push.v local." + counter);
            emit("push.d 1");
            emit("conv.d.v");
            emit("sub.v.v" + m_mode);
            emit("pop.v.v local." + counter);
            emit("b " + top);
            place(end);
            return;
        }
        case Node::BREAK:
        case Node::CONTINUE:
            if (m_loops.empty()) fail(n, "break or continue outside a loop");
            emit("b " + (n->kind == Node::BREAK ? m_loops.back().first : m_loops.back().second));
            return;
        case Node::RETURN:
            if (n->kids.empty())
                value(node(Node::UNDEFINED, n->line));
            else
                value(n->kids[0]);
            emit("ret.v");
            return;
        case Node::EXIT: emit("exit.i"); return;
        case Node::THROW:
            value(n->kids[0]);
            call("exception_throw", 1);
            emit("discard.v");
            return;
        case Node::TRY: {
            const std::string handler = label(), end = label();
            emit("push.i -1");
            emit("conv.i.v");
            emit("push.i =" + handler);
            emit("conv.i.v");
            call("try_handler_push", 2);
            emit("discard.v");
            statement(n->kids[0]);
            call("try_handler_pop", 0);
            emit("discard.v");
            emit("b " + end);
            place(handler);
            emit("pop.v.v local." + n->text);
            call("try_handler_pop", 0);
            emit("discard.v");
            statement(n->kids[1]);
            place(end);
            return;
        }
        case Node::WITH: {
            const std::string body = label(), end = label();
            value(n->kids[0]);
            if (n->text == "struct") {
                emit("pushenv.v " + end);
            } else {
                emit("conv.v.i");
                emit("pushenv " + end);
            }
            place(body);
            statement(n->kids[1]);
            place(end);
            emit("popenv " + body);
            return;
        }
        default: fail(n, "not a statement");
        }
    }
};

}  // namespace detail

/// The listing of one code (".code NAME", its locals and instructions). A script code
/// (`args` >= 0) ends by answering undefined; an event code ends with exit. `mode` is the operator
/// mode of its arithmetic, comparisons and conversions: 0 the game language's typed semantics, 1
/// the ECMAScript semantics.
inline std::string compile(const std::string& name, const std::string& source, Names& names, int args = -1,
                           int mode = 0)
{
    detail::Parser parser(source);
    detail::Generator gen(names, name, mode);
    std::string body;
    try {
        body = gen.code(parser.program(), args >= 0);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument("code " + name + ": " + e.what());
    }
    std::string head = ".code " + name + "\n";
    if (args > 0) head += ".args " + std::to_string(args) + "\n";
    return head + body;
}

/// A whole game description built from codes in the language above and description lines.
class GameText {
public:
    /// `header`: the header line's keys after "header" (name=... width=... systems=...).
    explicit GameText(std::string header) : m_header(std::move(header)) {}

    /// Built-in variables the codes name (space-separated: "x y speed").
    GameText& builtins(const std::string& names)
    {
        m_builtins += " " + names;
        return *this;
    }
    /// An event or room code.
    GameText& code(const std::string& name, const std::string& source)
    {
        m_codes.push_back({name, source, -1});
        return *this;
    }
    /// A script: its code and the description's script line; `args` is its argument count.
    GameText& script(const std::string& name, int args, const std::string& source)
    {
        m_codes.push_back({name, source, args});
        m_scripts.push_back(name);
        return *this;
    }
    /// A script whose calls as a function value build an arguments object (code flag 1), so that the
    /// function values it makes reach its arguments (outer_argumentN).
    GameText& script_with_arguments(const std::string& name, int args, const std::string& source)
    {
        script(name, args, source);
        m_codes.back().flags = 1;
        return *this;
    }
    /// Compiles every code with the ECMAScript operator semantics (mode 1) instead of the typed ones.
    GameText& ecmascript()
    {
        m_mode = 1;
        return *this;
    }
    /// A named constant the codes may use as a number.
    GameText& constant(const std::string& name, double value)
    {
        m_names.constants[name] = value;
        return *this;
    }
    /// Description lines: objects, events, rooms, instances, ... (and any other statement).
    GameText& lines(const std::string& text)
    {
        m_lines += text;
        if (!text.empty() && text.back() != '\n') m_lines += "\n";
        return *this;
    }

    /// The description. Asset names (objects, rooms, timelines, paths, sprites, scripts) become
    /// constants holding their indices, in the order their lines stand.
    std::string text()
    {
        Names names = m_names;
        std::map<std::string, int> counts;
        std::istringstream in(m_lines);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string kind, name;
            words >> kind >> name;
            if (kind == "object" || kind == "room" || kind == "timeline" || kind == "path" || kind == "sprite")
                if (!names.constants.count(name)) names.constants[name] = counts[kind]++;
        }
        for (size_t i = 0; i < m_scripts.size(); ++i) {
            names.scripts[m_scripts[i]] = int(i);
            names.constants.erase(m_scripts[i]);
        }
        std::string listing;
        for (const Code& c : m_codes) {
            std::string code = compile(c.name, c.source, names, c.args, m_mode);
            if (c.flags) code.insert(code.find('\n') + 1, ".flags " + std::to_string(c.flags) + "\n");
            listing += code;
        }
        std::string out = "header " + m_header + "\n";
        if (!m_builtins.empty()) out += "builtin" + m_builtins + "\n";
        for (const std::string& f : names.functions) out += "function " + f + "\n";
        for (const std::string& s : m_scripts)
            if (!names.functions.count(s)) out += "function " + s + "\n";
        out += "asm\n" + listing + "end\n";
        for (const std::string& s : m_scripts) out += "script " + s + " " + s + "\n";
        return out + m_lines;
    }

private:
    struct Code {
        std::string name, source;
        int args;
        uint32_t flags = 0;
    };
    std::string m_header;
    std::string m_builtins;
    std::vector<Code> m_codes;
    std::vector<std::string> m_scripts;
    std::string m_lines;
    Names m_names;
    int m_mode = 0;
};

}  // namespace game_listing
