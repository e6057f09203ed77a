/*
 * Parses and evaluates the small expression language used in report templates and memo text.
 * Source text is split by tokenize into a token list, and the recursive-descent Parser builds an
 * ExprNode tree with one method per precedence level. evalNode walks that tree against a
 * NameScope, resolving names through the scope and calls through the single FunctionRegistry
 * returned by functions(). Values are QVariants coerced by toNumber, toBool, toDateTime and
 * compareValues, and displayText, formatFloat and formatDateTime turn results into text. parseMemo
 * splits memo text into literal runs and bracketed expressions, parsing each expression once up
 * front.
 */
#include "reports/engine/expression.h"

#include <cmath>

#include <QDateTime>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>

#include "app/routines.h"

namespace vx::report {

// Positions are stored zero-based and reported one-based, so an error at index 0 reads "position
// 1: ...".
QString ExprError::describe() const
{
    return QStringLiteral("position %1: %2").arg(m_pos + 1).arg(m_message);
}

namespace {

// End is appended exactly once after the last real token, so the parser can always peek without
// running off the list.
enum class Tok { End, Number, String, Ident, Op, LParen, RParen, Comma };

// text holds the source spelling for identifiers, numbers and operators; value holds the parsed
// literal for numbers and strings; pos is the start index in the source, used in error messages.
struct Token {
    Tok type = Tok::End;
    QString text;
    QVariant value;
    int pos = 0;
};

bool isIdentStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isIdentPart(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Scans left to right, skipping whitespace, and records each token's start index. The list always
// ends with an End token whose pos is the text length. Throws ExprError on an unterminated string
// or on a character the grammar does not use.
QList<Token> tokenize(const QString &s)
{
    QList<Token> out;
    int i = 0;
    const int n = int(s.size());
    while (i < n) {
        const QChar c = s.at(i);
        if (c.isSpace()) { ++i; continue; }
        Token t;
        t.pos = i;
        // A number may start with '.' only when a digit follows, so ".5" is 0.5, while a lone '.'
        // falls through to the operator branch and is rejected there.
        if (c.isDigit() || (c == u'.' && i + 1 < n && s.at(i + 1).isDigit())) {
            int j = i;
            while (j < n && s.at(j).isDigit()) ++j;
            bool isFloat = false;
            // A fraction needs a digit after the dot; in "3.x" the number ends at 3 and the '.' is
            // left for the next token.
            if (j < n && s.at(j) == u'.' && j + 1 < n && s.at(j + 1).isDigit()) {
                isFloat = true;
                ++j;
                while (j < n && s.at(j).isDigit()) ++j;
            }
            const QString num = s.mid(i, j - i);
            t.type = Tok::Number;
            t.text = num;
            if (isFloat) {
                t.value = num.toDouble();
            } else {
                // Digits without a fraction become qlonglong; a run too long for 64 bits makes
                // toLongLong fail and falls back to a double rather than an error.
                bool ok = false;
                const qlonglong v = num.toLongLong(&ok);
                t.value = ok ? QVariant(v) : QVariant(num.toDouble());
            }
            i = j;
        } else if (c == u'\'' || c == u'"') {
            QString text;
            int j = i + 1;
            bool closed = false;
            while (j < n) {
                if (s.at(j) == c) {
                    if (j + 1 < n && s.at(j + 1) == c) { text += c; j += 2; continue; }
                    closed = true;
                    ++j;
                    break;
                }
                text += s.at(j++);
            }
            if (!closed)
                throw ExprError(i, QStringLiteral("unterminated string"));
            t.type = Tok::String;
            t.value = text;
            i = j;
        } else if (isIdentStart(c)) {
            // A dot stays inside an identifier only when a letter or underscore follows it, so
            // Orders.Total is one Ident token while Orders.5 stops before the dot.
            int j = i + 1;
            while (j < n && (isIdentPart(s.at(j))
                             || (s.at(j) == u'.' && j + 1 < n && isIdentStart(s.at(j + 1)))))
                ++j;
            t.type = Tok::Ident;
            t.text = s.mid(i, j - i);
            i = j;
        } else if (c == u'(') { t.type = Tok::LParen; ++i; }
        else if (c == u')') { t.type = Tok::RParen; ++i; }
        else if (c == u',') { t.type = Tok::Comma; ++i; }
        else {
            // Two-character operators are tried first so "<=" is not read as "<" followed by "=".
            static const QStringList two = {QStringLiteral("<>"), QStringLiteral("<="), QStringLiteral(">=")};
            const QString pair = s.mid(i, 2);
            t.type = Tok::Op;
            if (two.contains(pair)) { t.text = pair; i += 2; }
            else if (QStringLiteral("+-*/=<>&").contains(c)) { t.text = c; ++i; }
            else throw ExprError(i, QStringLiteral("unexpected character '%1'").arg(c));
        }
        out.append(t);
    }
    Token end;
    end.pos = n;
    out.append(end);
    return out;
}

// m_i is the cursor into m_toks. Each parse method handles one precedence level, from loosest
// (parseOr) to tightest (parsePrimary), and returns an owned subtree.
class Parser {
public:
    // Tokenizing happens in the constructor, so tokenizer errors are thrown before any parsing
    // starts.
    explicit Parser(const QString &text) : m_toks(tokenize(text)) {}

    // The whole input must be consumed. For "1 2", parseOr returns the literal 1 and the leftover
    // 2 raises "unexpected '2'".
    std::unique_ptr<ExprNode> parseAll()
    {
        if (peek().type == Tok::End)
            throw ExprError(0, QStringLiteral("empty expression"));
        auto n = parseOr();
        if (peek().type != Tok::End)
            throw ExprError(peek().pos, QStringLiteral("unexpected '%1'").arg(tokText(peek())));
        return n;
    }

private:
    const Token &peek() const { return m_toks.at(m_i); }
    // Only parsePrimary can advance past End, and it throws on End, so peek never reads beyond the
    // list.
    Token next() { return m_toks.at(m_i++); }
    // Rebuilds readable token text for error messages; strings are shown in single quotes
    // whichever quote the source used.
    static QString tokText(const Token &t)
    {
        switch (t.type) {
        case Tok::String: return QLatin1Char('\'') + t.value.toString() + QLatin1Char('\'');
        case Tok::LParen: return QStringLiteral("(");
        case Tok::RParen: return QStringLiteral(")");
        case Tok::Comma: return QStringLiteral(",");
        case Tok::End: return QStringLiteral("end");
        default: return t.text;
        }
    }
    // Keywords are ordinary Ident tokens matched case-insensitively, so AND, And and and all work.
    bool isKeyword(const Token &t, const char *kw) const
    {
        return t.type == Tok::Ident && t.text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0;
    }
    static std::unique_ptr<ExprNode> binary(const QString &op, int pos,
                                            std::unique_ptr<ExprNode> l, std::unique_ptr<ExprNode> r)
    {
        auto n = std::make_unique<ExprNode>();
        n->kind = ExprNode::Binary;
        n->name = op;
        n->pos = pos;
        n->args.push_back(std::move(l));
        n->args.push_back(std::move(r));
        return n;
    }
    // Left-associative: a or b or c builds ((a or b) or c), and each node keeps the position of
    // its operator token.
    std::unique_ptr<ExprNode> parseOr()
    {
        auto l = parseAnd();
        while (isKeyword(peek(), "or")) {
            const int pos = next().pos;
            l = binary(QStringLiteral("or"), pos, std::move(l), parseAnd());
        }
        return l;
    }
    std::unique_ptr<ExprNode> parseAnd()
    {
        auto l = parseNot();
        while (isKeyword(peek(), "and")) {
            const int pos = next().pos;
            l = binary(QStringLiteral("and"), pos, std::move(l), parseNot());
        }
        return l;
    }
    // not binds looser than comparisons, so not a = b parses as not (a = b). It recurses into
    // itself, so not not x is accepted.
    std::unique_ptr<ExprNode> parseNot()
    {
        if (isKeyword(peek(), "not")) {
            auto n = std::make_unique<ExprNode>();
            n->kind = ExprNode::Unary;
            n->name = QStringLiteral("not");
            n->pos = next().pos;
            n->args.push_back(parseNot());
            return n;
        }
        return parseCompare();
    }
    // At most one comparison is allowed per level. A second one, as in 1 < x < 3, is rejected
    // instead of comparing a boolean with 3.
    std::unique_ptr<ExprNode> parseCompare()
    {
        auto l = parseAdd();
        static const QStringList ops = {"=", "<>", "<", ">", "<=", ">="};
        if (peek().type == Tok::Op && ops.contains(peek().text)) {
            const Token op = next();
            l = binary(op.text, op.pos, std::move(l), parseAdd());
            if (peek().type == Tok::Op && ops.contains(peek().text))
                throw ExprError(peek().pos, QStringLiteral("comparisons cannot be chained; use and"));
        }
        return l;
    }
    // & shares precedence with + and -, so 'a' & 1 + 2 groups as ('a' & 1) + 2. Evaluation gives
    // "a1" + 2, which is text again, so the result is "a12".
    std::unique_ptr<ExprNode> parseAdd()
    {
        auto l = parseMul();
        while (peek().type == Tok::Op && (peek().text == u"+" || peek().text == u"-" || peek().text == u"&")) {
            const Token op = next();
            l = binary(op.text, op.pos, std::move(l), parseMul());
        }
        return l;
    }
    // div and mod arrive as Ident tokens in any case; lowering the text lets evalNode match them
    // as "div" and "mod".
    std::unique_ptr<ExprNode> parseMul()
    {
        auto l = parseUnary();
        while ((peek().type == Tok::Op && (peek().text == u"*" || peek().text == u"/"))
               || isKeyword(peek(), "div") || isKeyword(peek(), "mod")) {
            const Token op = next();
            l = binary(op.text.toLower(), op.pos, std::move(l), parseUnary());
        }
        return l;
    }
    // Unary signs bind tighter than * and /, so -2 * 3 is (-2) * 3. They nest, so --5 is 5.
    std::unique_ptr<ExprNode> parseUnary()
    {
        if (peek().type == Tok::Op && (peek().text == u"-" || peek().text == u"+")) {
            auto n = std::make_unique<ExprNode>();
            n->kind = ExprNode::Unary;
            const Token op = next();
            n->name = op.text;
            n->pos = op.pos;
            n->args.push_back(parseUnary());
            return n;
        }
        return parsePrimary();
    }
    // A parenthesised expression returns its inner node directly, so parentheses leave no node in
    // the tree. Any token that cannot start an operand, End included, ends in the default error.
    std::unique_ptr<ExprNode> parsePrimary()
    {
        const Token t = next();
        auto n = std::make_unique<ExprNode>();
        n->pos = t.pos;
        switch (t.type) {
        case Tok::Number:
        case Tok::String:
            n->kind = ExprNode::Literal;
            n->value = t.value;
            return n;
        case Tok::LParen: {
            auto inner = parseOr();
            if (peek().type != Tok::RParen)
                throw ExprError(peek().pos, QStringLiteral("')' expected"));
            next();
            return inner;
        }
        case Tok::Ident:
            // true and false in any case become bool literals, not names.
            if (t.text.compare(u"true", Qt::CaseInsensitive) == 0
                || t.text.compare(u"false", Qt::CaseInsensitive) == 0) {
                n->kind = ExprNode::Literal;
                n->value = t.text.compare(u"true", Qt::CaseInsensitive) == 0;
                return n;
            }
            // Reserved words are rejected here, so "1 + and" fails at the keyword instead of
            // reading it as a field name.
            static const char *const reserved[] = {"and", "or", "not", "div", "mod"};
            for (const char *kw : reserved)
                if (isKeyword(t, kw))
                    throw ExprError(t.pos, QStringLiteral("unexpected '%1'").arg(t.text));
            // An identifier directly followed by '(' is a call. An empty argument list is allowed,
            // but a trailing comma is not: in f(1,) parseOr reaches ')' and fails.
            if (peek().type == Tok::LParen) {
                next();
                n->kind = ExprNode::Call;
                n->name = t.text;
                if (peek().type != Tok::RParen) {
                    for (;;) {
                        n->args.push_back(parseOr());
                        if (peek().type == Tok::Comma) { next(); continue; }
                        break;
                    }
                }
                if (peek().type != Tok::RParen)
                    throw ExprError(peek().pos, QStringLiteral("')' or ',' expected"));
                next();
                return n;
            }
            // Any other identifier is a name, resolved only at evaluation time by the scope;
            // dotted names keep their dots.
            n->kind = ExprNode::Name;
            n->name = t.text;
            return n;
        default:
            throw ExprError(t.pos, QStringLiteral("unexpected '%1'").arg(tokText(t)));
        }
    }

    QList<Token> m_toks;
    int m_i = 0;
};

bool isTextual(const QVariant &v)
{
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QChar
        || v.typeId() == QMetaType::QByteArray;
}

bool isDateLike(const QVariant &v)
{
    return v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime
        || v.typeId() == QMetaType::QTime;
}

bool isIntegral(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// Null or invalid values and blank text count as 0, so missing field values do not break
// arithmetic. Other text must parse completely as a number after trimming, so " 12.5 " gives 12.5.
// Dates and anything else throw.
double toNumber(const QVariant &v, int pos)
{
    if (v.isNull() || !v.isValid())
        return 0.0;
    if (isNumeric(v) || v.typeId() == QMetaType::Bool)
        return v.toDouble();
    if (isTextual(v)) {
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return 0.0;
        bool ok = false;
        const double d = s.toDouble(&ok);
        if (ok)
            return d;
    }
    throw ExprError(pos, QStringLiteral("'%1' is not a number").arg(v.toString()));
}

// Unlike toNumber, text is never accepted as a condition, not even "true". Null or invalid values
// count as false, and numbers are true when nonzero.
bool toBool(const QVariant &v, int pos)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isNumeric(v))
        return v.toDouble() != 0.0;
    if (!v.isValid() || v.isNull())
        return false;
    throw ExprError(pos, QStringLiteral("'%1' is not a condition").arg(v.toString()));
}

// A bare time is placed on 1899-12-30, the same date displayText uses for times, so two times
// compare by clock time. Any other value is read as ISO 8601 text and gives an invalid QDateTime
// when that fails.
QDateTime toDateTime(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    if (v.typeId() == QMetaType::QTime)
        return QDateTime(QDate(1899, 12, 30), v.toTime());
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    return QDateTime::fromString(v.toString().trimmed(), Qt::ISODate);
}

// Returns -1, 0 or 1. Numbers and bools compare numerically, with a null on the other side
// counting as 0, so null = 0 is true. Two date or time values compare as QDateTime. Everything
// else compares as case-sensitive text, so 10 < '9' is true, because "10" sorts before "9".
int compareValues(const QVariant &a, const QVariant &b, int pos)
{
    const bool aNull = !a.isValid() || a.isNull();
    const bool bNull = !b.isValid() || b.isNull();
    if ((isNumeric(a) || a.typeId() == QMetaType::Bool) && (isNumeric(b) || b.typeId() == QMetaType::Bool || bNull)) {
        const double x = toNumber(a, pos), y = toNumber(b, pos);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (aNull && (isNumeric(b) || b.typeId() == QMetaType::Bool)) {
        const double y = toNumber(b, pos);
        return 0 < y ? -1 : (0 > y ? 1 : 0);
    }
    if (isDateLike(a) && isDateLike(b)) {
        const QDateTime x = toDateTime(a), y = toDateTime(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const int c = a.toString().compare(b.toString());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Turns a result back into qlonglong only when the caller reports integral inputs and the
// magnitude is below 9e15, which lies inside the range where a double holds integers exactly.
// Beyond that the double is returned.
QVariant numberResult(double d, bool integral)
{
    if (integral && std::abs(d) < 9e15)
        return QVariant(qlonglong(d));
    return QVariant(d);
}

QVariant evalNode(const ExprNode &n, const NameScope &scope, int depth)
{
    // depth counts recursion levels from the root; the limit of 200 bounds stack use on deeply
    // nested input.
    if (depth > 200)
        throw ExprError(n.pos, QStringLiteral("expression nested too deeply"));
    switch (n.kind) {
    case ExprNode::Literal:
        return n.value;
    case ExprNode::Name:
        return scope.lookup(n.name, n.pos);
    case ExprNode::Unary: {
        const QVariant v = evalNode(*n.args[0], scope, depth + 1);
        if (n.name == u"not")
            return !toBool(v, n.args[0]->pos);
        const double d = toNumber(v, n.args[0]->pos);
        // Bool counts as integral, so -true evaluates to the qlonglong -1.
        return numberResult(n.name == u"-" ? -d : d, isIntegral(v));
    }
    case ExprNode::Binary: {
        const QString &op = n.name;
        // and/or short-circuit: false and 1/0 gives false without a division error. Both sides
        // must be conditions, and the result is always a bool.
        if (op == u"and" || op == u"or") {
            const bool l = toBool(evalNode(*n.args[0], scope, depth + 1), n.args[0]->pos);
            if (op == u"and" && !l) return false;
            if (op == u"or" && l) return true;
            return toBool(evalNode(*n.args[1], scope, depth + 1), n.args[1]->pos);
        }
        const QVariant a = evalNode(*n.args[0], scope, depth + 1);
        const QVariant b = evalNode(*n.args[1], scope, depth + 1);
        // & always joins display text. + also joins text when either side is text, so '5' + 1
        // gives "51", not 6.
        if (op == u"&" || (op == u"+" && (isTextual(a) || isTextual(b))))
            return displayText(a) + displayText(b);
        if (op == u"=") return compareValues(a, b, n.pos) == 0;
        if (op == u"<>") return compareValues(a, b, n.pos) != 0;
        if (op == u"<") return compareValues(a, b, n.pos) < 0;
        if (op == u">") return compareValues(a, b, n.pos) > 0;
        if (op == u"<=") return compareValues(a, b, n.pos) <= 0;
        if (op == u">=") return compareValues(a, b, n.pos) >= 0;
        const double x = toNumber(a, n.args[0]->pos), y = toNumber(b, n.args[1]->pos);
        // The result stays integer only when both operands have integral types. So 7 / 2 gives 3.5
        // through plain '/', 7 div 2 gives 3 and 7 mod 2 gives 1.
        const bool ints = isIntegral(a) && isIntegral(b);
        if (op == u"+") return numberResult(x + y, ints);
        if (op == u"-") return numberResult(x - y, ints);
        if (op == u"*") return numberResult(x * y, ints);
        // A zero divisor is rejected for /, div and mod alike, instead of yielding inf or NaN.
        if (y == 0.0)
            throw ExprError(n.pos, QStringLiteral("division by zero"));
        if (op == u"/") return x / y;
        // Truncates toward zero, so -7 div 2 is -3, not -4.
        if (op == u"div") return qlonglong(std::trunc(x / y));
        // fmod takes the sign of the dividend, so -7 mod 2 is -1.
        return numberResult(std::fmod(x, y), ints);   // mod
    }
    case ExprNode::Call: {
        // IF is handled here rather than in the registry so that only the chosen branch is
        // evaluated: IF(x = 0, 0, 1/x) never divides by zero.
        if (n.name.compare(u"IF", Qt::CaseInsensitive) == 0) {
            if (n.args.size() != 3)
                throw ExprError(n.pos, QStringLiteral("IF takes 3 arguments"));
            const bool c = toBool(evalNode(*n.args[0], scope, depth + 1), n.args[0]->pos);
            return evalNode(*n.args[c ? 1 : 2], scope, depth + 1);
        }
        // The function is found case-insensitively, and the argument count is checked before any
        // argument is evaluated. A negative maxArgs means no upper limit.
        const ReportFunction *f = functions().find(n.name);
        if (!f)
            throw ExprError(n.pos, QStringLiteral("unknown function '%1'").arg(n.name));
        const int argc = int(n.args.size());
        if (argc < f->minArgs || (f->maxArgs >= 0 && argc > f->maxArgs))
            throw ExprError(n.pos, QStringLiteral("%1 takes %2 arguments, not %3")
                                       .arg(f->name)
                                       .arg(f->minArgs == f->maxArgs ? QString::number(f->minArgs)
                                                                     : QStringLiteral("%1 to %2").arg(f->minArgs).arg(f->maxArgs))
                                       .arg(argc));
        QVariantList args;
        for (const auto &a : n.args)
            args.append(evalNode(*a, scope, depth + 1));
        // Errors raised inside a function are re-thrown at the call's position with the same
        // message.
        try {
            return f->call(args);
        } catch (const ExprError &e) {
            throw ExprError(n.pos, e.message());
        }
    }
    }
    // Reached only for a node kind none of the cases above handle, giving an invalid QVariant.
    return {};
}

// Depth-first, keeping the first occurrence: names that differ only in case are listed once, in
// the spelling seen first.
void collectNames(const ExprNode &n, QStringList &out)
{
    if (n.kind == ExprNode::Name && !out.contains(n.name, Qt::CaseInsensitive))
        out.append(n.name);
    for (const auto &a : n.args)
        collectNames(*a, out);
}

// Position 0 is enough here because the Call case re-throws at its own position. args.value gives
// an invalid QVariant for a missing index, which toNumber reads as 0.
double argNumber(const QVariantList &args, int i) { return toNumber(args.value(i), 0); }

// Registers each builtin with its minimum and maximum argument counts and a callable. The two
// trailing strings are filled only for SmallToBig.
void addBuiltins(FunctionRegistry &r)
{
    const QString sys = QStringLiteral("系统函数");
    r.add({QStringLiteral("SmallToBig"), 1, 1,
           [](const QVariantList &a) { return QVariant(vx::SmallToBig(argNumber(a, 0))); },
           sys, QStringLiteral("人民币大写金额转换函数")});
    r.add({QStringLiteral("FormatFloat"), 2, 2,
           [](const QVariantList &a) { return QVariant(formatFloat(a[0].toString(), argNumber(a, 1))); },
           QString(), QString()});
    r.add({QStringLiteral("FormatDateTime"), 2, 2,
           [](const QVariantList &a) { return QVariant(formatDateTime(a[0].toString(), toDateTime(a[1]))); },
           QString(), QString()});
    r.add({QStringLiteral("Trim"), 1, 1,
           [](const QVariantList &a) { return QVariant(displayText(a[0]).trimmed()); }, QString(), QString()});
    r.add({QStringLiteral("UpperCase"), 1, 1,
           [](const QVariantList &a) { return QVariant(displayText(a[0]).toUpper()); }, QString(), QString()});
    r.add({QStringLiteral("LowerCase"), 1, 1,
           [](const QVariantList &a) { return QVariant(displayText(a[0]).toLower()); }, QString(), QString()});
    r.add({QStringLiteral("Length"), 1, 1,
           [](const QVariantList &a) { return QVariant(qlonglong(displayText(a[0]).size())); }, QString(), QString()});
    // Copy(text, start, count): start counts from 1, as the templates' authors expect.
    r.add({QStringLiteral("Copy"), 3, 3,
           [](const QVariantList &a) {
               const QString s = displayText(a[0]);
               // A start below 1 is clamped to 1 and a negative count to 0. Copy('abcdef', 2, 3)
               // gives "bcd", and Copy('abc', 0, 2) gives "ab".
               const qlonglong start = qMax<qlonglong>(1, qlonglong(argNumber(a, 1)));
               const qlonglong count = qMax<qlonglong>(0, qlonglong(argNumber(a, 2)));
               return QVariant(s.mid(start - 1, count));
           }, QString(), QString()});
    r.add({QStringLiteral("Round"), 1, 2,
           [](const QVariantList &a) {
               // The optional second argument is passed as the first argument of vx::RoundTo, with
               // 0 when it is omitted.
               return QVariant(vx::RoundTo(a.size() > 1 ? int(argNumber(a, 1)) : 0, argNumber(a, 0)));
           }, QString(), QString()});
    r.add({QStringLiteral("Abs"), 1, 1,
           [](const QVariantList &a) { return QVariant(std::abs(argNumber(a, 0))); }, QString(), QString()});
    // The qlonglong cast truncates, so IntToStr(3.9) gives "3".
    r.add({QStringLiteral("IntToStr"), 1, 1,
           [](const QVariantList &a) { return QVariant(QString::number(qlonglong(argNumber(a, 0)))); }, QString(), QString()});
    r.add({QStringLiteral("FloatToStr"), 1, 1,
           [](const QVariantList &a) { return QVariant(displayText(QVariant(argNumber(a, 0)))); }, QString(), QString()});
    r.add({QStringLiteral("StrToFloat"), 1, 1,
           [](const QVariantList &a) { return QVariant(argNumber(a, 0)); }, QString(), QString()});
    // Text that is not ISO 8601 becomes an invalid date, which formats as an empty string.
    r.add({QStringLiteral("DateToStr"), 1, 1,
           [](const QVariantList &a) { return QVariant(toDateTime(a[0]).date().toString(QStringLiteral("yyyy-MM-dd"))); },
           QString(), QString()});
}

} // namespace

// Parse errors propagate as ExprError from tokenizing or parsing, and no partial expression is
// returned.
std::shared_ptr<const Expression> Expression::parse(const QString &text)
{
    auto e = std::make_shared<Expression>();
    e->m_text = text;
    e->m_root = Parser(text).parseAll();
    return e;
}

// The tree is only read here, so one parsed expression can be evaluated against any number of
// scopes.
QVariant Expression::evaluate(const NameScope &scope) const
{
    return evalNode(*m_root, scope, 0);
}

QStringList Expression::names() const
{
    QStringList out;
    collectNames(*m_root, out);
    return out;
}

void FunctionRegistry::add(ReportFunction f)
{
    // Keys are upper-cased so that find ignores case, while the entry keeps its registered
    // spelling.
    m_functions.insert(f.name.toUpper(), std::move(f));
}

const ReportFunction *FunctionRegistry::find(const QString &name) const
{
    auto it = m_functions.constFind(name.toUpper());
    return it == m_functions.constEnd() ? nullptr : &it.value();
}

// Returns the registered spellings, not the upper-cased keys, sorted without regard to case.
QStringList FunctionRegistry::names() const
{
    QStringList out;
    for (const auto &f : m_functions)
        out.append(f.name);
    out.sort(Qt::CaseInsensitive);
    return out;
}

// Built once on first use and never deleted. C++ runs the static initializer exactly once, even
// when the first calls are concurrent.
FunctionRegistry &functions()
{
    static FunctionRegistry *r = [] {
        auto *reg = new FunctionRegistry;
        addBuiltins(*reg);
        return reg;
    }();
    return *r;
}

// Bool is excluded here but included in isIntegral, so callers test Bool separately wherever bools
// should count as numbers.
bool isNumeric(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// Null or invalid values give empty text. Integral numbers print without decimals, whole doubles
// below 1e15 print as integers (2.0 gives "2"), and other doubles use up to 15 significant digits
// (0.1 + 0.2 gives "0.3"). A format sends numbers to formatFloat and dates and times to
// formatDateTime, and without one, a datetime at exact midnight prints its date only.
QString displayText(const QVariant &v, const QString &format)
{
    if (!v.isValid() || v.isNull())
        return QString();
    if (isNumeric(v)) {
        if (!format.isEmpty())
            return formatFloat(format, v.toDouble());
        if (isIntegral(v))
            return QString::number(v.toLongLong());
        const double d = v.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 1e15)
            return QString::number(qlonglong(d));
        return QString::number(d, 'g', 15);
    }
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (v.typeId() == QMetaType::QDate)
        return formatDateTime(format.isEmpty() ? QStringLiteral("yyyy-mm-dd") : format, v.toDate().startOfDay());
    if (v.typeId() == QMetaType::QTime)
        return formatDateTime(format.isEmpty() ? QStringLiteral("hh:nn:ss") : format,
                              QDateTime(QDate(1899, 12, 30), v.toTime()));
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        QString f = format;
        if (f.isEmpty())
            f = dt.time() == QTime(0, 0) ? QStringLiteral("yyyy-mm-dd") : QStringLiteral("yyyy-mm-dd hh:nn:ss");
        return formatDateTime(f, dt);
    }
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    // Text is formatted as a number only when a format is given and the whole trimmed text parses;
    // otherwise it is returned unchanged.
    if (!format.isEmpty() && isTextual(v)) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok)
            return formatFloat(format, d);
    }
    return v.toString();
}

// Only the first run of pattern characters is the number, and text before and after it is copied.
// For "Total: #,##0.00 kg" the digits "1234.50" become "1,234" and "50", since two '0's keep two
// decimals, giving "Total: 1,234.50 kg".
QString formatFloat(const QString &pattern, double value)
{
    // Supported: optional text around one number pattern made of '#', '0', ',' and '.'.
    int first = -1, last = -1;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'#' || c == u'0' || c == u',' || c == u'.') {
            if (first < 0) first = i;
            last = i;
        } else if (first >= 0) {
            break;
        }
    }
    if (first < 0)
        return pattern;
    const QString num = pattern.mid(first, last - first + 1);
    const int dot = int(num.indexOf(u'.'));
    const QString intPart = dot < 0 ? num : num.left(dot);
    const QString fracPart = dot < 0 ? QString() : num.mid(dot + 1);
    const int minFrac = int(fracPart.count(u'0'));
    const int maxFrac = int(fracPart.size());
    const bool grouping = intPart.contains(u',');
    const int minInt = int(intPart.count(u'0'));

