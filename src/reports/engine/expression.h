#pragma once
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QHash>
#include <QString>
#include <QVariant>

namespace vx::report {

// A fault in an expression: pos is the 0-based character offset in the expression text.
class ExprError : public std::runtime_error {
public:
    ExprError(int pos, const QString &message)
        : std::runtime_error(message.toStdString()), m_pos(pos), m_message(message) {}
    int pos() const { return m_pos; }
    QString message() const { return m_message; }
    QString describe() const;   // "position 5: unknown name 'x'"
private:
    int m_pos;
    QString m_message;
};

// The small expression language of templates. It reads values and calls registered functions;
// nothing in it can run code, touch files or reach the data service.
struct ExprNode {
    enum Kind { Literal, Name, Unary, Binary, Call };
    Kind kind = Literal;
    QVariant value;          // Literal
    QString name;            // Name, Call, operator of Unary/Binary
    std::vector<std::unique_ptr<ExprNode>> args;
    int pos = 0;
};

// Names an expression may read: dataset fields ("lines.je"), variables, totals, Page, ...
class NameScope {
public:
    virtual ~NameScope() = default;
    // Throws ExprError (with the given pos) for a name it does not know.
    virtual QVariant lookup(const QString &name, int pos) const = 0;
};

class Expression {
public:
    // Throws ExprError on a syntax fault.
    static std::shared_ptr<const Expression> parse(const QString &text);
    QVariant evaluate(const NameScope &scope) const;   // throws ExprError
    const QString &text() const { return m_text; }
    // Every name the expression reads (dataset fields and variables), for checks at load time.
    QStringList names() const;

private:
    QString m_text;
    std::unique_ptr<ExprNode> m_root;
};

// Registered report functions: name (case-insensitive) -> callable. IF is built into the
// evaluator so only the chosen branch runs.
struct ReportFunction {
    QString name;
    int minArgs = 0;
    int maxArgs = 0;          // -1: any number
    std::function<QVariant(const QVariantList &)> call;
    QString category;
    QString description;
};

class FunctionRegistry {
public:
    void add(ReportFunction f);
    const ReportFunction *find(const QString &name) const;
    QStringList names() const;
private:
    QHash<QString, ReportFunction> m_functions;   // key: upper-case name
};

// The process-wide registry, filled with the built-in functions on first use
// (SmallToBig, FormatFloat, FormatDateTime, Trim, Copy, Length, ...).
FunctionRegistry &functions();

// Shared value rules, also used when a memo prints a value.
bool isNumeric(const QVariant &v);
QString displayText(const QVariant &v, const QString &format = QString());
// Delphi-style number and date patterns ("#,##0.00", "yyyy-mm-dd hh:nn:ss").
QString formatFloat(const QString &pattern, double value);
QString formatDateTime(const QString &pattern, const QDateTime &value);
// A text as a string literal of the language: wrapped in single quotes, inner quotes doubled.
QString quoteLiteral(const QString &text);

// A memo: literal text with [expression] parts. "[[" writes a literal '['.
struct MemoPart {
    bool isExpression = false;
    QString text;                               // literal text, or the expression source
    int offset = 0;                             // where the part starts in the memo
    std::shared_ptr<const Expression> expr;
};
// Throws ExprError with the position inside the memo text.
QList<MemoPart> parseMemo(const QString &memo);

} // namespace vx::report
