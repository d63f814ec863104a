// tools/game_listing/script_compiler.cpp: the code generator that walks a script's syntax tree and
// writes its byte-code listing.
#include "tools/game_listing/script_compiler.h"

#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tools/game_listing/script_syntax.h"

namespace game_listing {

namespace {

using detail::Node;
using detail::NodePtr;
using detail::node;

// Bytes are taken as unsigned, so those from 0x80 up pass through unchanged instead of counting as
// less than 0x20. A control byte without a short escape is written as two hex digits: byte 1
// becomes \x01.
std::string quote(const std::string& text)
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

// Seventeen significant digits let a finite double be read back exactly: 0.1 is written as
// 0.10000000000000001. A small whole number has no decimal point, so object index 3 gives the
// specifier 3 in reference().
std::string number_text(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// Walks the tree and appends listing lines for a stack machine. value() leaves one value item,
// condition() leaves one bool item, and statement() leaves the stack as it found it; the methods
// call each other and rely on this balance. store() uses up a value that is already on the stack.
// Output, locals and label numbers pile up in the members, so one Generator serves one code.
class Generator {
public:
    // Mode 0 gives an empty word, so it can be appended to an instruction without a test; mode 1
    // gives " mode=1". Comparisons only check whether the word is empty.
    Generator(Names& names, std::string prefix, int mode)
        : m_names(names), m_prefix(std::move(prefix)), m_mode(mode == 0 ? "" : " mode=" + std::to_string(mode))
    {
    }

    std::string code(const NodePtr& program, bool script)
    {
        // Must come before any code is written: whether a name is a local decides how it is
        // compiled, even where it is used ahead of its var.
        collect_locals(program);
        statement(program);
        // Event code simply ends; a script without a return answers undefined.
        if (script) {
            value(node(Node::UNDEFINED, 0));
            emit("ret.v");
        } else {
            emit("exit.i");
        }
        // The .local line is put together last, because a repeat statement adds its counter while
        // the body is being compiled.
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
    // The set answers is_local(); the vector beside it keeps the order in which names were first
    // seen for the .local line.
    std::set<std::string> m_locals;
    std::vector<std::string> m_local_order;
    // Also numbers the repeat counters, so it must only go up within a code.
    int m_labels = 0;
    // The innermost loop is last. A loop is on the list only while its body is compiled.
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
    // The code's name is the prefix, which keeps labels apart when several codes share one
    // listing. The second label of code "step" is step_L1.
    std::string label() { return m_prefix + "_L" + std::to_string(m_labels++); }
    void place(const std::string& l) { m_out += l + ":\n"; }
    void add_local(const std::string& name)
    {
        if (m_locals.insert(name).second) m_local_order.push_back(name);
    }

    // Goes into nested blocks too, so a var inside a branch is a local of the whole code. A try
    // node's text is the name that receives the caught value.
    void collect_locals(const NodePtr& n)
    {
        if (n->kind == Node::VAR) add_local(n->text);
        if (n->kind == Node::TRY) add_local(n->text);
        for (const NodePtr& k : n->kids) collect_locals(k);
    }

    bool is_local(const std::string& name) const { return m_locals.count(name) != 0; }
    bool is_constant(const std::string& name) const { return m_names.constants.count(name) != 0; }
    // Needs at least one digit and nothing else after the word: argument0 matches, argument and
    // argument_count do not.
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
        // Locals are tried first, so a var named argument0 hides the argument. Otherwise argument0
        // becomes arg.0, outer_argument2 becomes arg.1:2, and a name that fits none of these is a
        // variable of self.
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
        // A local of the same name hides the constant, and the member is then read from the
        // local's value. A true answer also guarantees that the constants.at() lookup in
        // reference() succeeds.
        return n->kind == Node::MEMBER && n->kids[0]->kind == Node::NAME && !is_local(n->kids[0]->text) &&
               is_constant(n->kids[0]->text);
    }

    void call(const std::string& name, size_t argc)
    {
        // Recording the name here is what lets GameText::text() declare each function the code
        // calls.
        m_names.functions.insert(name);
        emit("call.i " + name + " " + std::to_string(argc));
    }

    void arguments_reversed(const std::vector<NodePtr>& kids, size_t first)
    {
        // Pushes the last argument first, so the first one ends on top: f(a, b) pushes b, then a,
        // and b is evaluated before a. The first parameter skips leading kids that are not
        // arguments, such as the callee.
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
            // Without a mode, === compiles just like ==; with one, they are told apart as 14 and
            // 12.
            emit("cmp.v.v " + (m_mode.empty() ? kind.first : std::to_string(kind.second)));
        } else if (n->kind == Node::UNARY && n->text == "!") {
            condition(n->kids[0]);
            emit("not.b.b");
        } else if (n->kind == Node::AND || n->kind == Node::OR) {
            // The conditional jump uses up the left bool, so the short-cut path has to push the
            // answer again. For a && b, a false a skips b and pushes 0; for a || b, a true a skips
            // b and pushes 1. Either way one bool is on the stack at the end label.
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
        // Read as a member of the global object, in the same way as the standard names below.
        case Node::UNDEFINED:
            call("global_object", 0);
            emit("push.v member.undefined");
            return;
        case Node::NAME:
            // The order of these tests sets which meaning wins: local, then constant, then
            // standard object, then variable. A local named Math therefore hides the standard one.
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
            // The instance goes on the stack as an int, where the stack. reference takes it from.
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
            // The key is pushed before the object, so the object is on top; store() keeps the same
            // order.
            value(n->kids[1]);
            value(n->kids[0]);
            emit("push.v memberkey.key");
            return;
        case Node::INDEX:
            // Only the index is pushed, as an int. The array is named in the instruction, so
            // kids[0] must be a form that reference() can write.
            value(n->kids[1]);
            emit("conv.v.i");
            emit("push.v " + reference(n->kids[0]) + "[]");
            return;
        case Node::CALL:
            // A local or a standard object is a value, not a declared function, so call.i cannot
            // name it. The call is rebuilt as CALL_VALUE with the callee as kids[0] and the
            // arguments after it.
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
            // From the bottom up, the stack holds the arguments, the object and the function. The
            // object is duplicated because reading the member uses up one copy, while the other
            // stays as the self of the call. The count leaves out the object, so o.f(a) gives
            // call.v 1.
            arguments_reversed(n->kids, 1);
            value(n->kids[0]);
            emit("dup.v 0");
            emit("push.v member." + n->text);
            emit("call.v " + std::to_string(n->kids.size() - 1));
            return;
        case Node::CALL_VALUE:
            arguments_reversed(n->kids, 1);
            // Gives call.v the same layout as a method call, with the running code's own self in
            // the object's place.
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
            // An operator outside this table has to be one of the comparisons in condition(),
            // because condition() hands any binary node it does not know back to value(). A new
            // operator must be added to one of the two tables.
            if (!OPS.count(n->text)) {
                condition(n);
                emit("conv.b.v");
                return;
            }
            value(n->kids[0]);
            value(n->kids[1]);
            // The word div becomes idiv, which is written without the mode word; the other
            // operators carry it.
            emit(OPS.at(n->text) + ".v.v" + (n->text == "div" ? "" : m_mode));
            return;
        }
        case Node::AND:
        case Node::OR:
            condition(n);
            emit("conv.b.v");
            return;
        case Node::CONDITIONAL: {
            // Only one arm runs, and each leaves one value, so the stack is equally deep at the
            // end label.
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
            // Goes from the last pair to the first, pushing the value before its name, so the
            // first name ends on top. {a: 1, b: 2} pushes 2, "b", 1, "a" and calls with 4
            // arguments.
            for (size_t i = n->kids.size(); i > 0; --i) {
                value(n->kids[i - 1]);
                emit("push.s " + quote(n->keys[i - 1]));
                emit("conv.s.v");
            }
            call("object_literal", n->kids.size() * 2);
            return;
        case Node::NEW:
            // The constructor is pushed last and counts as the first argument: new F(a) pushes a,
            // then F, and calls with 2.
            arguments_reversed(n->kids, 1);
            value(n->kids[0]);
            call("new", n->kids.size());
            return;
        case Node::FUNCTION: {
            // The scripts table has to be filled before compiling, since a name not in it is an
            // error. The index is shifted by 100000, so script 2 is pushed as 100002.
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
            // The left operand is pushed first, so the right one is on top and becomes the first
            // argument of instance_of.
            value(n->kids[0]);
            value(n->kids[1]);
            call("instance_of", 2);
            return;
        default: fail(n, "not an expression");
        }
    }

    // Expects the new value on the stack already and pushes the object, key or index above it. The
    // right-hand side is therefore evaluated before those parts of the target.
    void store(const NodePtr& target)
    {
        switch (target->kind) {
        case Node::NAME:
            // Such a name is not read as a variable, so a stored value could never be read back
            // through it. A var of the same name makes it a local, which can be assigned.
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
        // Nothing to write: collect_locals() has already declared the name.
        case Node::VAR: return;
        case Node::ASSIGN: {
            if (n->text == "=") {
                value(n->kids[1]);
            } else {
                // Compiles a += b as a = a + b. Cutting the last character gives the operator, so
                // <<= becomes <<.
                NodePtr b = node(Node::BINARY, n->line, n->text.substr(0, n->text.size() - 1));
                b->kids = {n->kids[0], n->kids[1]};
                value(b);
            }
            store(n->kids[0]);
            return;
        }
        case Node::EXPRESSION:
            value(n->kids[0]);
            // value() always leaves an item, which has to be dropped to keep the stack level.
            emit("discard.v");
            return;
        case Node::IF: {
            const std::string other = label(), end = label();
            condition(n->kids[0]);
            emit("bf " + other);
            statement(n->kids[1]);
            // The jump and the end label are written only when there is an else branch; without
            // one, a false condition lands right after the body.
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
            // continue goes back to the top, where the condition is tested again.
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
            // continue goes to the step label rather than the top, so the step still runs before
            // the next test. The kids stand as start, condition, step and body, but the body is
            // written before the step.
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
            // The name is taken from the label number before the three labels raise it, so nested
            // repeats get separate counters: the outer one may be repeat_0 with labels 0 to 2, and
            // one directly inside it is then repeat_3.
            const std::string counter = "repeat_" + std::to_string(m_labels);
            add_local(counter);
            const std::string top = label(), step = label(), end = label();
            value(n->kids[0]);
            emit("pop.v.v local." + counter);
            place(top);
            emit("push.v local." + counter);
            emit("push.d 0");
            emit("conv.d.v");
            // Tests counter > 0 ahead of each pass, so a count of 0 or less runs nothing. A count
            // of 2.5 gives three passes, at 2.5, 1.5 and 0.5. The 8 is the same "greater" kind as
            // in condition().
            emit(m_mode.empty() ? "cmp.v.v gt" : "cmp.v.v 8");
            emit("bf " + end);
            m_loops.emplace_back(end, step);
            statement(n->kids[1]);
            m_loops.pop_back();
            // continue lands here, so it still lowers the counter.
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
            // A bare return still needs a value on the stack for ret.v, so it pushes undefined.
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
            // The handler's label is pushed last and so is the first argument of try_handler_push;
            // the -1 is the second.
            emit("push.i -1");
            emit("conv.i.v");
            emit("push.i =" + handler);
            emit("conv.i.v");
            call("try_handler_push", 2);
            emit("discard.v");
            statement(n->kids[0]);
            // The body ran to its end, so its handler is taken off before jumping past the catch
            // code.
            call("try_handler_pop", 0);
            emit("discard.v");
            emit("b " + end);
            place(handler);
            // The handler starts with the caught value on the stack and must store it before
            // anything else is pushed. It then takes the handler off as the normal path does, so
            // one push meets one pop on either path.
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
            // A struct stays a value item for pushenv.v; any other target is converted to an int
            // for pushenv.
            if (n->text == "struct") {
                emit("pushenv.v " + end);
            } else {
                emit("conv.v.i");
                emit("pushenv " + end);
            }
            place(body);
            statement(n->kids[1]);
            // The end label stands on popenv, not after it, so the jump out of pushenv also passes
            // through popenv. popenv names the body label, to run the body again for a further
            // target.
            place(end);
            emit("popenv " + body);
            return;
        }
        default: fail(n, "not a statement");
        }
    }
};

}  // namespace

// The sign of args picks the kind of code: below 0 is event code, 0 or more is a script. A script
// with 0 arguments gets no .args line but still ends by returning undefined. The functions it
// calls are added to names, which the caller reads afterwards.
std::string compile(const std::string& name, const std::string& source, Names& names, int args, int mode,
                    unsigned flags)
{
    Generator gen(names, name, mode);
    std::string body;
    try {
        body = gen.code(detail::parse(source), args >= 0);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument("code " + name + ": " + e.what());
    }
    std::string head = ".code " + name + "\n";
    if (args > 0) head += ".args " + std::to_string(args) + "\n";
    // Ahead of the locals, which the assembler lays out after the arguments object's slot.
    if (flags) head += ".flags " + std::to_string(flags) + "\n";
    return head + body;
}

}  // namespace game_listing
