// tools/game_listing/script_syntax.cpp: the script language's tokenizer and recursive-descent
// parser.
#include "tools/game_listing/script_syntax.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <stdexcept>

namespace game_listing::detail {

// Turns script text into a syntax tree in two passes. tokenize cuts the whole source into tokens
// that carry their line numbers, and the Parser then walks that list by recursive descent, one
// routine per level of the grammar, each calling the next tighter one. The parsing routines share
// the position in the token list and a nesting count. Each starts on the first token of its
// construct and leaves the position just after it, so their calls must follow the order of the
// text. Any text that does not fit ends the parse with std::invalid_argument naming a line.
std::vector<Token> tokenize(const std::string& src)
{
    // Tried in order and the first match wins, so a longer operator must stand before its own
    // prefixes: with "<<" ahead of "<<=", the text "a <<= 1" would split into "<<" and "=".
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
                // A backslash as the last character leaves no escape to read; leaving the loop
                // here reaches the unclosed-text error below.
                if (j >= src.size()) break;
                switch (src[j]) {
                case 'n': t.text += '\n'; break;
                case 't': t.text += '\t'; break;
                case 'r': t.text += '\r'; break;
                case '0': t.text += '\0'; break;
                case 'u': {
                    // \uXXXX: the code point's UTF-8 bytes
                    const unsigned long cp = std::strtoul(src.substr(j + 1, 4).c_str(), nullptr, 16);
                    // Leaves j on the last of the four digits, and the loop's own ++j then steps
                    // past it. If the source ends inside the escape, j lands beyond the end and
                    // the text is reported as unclosed.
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
                // Covers the escaped backslash and quotes; any other letter stands for itself,
                // without its backslash.
                default: t.text += src[j];
                }
            }
            if (j >= src.size()) throw std::invalid_argument("line " + std::to_string(line) + ": unclosed text");
            i = j + 1;
        } else {
            t.kind = Token::PUNCT;
            // Falls back to the single character when no longer operator matches. Unknown
            // characters become tokens too, and it is left to the parser to refuse them.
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
    // The END token carries the last line, so an error at the end of the text still names a line.
    // The parser's peek and next rely on the list never being empty.
    Token end;
    end.line = line;
    out.push_back(end);
    return out;
}

NodePtr node(Node::Kind k, int line, std::string text)
{
    auto n = std::make_shared<Node>();
    n->kind = k;
    n->line = line;
    n->text = std::move(text);
    return n;
}

namespace {

// A parser serves one source text. The constructor tokenizes all of it, so an unclosed text is
// reported before any statement is parsed. Apart from one step back to place an error message, the
// position only moves forward.
class Parser {
public:
    explicit Parser(const std::string& src) : m_tokens(tokenize(src)) {}

    // Each call of statement either consumes at least one token or throws, so the loop reaches
    // END.
    NodePtr program()
    {
        NodePtr block = node(Node::BLOCK, peek().line);
        while (peek().kind != Token::END) block->kids.push_back(statement());
        return block;
    }

private:
    std::vector<Token> m_tokens;
    // Index of the next unread token. It never passes the END token, because END has neither of
    // the two kinds that `is` matches and next() stays put on it.
    size_t m_at = 0;
    // How deeply the tree being built nests: the compiler walks it recursively, so text that
    // nests deeper than MAX_DEPTH (brackets, unary operators, long operator chains) is refused.
    static constexpr int MAX_DEPTH = 256;
    int m_depth = 0;

    // Gives the nesting depth back when a parsing routine returns.
    struct DepthScope {
        int& depth;
        // The depth at entry is restored, not merely lowered by one, because the loops in binary
        // and postfix may call deeper() many times before they return.
        int saved;
        ~DepthScope() { depth = saved; }
    };
    // Counts one level and must be called while a DepthScope is alive, or the level is never given
    // back. A bracket costs two levels, one in expression and one in unary: a statement holding a
    // bare name uses 3, so 126 nested brackets reach 255 and pass, while 127 would need 257 and
    // are refused.
    void deeper()
    {
        if (++m_depth > MAX_DEPTH) fail("nested too deeply");
    }