    const double rounded = vx::RoundTo(maxFrac, value);
    QString digits = QString::number(std::abs(rounded), 'f', maxFrac);
    QString ip = digits, fp;
    if (maxFrac > 0) {
        ip = digits.section(u'.', 0, 0);
        fp = digits.section(u'.', 1, 1);
        while (fp.size() > minFrac && fp.endsWith(u'0'))
            fp.chop(1);
    }
    // With no '0' in the integer part a zero integer is dropped, so "#.##" with 0.5 gives ".5". If
    // nothing is left at all, the result is "0".
    if (ip == u"0" && minInt == 0)
        ip.clear();
    while (ip.size() < minInt)
        ip.prepend(u'0');
    if (grouping) {
        // Commas are inserted every three digits from the right: "1234567" becomes "1234,567",
        // then "1,234,567".
        for (int i = int(ip.size()) - 3; i > 0; i -= 3)
            ip.insert(i, u',');
    }
    QString out = ip;
    if (!fp.isEmpty())
        out += u'.' + fp;
    if (out.isEmpty())
        out = QStringLiteral("0");
    // The minus sign is added only when a nonzero digit remains, so a value that rounds to zero
    // never prints as "-0".
    const bool negative = rounded < 0 && out.contains(QRegularExpression(QStringLiteral("[1-9]")));
    return pattern.left(first) + (negative ? QStringLiteral("-") : QString()) + out + pattern.mid(last + 1);
}

