#include "app/prompter.h"

namespace vx {
namespace {
class SilentPrompter : public Prompter {
public:
    void info(const QString &, const QString &) override {}
    bool askYesNo(const QString &, const QString &) override { return false; }
    bool input(const QString &, const QString &, QString &, bool) override { return false; }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
};
SilentPrompter g_silent;
Prompter *g_current = &g_silent;
} // namespace

Prompter &prompter() { return *g_current; }
void setPrompter(Prompter *p) { g_current = p ? p : &g_silent; }

void ShowInfo(const QString &text, const QString &title)
{
    prompter().info(text, title.isEmpty() ? defaultTitle() : title);
}

bool AskYesNo(const QString &text, const QString &title)
{
    return prompter().askYesNo(text, title.isEmpty() ? defaultTitle() : title);
}

void ScriptedPrompter::info(const QString &text, const QString &title)
{
    shown.append({QStringLiteral("info"), title, text});
}

bool ScriptedPrompter::askYesNo(const QString &text, const QString &title)
{
    shown.append({QStringLiteral("ask"), title, text});
    return answers.isEmpty() ? false : answers.takeFirst();
}

bool ScriptedPrompter::input(const QString &title, const QString &label, QString &value, bool)
{
    shown.append({QStringLiteral("input"), title, label});
    if (inputs.isEmpty())
        return false;
    value = inputs.takeFirst();
    return true;
}

QString ScriptedPrompter::openFileName(const QString &title, const QString &filter, const QString &)
{
    shown.append({QStringLiteral("open"), title, filter});
    return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
}

QString ScriptedPrompter::saveFileName(const QString &title, const QString &filter, const QString &)
{
    shown.append({QStringLiteral("save"), title, filter});
    return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
}

QStringList ScriptedPrompter::texts() const
{
    QStringList out;
    for (const auto &s : shown)
        out << s.text;
    return out;
}

} // namespace vx