    // Looking past the end gives the END token again, so callers can look ahead without checking
    // bounds.
    const Token& peek(size_t ahead = 0) const { return m_tokens[std::min(m_at + ahead, m_tokens.size() - 1)]; }
    Token next() { return m_tokens[m_at < m_tokens.size() - 1 ? m_at++ : m_at]; }
    // Matches operators and keywords alike, since keywords are plain NAME tokens. TEXT tokens are
    // left out, so a quoted 'if' or ';' is never taken for syntax.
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
    // Reports the line and text of the next unread token, so a routine that has already consumed
    // the offending token must step back first if the message is to point at it.
    [[noreturn]] void fail(const std::string& what) const
    {
        throw std::invalid_argument("line " + std::to_string(peek().line) + ": " + what + " (at '" + peek().text +
                                    "')");
    }
    void expect(const char* punct)
    {
        if (!accept(punct)) fail(std::string("expected '") + punct + "'");
    }
    // Keywords pass as names here, because the tokenizer gives them no kind of their own: after a
    // dot, e.with is an ordinary member.
    std::string name()
    {
        if (peek().kind != Token::NAME) fail("expected a name");
        return next().text;
    }

    // Tests the leading word against each keyword and treats what is left as an assignment or
    // expression. A "{" at this point opens a block, so a statement cannot begin with an object
    // literal unless it is in brackets.
    NodePtr statement()
    {
        DepthScope scope{m_depth, m_depth};
        deeper();
        const int line = peek().line;
        if (accept("{")) {
            NodePtr b = node(Node::BLOCK, line);
            while (!accept("}")) {
                if (peek().kind == Token::END) fail("unclosed block");
                b->kids.push_back(statement());
            }
            return b;
        }
        // An empty statement becomes an empty BLOCK, so callers always get a node to store as a
        // body.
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
            // The innermost open `if` sees the `else` first: in `if (a) if (b) x; else y;` the
            // else belongs to `if (b)`. A third kid exists only when there is an else.
            if (accept("else")) n->kids.push_back(statement());
            return n;
        }
        if (accept("while") || accept("repeat")) {
            // accept has already moved on, so the word that matched is the token just behind the
            // position.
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
            // A FOR node always has four kids in the order start, condition, step, body. Omitted
            // parts are filled in: an empty BLOCK for start and step, and true for the condition,
            // so for (;;) runs until something leaves it.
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
            // Without a value the node has no kids, which is how a bare return or throw is told
            // from one with an expression.
            if (!is(";")) n->kids.push_back(expression());
            expect(";");
            return n;
        }
        if (accept("try")) {
            // The node's text is the name of the caught value; kids[0] is the guarded statement
            // and kids[1] the handler.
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
            // Each name gives a VAR, followed by an ASSIGN if it has a start value: `var a, b = 2`
            // becomes VAR a, VAR b, ASSIGN b = 2. The closing semicolon is left to the caller,
            // because a for header uses this routine too.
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
        // The left side is read as an ordinary expression, and only the token after it tells an
        // assignment from an expression statement. No level of expression takes "=", so reading
        // stops in front of it.
        NodePtr target = expression();
        static const char* const OPS[] = {"=", "+=", "-=", "*=", "/=", "<<=", ">>="};
        for (const char* op : OPS)
            if (accept(op)) {
                NodePtr a = node(Node::ASSIGN, line, op);
                // The right side is an expression, not another assignment, so a = b = c stops at
                // the second "=" with an error.
                a->kids = {target, expression()};
                return a;
            }
        if (accept("++") || accept("--")) {
            // a++ is rewritten as a += 1, so later stages need no separate case for it. It exists
            // only as a statement: `b = a++;` fails at the "++".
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
        DepthScope scope{m_depth, m_depth};
        deeper();
        // The condition is read one level tighter than ?:, and both branches are full expressions,
        // so the operator groups to the right: a ? b : c ? d : e means a ? b : (c ? d : e).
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
        // The index is the binding strength: `||` is 0 and `*` is 9, and one past the end goes to
        // unary. div and instanceof are NAME tokens, which `is` matches just like the punctuation.
        // Moving an entry to another row changes how scripts group.
        static const std::vector<std::vector<std::string>> LEVELS = {
            {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!=", "===", "!=="}, {"<", "<=", ">", ">=", "instanceof"},
            {"<<", ">>"}, {"+", "-"}, {"*", "/", "%", "div"}};
        if (level == int(LEVELS.size())) return unary();
        DepthScope scope{m_depth, m_depth};
        // Operands come from the next tighter level: in 1 + 2 * 3 the "+" level reads 1, then gets
        // 2 * 3 as one right operand.
        NodePtr left = binary(level + 1);
        for (;;) {
            std::string op;
            for (const std::string& o : LEVELS[size_t(level)])
                if (is(o.c_str())) op = o;
            if (op.empty()) return left;
            ++m_at;
            // Each operator puts the tree so far under a new node, so a flat chain nests as deeply
            // as brackets do. A statement made of one chain such as 1 + 1 + ... may hold 253
            // operators.
            deeper();
            NodePtr right = binary(level + 1);
            NodePtr n = node(op == "&&"           ? Node::AND
                             : op == "||"         ? Node::OR
                             : op == "instanceof" ? Node::INSTANCEOF
                                                  : Node::BINARY,
                             left->line, op);
            n->kids = {left, right};
            // The result becomes the left operand of the next round, which groups to the left: 10
            // - 4 - 3 is (10 - 4) - 3 = 3.
            left = n;
        }
    }

    // Prefix operators bind tighter than all binary ones and looser than what follows an operand:
    // -a.b negates a.b, and -2 * 3 is (-2) * 3. Numbers are tokenized without a sign, so -5 is a
    // UNARY node over 5.
    NodePtr unary()
    {
        DepthScope scope{m_depth, m_depth};
        deeper();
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

    // Expects the opening bracket to be consumed already and consumes the closing one. An empty
    // list is fine, but a comma must be followed by another expression, so f(a,) is refused.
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
            // Brackets leave no node of their own; they only shape the tree.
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
                // keys[i] belongs to kids[i], so the two lists must grow together. Repeated keys
                // are all kept, in source order. After a comma another key must follow, so {a: 1,}
                // is refused.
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
            if (t.kind != Token::END) --m_at;  // point the error at the token (next() stays on END)
            fail("expected an expression");
        }
        if (t.text == "true" || t.text == "false") return node(Node::BOOL, line, t.text == "true" ? "1" : "0");
        if (t.text == "null") return node(Node::NULL_VALUE, line);
        if (t.text == "undefined") return node(Node::UNDEFINED, line);
        if (t.text == "fn") return node(Node::FUNCTION, line, name());
        if (t.text == "new") {
            NodePtr n = node(Node::NEW, line);
            // The constructor's name is read here and not through expression, because otherwise
            // the "(" after it would turn it into a call. kids[0] is the constructor and the
            // arguments follow; new C and new C() give the same node.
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
        // A call by plain name keeps the name in the node's text instead of a kid, so the name can
        // be resolved when code is generated. Calls on any other value become CALL_VALUE or METHOD
        // in postfix.
        if (accept("(")) {
            NodePtr n = node(Node::CALL, line, t.text);
            n->kids = arguments(")");
            return n;
        }
        static const std::set<std::string> SPECIFIERS = {"global", "self", "other", "all", "noone"};
        // Taken only when a dot and a name follow. A bare self, or global.[k], falls through to a
        // plain NAME, and postfix handles the rest.
        if (SPECIFIERS.count(t.text) && is(".") && peek(1).kind == Token::NAME) {
            ++m_at;
            NodePtr n = node(Node::SCOPED, line, name());
            n->keys.push_back(t.text);
            return n;
        }
        return node(Node::NAME, line, t.text);
    }

    // Wraps e in one node per suffix, working outwards from the left: a.b[2].c(3) becomes MEMBER b
    // over a, then KEY 2 over that, then METHOD c over the whole with argument 3.
    NodePtr postfix(NodePtr e)
    {
        DepthScope scope{m_depth, m_depth};
        for (;;) {
            if (!is(".") && !is("::") && !is("[") && !(is("(") && e->kind != Node::CALL)) return e;
            deeper();
            const int line = peek().line;
            // Must be tested before the plain dot, which insists on a name after it and would
            // refuse e.[k].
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
                    // kids[0] is the receiver and the arguments start at kids[1]. Keeping the
                    // receiver in the node is what lets it serve as the this-value, which a MEMBER
                    // wrapped in a CALL_VALUE would not show directly.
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

}  // namespace

// The tree holds its own copies of names and texts, so it outlives both the parser and src.
NodePtr parse(const std::string& src) { return Parser(src).program(); }

}  // namespace game_listing::detail
