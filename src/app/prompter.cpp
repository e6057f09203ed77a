/*
 * Routes every message, question, input and file dialog through one global Prompter pointer. It
 * starts at a silent instance whose questions answer false and whose dialogs return empty, and
 * setPrompter swaps it. The free helpers supply the default title when none is given. The export
 * save dialog remembers the folder of the last chosen file for the rest of the run.
 * ScriptedPrompter records each call and answers from its queues.
 */
#include "app/prompter.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vx {
namespace {
class SilentPrompter : public Prompter {
public:
    void info(const QString &, const QString &) override {}
    bool askYesNo(const QString &, const QString &) override { return false; }
    bool askOkCancel(const QString &, const QString &) override { return false; }
    bool input(const QString &, const QString &, QString &, bool) override { return false; }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
};
SilentPrompter g_silent;
// This pointer is never null, so prompter() dereferences it without a check.
Prompter *g_current = &g_silent;
// Empty until an export file is chosen in this run, or after it is reset.
QString g_exportFolder;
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

bool AskOkCancel(const QString &text, const QString &title)
{
    return prompter().askOkCancel(text, title.isEmpty() ? defaultTitle() : title);
}

QString lastExportFolder()
{
    if (!g_exportFolder.isEmpty())
        return g_exportFolder;
    // Not the working folder: that is wherever the program happened to be started from.
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The home folder is used when no documents location is known or it does not exist.
    return docs.isEmpty() || !QDir(docs).exists() ? QDir::homePath() : docs;
}

void setLastExportFolder(const QString &folder)
{
    g_exportFolder = folder;
}

QString exportSaveFileName(const QString &title, const QString &filter, const QString &fileName)
{
    // Only the name of the suggestion counts: a title or a stored name may carry separators.
    QString name = fileName;
    // Backslashes become '/' first so QFileInfo strips a folder in either notation: "a\b.xlsx"
    // gives "b.xlsx".
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = QFileInfo(name).fileName();
    const QString start = QDir(lastExportFolder()).filePath(name);
    // Without a name, the dialog starts at the folder itself rather than at a path ending in '/'.
    const QString chosen = prompter().saveFileName(title, filter, name.isEmpty() ? lastExportFolder() : start);
    // A cancelled dialog leaves the remembered folder unchanged.
    if (!chosen.isEmpty())
        setLastExportFolder(QFileInfo(chosen).absolutePath());
    return chosen;
}

void ScriptedPrompter::info(const QString &text, const QString &title)
{
    shown.append({QStringLiteral("info"), title, text});
}

bool ScriptedPrompter::askYesNo(const QString &text, const QString &title)
{
    shown.append({QStringLiteral("ask"), title, text});
    // Answers are used first in, first out. An empty queue answers false, like the silent
    // prompter.
    return answers.isEmpty() ? false : answers.takeFirst();
}

bool ScriptedPrompter::askOkCancel(const QString &text, const QString &title)
{
    shown.append({QStringLiteral("okcancel"), title, text});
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

QString ScriptedPrompter::openFileName(const QString &title, const QString &filter, const QString &dir)
{
    // The file dialog's start is recorded in path, and its filter in text.
    shown.append({QStringLiteral("open"), title, filter, dir});
    return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
}

QString ScriptedPrompter::saveFileName(const QString &title, const QString &filter, const QString &name)
{
    shown.append({QStringLiteral("save"), title, filter, name});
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