// Rewrites the pattern letter by letter into a QLocale format string, then formats it with the C
// locale so names and digits do not depend on the system locale. An invalid value gives empty
// text.
QString formatDateTime(const QString &pattern, const QDateTime &value)
{
    if (!value.isValid())
        return QString();
    // Delphi letters: m month (minutes right after h), n minutes, quoted text kept.
    QString qt;
    bool afterHour = false;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // Quoted text becomes a Qt quoted literal with inner single quotes doubled; an unclosed
        // quote runs to the end of the pattern.
        if (c == u'\'' || c == u'"') {
            const int end = int(pattern.indexOf(c, i + 1));
            const QString lit = pattern.mid(i + 1, (end < 0 ? pattern.size() : end) - i - 1);
            qt += u'\'' + QString(lit).replace(u'\'', QStringLiteral("''")) + u'\'';
            i = end < 0 ? int(pattern.size()) : end;
            continue;
        }
        const QChar l = c.toLower();
        // A run of m's right after an h becomes minutes, otherwise months: "hh:mm" gives minutes
        // and "yyyy-mm-dd" gives months. The flag clears after each run, so in "hh:mm:mm" the
        // second run is months.
        if (l == u'm') {
            int j = i;
            while (j < pattern.size() && pattern.at(j).toLower() == u'm') ++j;
            qt += QString(j - i, afterHour ? u'm' : u'M');
            afterHour = false;
            i = j - 1;
        } else if (l == u'n') {
            // n always means minutes and leaves the after-hour flag as it is.
            qt += u'm';
        } else if (l == u'h') {
            qt += u'h';
            afterHour = true;
        } else if (l == u'y' || l == u'd' || l == u's' || l == u'z') {
            qt += l;
            if (l != u'd' && l != u'y') {} else afterHour = false;
        } else if (c.isLetter()) {
            qt += u'\'' + QString(c) + u'\'';
        } else {
            qt += c;
        }
    }
    return QLocale::c().toString(value, qt);
}

