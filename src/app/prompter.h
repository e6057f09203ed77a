#pragma once
#include <QString>
#include <QStringList>

namespace vx {

// Every message box, question, input box and file dialog of the client goes through the one
// installed Prompter. The desktop client installs a widget-based one; tests install a scripted
// one that records what was shown and answers from a queue, so no test waits for a person.
class Prompter {
public:
    virtual ~Prompter() = default;
    virtual void info(const QString &text, const QString &title) = 0;
    virtual bool askYesNo(const QString &text, const QString &title) = 0;
    // A question with the question icon and OK / Cancel buttons; true when OK.
    virtual bool askOkCancel(const QString &text, const QString &title) = 0;
    // Returns false when the person cancelled.
    virtual bool input(const QString &title, const QString &label, QString &value, bool password) = 0;
    // Empty result when cancelled. filter uses Qt's "Name (*.ext)" form. dir / name: where the
    // dialog starts (a folder, or a file name with or without its folder).
    virtual QString openFileName(const QString &title, const QString &filter, const QString &dir) = 0;
    virtual QString saveFileName(const QString &title, const QString &filter, const QString &name) = 0;
};

// The installed prompter; a silent one that shows nothing and answers "No" when none is set.
Prompter &prompter();
void setPrompter(Prompter *p);  // not owned; nullptr restores the silent default

inline const QString &defaultTitle()
{
    static const QString t = QStringLiteral("信息提示");
    return t;
}

// ShowInfo / AskYesNo: titled "信息提示" when no title is given.
void ShowInfo(const QString &text, const QString &title = QString());
bool AskYesNo(const QString &text, const QString &title = QString());
bool AskOkCancel(const QString &text, const QString &title = QString());

// The save dialog of exports (grids to Excel, reports to PDF ...): it starts in the folder the
// last export went to in this run, at first in the user's documents folder, with `fileName`
// suggested. Returns the chosen path, empty when cancelled.
QString exportSaveFileName(const QString &title, const QString &filter, const QString &fileName);
QString lastExportFolder();
void setLastExportFolder(const QString &folder);  // empty: back to the documents folder

// A prompter for tests: records every call, answers questions and inputs from queues.
class ScriptedPrompter : public Prompter {
public:
    // kind: info, ask (yes/no), okcancel, input, open, save; path: where a file dialog started.
    struct Shown { QString kind, title, text, path; };
    QList<Shown> shown;
    QList<bool> answers;         // askYesNo / askOkCancel answers, first first; "No" when empty
    QStringList inputs;          // input answers; an empty queue cancels
    QStringList fileNames;       // open/save answers; an empty queue cancels

    void info(const QString &text, const QString &title) override;
    bool askYesNo(const QString &text, const QString &title) override;
    bool askOkCancel(const QString &text, const QString &title) override;
    bool input(const QString &title, const QString &label, QString &value, bool password) override;
    QString openFileName(const QString &title, const QString &filter, const QString &dir) override;
    QString saveFileName(const QString &title, const QString &filter, const QString &name) override;

    QStringList texts() const;   // every text shown, in order
    QString lastText() const { return shown.isEmpty() ? QString() : shown.last().text; }
    void clear() { shown.clear(); }
};

} // namespace vx
