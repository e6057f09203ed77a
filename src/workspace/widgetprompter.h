#pragma once
#include "app/prompter.h"

class QWidget;

namespace vx {

// The desktop client's prompter: message boxes, questions, input boxes and file dialogs as
// real windows, always on top. Information boxes carry the information icon and an OK button;
// yes/no questions the warning icon with Yes and No; OK/Cancel questions the question icon.
// Button and dialog texts are Qt's own, Chinese once installQtTranslations() has run.
class WidgetPrompter : public Prompter {
public:
    void info(const QString &text, const QString &title) override;
    bool askYesNo(const QString &text, const QString &title) override;
    bool askOkCancel(const QString &text, const QString &title) override;
    bool input(const QString &title, const QString &label, QString &value, bool password) override;
    QString openFileName(const QString &title, const QString &filter, const QString &dir) override;
    QString saveFileName(const QString &title, const QString &filter, const QString &name) override;

private:
    static QWidget *parentWindow();
};

} // namespace vx