// Builds a string literal that tokenize reads back to the same text: it's becomes 'it''s'.
QString quoteLiteral(const QString &text)
{
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// Splits memo text into literal and expression parts in source order, each with its start offset.
// "[[" stands for a literal '[', and consecutive literal characters merge into one part, so
// "Total: [Amount]" gives literal "Total: " at 0 and expression "Amount" at 7.
QList<MemoPart> parseMemo(const QString &memo)
{
    QList<MemoPart> parts;
    QString literal;
    int literalStart = 0;
    int i = 0;
    const int n = int(memo.size());
    // Called before each expression and once at the end, so pending literal text is emitted in
    // order and no empty literal part is ever added.
    auto flush = [&] {
        if (!literal.isEmpty()) {
            MemoPart p;
            p.text = literal;
            p.offset = literalStart;
            parts.append(p);
            literal.clear();
        }
    };
    while (i < n) {
        const QChar c = memo.at(i);
        if (c == u'[' && i + 1 < n && memo.at(i + 1) == u'[') {
            if (literal.isEmpty()) literalStart = i;
            literal += u'[';
            i += 2;
            continue;
        }
        if (c != u'[') {
            if (literal.isEmpty()) literalStart = i;
            literal += c;
            ++i;
            continue;
        }
        // An expression runs to the matching ']' outside string literals.
        int j = i + 1;
        QChar quote;
        // Brackets inside quotes do not end the expression, so [IF(x, ']', 'y')] is one
        // expression. A doubled quote closes and reopens the string, which gives the same result.
        while (j < n) {
            const QChar d = memo.at(j);
            if (!quote.isNull()) {
                if (d == quote) quote = QChar();
            } else if (d == u'\'' || d == u'"') {
                quote = d;
            } else if (d == u']') {
                break;
            }
            ++j;
        }
        // A '[' with no ']' after it throws at the position of the '['.
        if (j >= n)
            throw ExprError(i, QStringLiteral("'[' without a closing ']'"));
        flush();
        MemoPart p;
        p.isExpression = true;
        p.text = memo.mid(i + 1, j - i - 1);
        p.offset = i;
        try {
            p.expr = Expression::parse(p.text);
        } catch (const ExprError &e) {
            // Shifts the error from expression-relative to memo-relative: i + 1 is where the
            // expression text starts, just after the '['.
            throw ExprError(i + 1 + e.pos(), e.message());
        }
        parts.append(p);
        i = j + 1;
    }
    flush();
    return parts;
}

} // namespace vx::report
