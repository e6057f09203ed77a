#pragma once
// Entry rules of the prescription boxes. A prescription has twelve measurements per eye
// (c1_r .. c12_l), all kept as text; the rules below format the powers when a box is left.
//
// Rule set 1 (sales slip, registration window): a sphere or cylinder box (on the slip also the
// contact-lens box) is read as a number and written back as "0.00" with a sign: "+" when the
// typed text had one, else "-" (1.5 -> -1.50, +1.5 -> +1.50, 0 -> -0.00). On the slip an ADD
// box is written back without a sign (-2 -> 2.00).
// Rule set 2 (the customer editor's panel): a sphere, cylinder or contact-lens text without a
// sign gets "-", then a text without "." gets ".00"; an ADD text without "." gets ".00".
// Both sets format when the box is left, never while the user is typing.

#include <QList>
#include <QString>
#include <QVariantMap>

namespace vx::customers {

enum class RuleSet { Slip = 1, Registration = 11, Editor = 2 };

struct PrescriptionCell {
    int number = 1;      // 1..12
    bool right = true;   // right eye ("_r") or left eye ("_l")
    QString field() const { return QStringLiteral("c%1_").arg(number) + (right ? QStringLiteral("r") : QStringLiteral("l")); }
};

namespace prescription {

// Caption of a measurement column (1 "球镜" .. 12 "原光").
QString title(int number);
// Column order of the measurements: the slip puts pupil height (8) last, the editor and the
// registration window put it after the contact-lens power (7).
QList<int> columnOrder(RuleSet set);

// The characters a box accepts from the keyboard; empty = no filter.
QString allowedCharacters(RuleSet set, int number);

// Outcome of leaving a box.
struct Leave {
    bool ok = true;          // false: the text is not a number; it stays as typed
    QString text;            // the text to show (formatted, or unchanged)
    QString message;         // the message to show when !ok
};
Leave onLeave(RuleSet set, int number, const QString &text);

// The single rules, for callers that need them alone.
bool isNumber(const QString &text);
QString signedPower(const QString &text);     // rule set 1, sphere/cylinder/contact lens
QString unsignedPower(const QString &text);   // rule set 1, ADD on the slip
QString editorPower(const QString &text);     // rule set 2, sphere/cylinder/contact lens
QString editorAdd(const QString &text);       // rule set 2, ADD

// Every measurement field name c1_r, c1_l, ..., c12_l.
QStringList cellFields();

// A value no eye is usually measured at: sphere beyond +-20.00 or cylinder beyond +-6.00 or
// either off the 0.25 steps, an axis that is not a whole 0-180 while a cylinder is set, ADD
// outside 0.50-4.00, a pupillary distance outside 20-40 mm per eye or 40-80 mm for both. Such a
// value can still be real (a high myope), so it is a warning and never a refusal. Blank boxes
// and texts that are not numbers (refused on leaving) give none; the total is kept on "c5_r".
struct Doubt {
    QString field;     // "c1_r" .. ; "c5_r" for the two eyes' distance together
    QString message;
};
QList<Doubt> doubts(const QVariantMap &values);   // keys "c1_r" .. "c12_l", any case

} // namespace prescription
} // namespace vx::customers
