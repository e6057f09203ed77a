/*
 * Builds the window for entry 801 by embedding a TFmSystemSet dialog as a plain child of a
 * BusinessWindow body and registers a factory for "801" that ignores its parameter map. The
 * dialog's finished signal is passed to done(), so the embedded OK or Cancel closes the frame
 * window with the same result code.
 */
#include "admin/adminwindows.h"

#include "admin/systemset.h"
#include "workspace/mainwindow.h"
#include "workspace/windowregistry.h"

#include <QVBoxLayout>

namespace vx {

namespace {
QStringList mainGroupCaptions()
{
    QStringList captions;
    // Groups run from 1 to 8, so list index 0 holds group 1's caption, and that index is what the
    // menu combo stores.
    for (int g = 1; g <= 8; ++g)
        captions << mainGroupCaption(g);
    return captions;
}
} // namespace

TFmSystemSetWindow::TFmSystemSetWindow(const QString &settingsPath)
    : BusinessWindow(QStringLiteral("801"), QStringLiteral("系统设置"))
{
    // The settings dialog is used as a page of this window: its own OK/Cancel end the window.
    m_settings = new TFmSystemSet(mainGroupCaptions(), settingsPath, body());
    m_settings->setWindowFlags(Qt::Widget);
    auto *lay = new QVBoxLayout(body());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(m_settings);
    connect(m_settings, &QDialog::finished, this, &QDialog::done);
    resize(m_settings->sizeHint());
}

void registerAdminWindows(WindowRegistry &registry)
{
    registry.registerWindow(QStringLiteral("801"),
                            [](const QVariantMap &) { return new TFmSystemSetWindow(); });
}

} // namespace vx
