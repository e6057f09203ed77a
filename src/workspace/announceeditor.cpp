/*
 * A window for one announcement: editing its header, choosing recipient stores, adding and
 * fetching attachment files, publishing, and confirming reading. The constructor builds controls
 * over doc's datasets, registers three of them, and then loads the id from the arguments or starts
 * a new announcement. showDocument copies header values into the controls, and takeControls copies
 * them back before any check or write, so between those calls the controls hold the working
 * values. Uploads and downloads run asynchronously through AttachmentTransfer, and m_transfers
 * counts those in flight so the waiting banner stays up until the last one ends.
 */
#include "workspace/announceeditor.h"

#include "app/log.h"
#include "app/paths.h"
#include "app/prompter.h"
#include "controls/buttons.h"
#include "controls/datagrid.h"
#include "data/dataerror.h"
#include "data/datasetmodel.h"
#include "data/dmdb.h"
#include "data/services.h"
#include "data/showing.h"
#include "data/session.h"
#include "workspace/announcelist.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace vx {

using namespace Qt::StringLiterals;

namespace {

DataGrid *makeGrid(QWidget *parent, const QString &name, DatasetModel *model)
{
    auto *g = new DataGrid(parent);
    g->setObjectName(name);
    g->setModel(model);
    return g;
}

// An empty text clears the selection rather than adding an empty item. A stored value missing from
// the list is appended and selected, so a type no longer in types() still shows as it was saved.
void setComboText(QComboBox *box, const QString &text)
{
    const int i = box->findText(text);
    if (i >= 0) {
        box->setCurrentIndex(i);
    } else if (text.isEmpty()) {
        box->setCurrentIndex(-1);
    } else {
        box->addItem(text);
        box->setCurrentIndex(box->count() - 1);
    }
}

} // namespace

// doc and m_rules are both given RFConn of the TDMDB instance.
TFM_GG::TFM_GG(const QVariantMap &args)
    : BusinessWindow(kAnnouncementMenu, u"系统公告"_s),
      doc(&TDMDB::instance().RFConn),
      m_rules(&TDMDB::instance().RFConn)
{
    setObjectName(u"TFM_GG"_s);
    setArguments(args);
    resize(960, 640);
    doc.header.setObjectName(u"RFGG"_s);
    doc.recipients.setObjectName(u"RFGGMD"_s);
    doc.attachments.setObjectName(u"RFGGWJ"_s);

    // The announcement.
    m_number = new QLineEdit(body());
    m_number->setObjectName(u"edDJBH"_s);
    m_number->setReadOnly(true);
    m_title = new QLineEdit(body());
    m_title->setObjectName(u"edGGBT"_s);
    m_effective = new QDateEdit(body());
    m_effective->setObjectName(u"deSXRQ"_s);
    m_effective->setCalendarPopup(true);
    m_effective->setDisplayFormat(u"yyyy-MM-dd"_s);
    m_days = new QLineEdit(body());
    m_days->setObjectName(u"edGGTS"_s);
    // Accepts nothing or up to five digits; takeControls stores an empty field as a null GGTS.
    m_days->setValidator(new QRegularExpressionValidator(QRegularExpression(u"\\d{0,5}"_s), m_days));
    m_type = new QComboBox(body());
    m_type->setObjectName(u"cbGGLX"_s);
    m_type->addItems(Announcements::types());
    m_importance = new QComboBox(body());
    m_importance->setObjectName(u"cbZYCD"_s);
    m_importance->addItems(Announcements::importances());
    m_content = new QPlainTextEdit(body());
    m_content->setObjectName(u"meGGLR"_s);
    m_content->setMaximumHeight(120);

    auto *form = new QGridLayout;
    form->addWidget(new QLabel(u"公告号"_s, body()), 0, 0);
    form->addWidget(m_number, 0, 1);
    form->addWidget(new QLabel(u"生效日期"_s, body()), 0, 2);
    form->addWidget(m_effective, 0, 3);
    form->addWidget(new QLabel(u"保留天数"_s, body()), 0, 4);
    form->addWidget(m_days, 0, 5);
    form->addWidget(new QLabel(u"公告标题"_s, body()), 1, 0);
    form->addWidget(m_title, 1, 1, 1, 5);
    form->addWidget(new QLabel(u"公告类型"_s, body()), 2, 0);
    form->addWidget(m_type, 2, 1);
    form->addWidget(new QLabel(u"重要程度"_s, body()), 2, 2);
    form->addWidget(m_importance, 2, 3);
    form->addWidget(new QLabel(u"公告内容"_s, body()), 3, 0, Qt::AlignTop);
    form->addWidget(m_content, 3, 1, 1, 5);

    // Recipients.
    m_availableModel = new DatasetModel(&doc.available, this);
    m_chosenModel = new DatasetModel(&doc.recipients, this);
    m_filesModel = new DatasetModel(&doc.attachments, this);
    // All three grids are read-only; recipients and attachments change only through doc's choose,
    // unchoose and attachment methods.
    for (DatasetModel *m : {m_availableModel, m_chosenModel, m_filesModel}) {
        m->setReadOnly(true);
        m->setTitle(u"mdbh"_s, u"门店编号"_s);
        m->setTitle(u"mdmc"_s, u"门店名称"_s);
        m->setTitle(u"fgroupcaption"_s, u"区域"_s);
    }
    m_filesModel->setTitle(u"WJMC"_s, u"文件名称"_s);
    m_filesModel->setTitle(u"WJLX"_s, u"类型"_s);
    m_filesModel->setTitle(u"WJDX"_s, u"大小"_s);
    m_filesModel->setTitle(u"INDATE"_s, u"上传时间"_s);
    m_filesModel->setTitle(u"CZY"_s, u"上传人"_s);
    m_available = makeGrid(body(), u"DBGridWXMD"_s, m_availableModel);
    m_chosen = makeGrid(body(), u"DBGridYXMD"_s, m_chosenModel);
    m_files = makeGrid(body(), u"DBGridFJ"_s, m_filesModel);
    for (DataGrid *g : {m_available, m_chosen, m_files})
        setGridTag(g, 0);
    // Double-clicking an attachment row starts its download.
    connect(m_files, &DataGrid::rowDoubleClicked, this, &TFM_GG::downloadAttachment);

    auto button = [this](const QString &caption, const QString &name) {
        auto *b = new FlatButton(caption, body());
        b->setObjectName(name);
        return b;
    };
    FlatButton *addStores = button(u">"_s, u"btAddMD"_s);
    FlatButton *removeStores = button(u"<"_s, u"btDelMD"_s);
    connect(addStores, &QAbstractButton::clicked, this, &TFM_GG::addStoresClick);
    connect(removeStores, &QAbstractButton::clicked, this, &TFM_GG::removeStoresClick);
    auto *moveButtons = new QVBoxLayout;
    moveButtons->addStretch();
    moveButtons->addWidget(addStores);
    moveButtons->addWidget(removeStores);
    moveButtons->addStretch();
    auto *availableBox = new QGroupBox(u"未选门店"_s, body());
    (new QVBoxLayout(availableBox))->addWidget(m_available);
    auto *chosenBox = new QGroupBox(u"已选门店"_s, body());
    (new QVBoxLayout(chosenBox))->addWidget(m_chosen);
    auto *stores = new QHBoxLayout;
    stores->addWidget(availableBox, 1);
    stores->addLayout(moveButtons);
    stores->addWidget(chosenBox, 1);

    // Attachments.
    FlatButton *addFile = button(u"增加附件"_s, u"btAddFJ"_s);
    FlatButton *removeFile = button(u"删除附件"_s, u"btDelFJ"_s);
    connect(addFile, &QAbstractButton::clicked, this, &TFM_GG::addAttachmentClick);
    connect(removeFile, &QAbstractButton::clicked, this, &TFM_GG::removeAttachmentClick);
    auto *filesBox = new QGroupBox(u"公告附件"_s, body());
    auto *filesLayout = new QVBoxLayout(filesBox);
    auto *fileButtons = new QHBoxLayout;
    fileButtons->addWidget(addFile);
    fileButtons->addWidget(removeFile);
    fileButtons->addStretch();
    filesLayout->addLayout(fileButtons);
    filesLayout->addWidget(m_files);
    m_files->setMinimumHeight(90);
    filesBox->setMaximumHeight(180);

    // Who has read it (published announcements only).
    m_readPanel = new QGroupBox(u"阅读情况"_s, body());
    m_readPanel->setObjectName(u"pnYDXX"_s);
    m_readers = new QPlainTextEdit(m_readPanel);
    m_readers->setObjectName(u"meYDXX"_s);
    m_readers->setReadOnly(true);
    m_author = new QLabel(m_readPanel);
    m_author->setObjectName(u"lbFBRY"_s);
    m_authorStore = new QLabel(m_readPanel);
    m_authorStore->setObjectName(u"lbFBDW"_s);
    auto *readLayout = new QGridLayout(m_readPanel);
    readLayout->addWidget(new QLabel(u"发布人员"_s, m_readPanel), 0, 0);
    readLayout->addWidget(m_author, 0, 1);
    readLayout->addWidget(new QLabel(u"发布单位"_s, m_readPanel), 1, 0);
    readLayout->addWidget(m_authorStore, 1, 1);
    readLayout->addWidget(m_readers, 2, 0, 1, 2);

    m_waiting = new QLabel(body());
    m_waiting->setObjectName(u"pnWait"_s);
    m_waiting->setAlignment(Qt::AlignCenter);
    m_waiting->setStyleSheet(u"QLabel { background: #fff8dc; border: 1px solid #c8a000; padding: 8px; }"_s);
    m_waiting->hide();

    FlatButton *insertButton = button(u"新加(N)"_s, u"sbInsert"_s);
    FlatButton *saveButton = button(u"保存(C)"_s, u"sbSave"_s);
    FlatButton *publishButton = button(u"发布(B)"_s, u"sbPublish"_s);
    m_read = button(u"阅读确认(V)"_s, u"sbRead"_s);
    FlatButton *closeButton = button(u"关闭(X)"_s, u"sbClose"_s);
    connect(insertButton, &QAbstractButton::clicked, this, &TFM_GG::sbInsertClick);
    connect(saveButton, &QAbstractButton::clicked, this, &TFM_GG::sbSaveClick);
    connect(publishButton, &QAbstractButton::clicked, this, &TFM_GG::sbPublishClick);
    connect(m_read, &QAbstractButton::clicked, this, &TFM_GG::sbReadClick);
    connect(closeButton, &QAbstractButton::clicked, this, &QDialog::close);
    // 关闭 keeps its place at the right end: 阅读确认 appears only once the announcement is
    // published, and must not take the spot the user reaches for to close.
    auto *buttons = new QHBoxLayout;
    // The read button takes its place in this row from the start; showDocument only hides it while
    // the announcement is unpublished.
    for (FlatButton *b : {insertButton, saveButton, publishButton, m_read})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(closeButton);

    auto *left = new QVBoxLayout;
    left->addLayout(form);
    left->addLayout(stores, 2);
    left->addWidget(filesBox, 1);
    auto *columns = new QHBoxLayout;
    columns->addLayout(left, 3);
    columns->addWidget(m_readPanel, 1);
    auto *layout = new QVBoxLayout(body());
    layout->addLayout(buttons);
    layout->addWidget(m_waiting);
    layout->addLayout(columns, 1);

    addDataset(&doc.header);
    addDataset(&doc.recipients);
    addDataset(&doc.attachments);
    FormCreate();

    const Session &s = Session::current();
    const QString id = args.value(u"id"_s).toString();
    try {
        // A missing id, or a load that returns false, starts a new announcement. A DataError is
        // only logged, and showDocument then clears the controls if no header row is present.
        if (id.isEmpty() || !doc.load(id, s.userCode))
            newAnnouncement();
    } catch (const DataError &e) {
        WriteLogLine(u"公告打开失败："_s + e.message());
    }
    showDocument();
}

// True while any upload or download started by this window has not yet reported finished.
bool TFM_GG::transferRunning() const
{
    return m_transfers > 0;
}

void TFM_GG::showDocument()
{
    // With the header closed or without a row, every control is cleared and the date falls back to
    // announcementToday().
    const bool open = doc.header.isOpen() && !doc.header.isEmpty();
    m_number->setText(open ? doc.header.value(u"DJBH"_s).toString() : QString());
    m_title->setText(open ? doc.header.value(u"GGBT"_s).toString() : QString());
    m_content->setPlainText(open ? doc.header.value(u"GGLR"_s).toString() : QString());
    const QDate effective = open ? doc.header.value(u"SXRQ"_s).toDate() : QDate();
    m_effective->setDate(effective.isValid() ? effective : announcementToday());
    m_days->setText(open ? doc.header.value(u"GGTS"_s).toString() : QString());
    setComboText(m_type, open ? doc.header.value(u"GGLX"_s).toString() : QString());
    setComboText(m_importance, open ? doc.header.value(u"ZYCD"_s).toString() : QString());

    // Key and read-status columns are kept out of the recipient and attachment grids.
    for (const QString &f : {u"mxID"_s, u"ID"_s, u"YDXX"_s, u"YDXXBZ"_s})
        m_chosen->hideColumn(f);
    for (const QString &f : {u"mxID"_s, u"ID"_s, u"WJID"_s})
        m_files->hideColumn(f);

    // The read button and reader panel appear only for a published announcement, and only then are
    // the readers queried.
    const bool published = doc.isPublished();
    m_read->setVisible(published);
    m_readPanel->setVisible(published);
    if (published)
        refreshReaders();
}

// Does nothing without a header row. Only fields whose value differs are set, so an unchanged form
// leaves the header in Browse and nothing is posted; for example, a days text of " 30 " is stored
// as 30, and an empty one as null.
void TFM_GG::takeControls()
{
    if (!doc.header.isOpen() || doc.header.isEmpty())
        return;
    auto put = [this](const QString &field, const QVariant &v) {
        if (doc.header.value(field) != v)
            doc.header.setValue(field, v);
    };
    put(u"GGBT"_s, m_title->text());
    put(u"GGLR"_s, m_content->toPlainText());
    put(u"SXRQ"_s, m_effective->date());
    const QString days = m_days->text().trimmed();
    put(u"GGTS"_s, days.isEmpty() ? QVariant() : QVariant(days.toLongLong()));
    put(u"GGLX"_s, m_type->currentText());
    put(u"ZYCD"_s, m_importance->currentText());
    if (doc.header.state() != Dataset::State::Browse)
        doc.header.post();
}

// On a DataError the panel keeps its previous text and the error is only logged; author.value(0)
// and value(1) give empty strings when the list is shorter.
void TFM_GG::refreshReaders()
{
    try {
        m_readers->setPlainText(m_rules.readers(doc.id()).join(u'\n'));
        const QStringList author = m_rules.authorOf(doc.id());
        m_author->setText(author.value(0));
        m_authorStore->setText(author.value(1));
    } catch (const DataError &e) {
        WriteLogLine(u"公告阅读情况查询失败："_s + e.message());
    }
}

// Returns false when no number was obtained; a DataError from GetNextDocNo counts as an empty
// number, but an error from doc.create reaches the caller.
bool TFM_GG::newAnnouncement()
{
    // Without its number an announcement could be saved with an empty DJBH: no number, no new
    // announcement (the one on screen, if any, stays).
    QString number;
    try {
        number = GetNextDocNo(u"GG"_s, 1).trimmed();
    } catch (const DataError &e) {
        WriteLogLine(u"公告号取号失败："_s + e.message());
    }
    if (number.isEmpty()) {
        WriteLogLine(u"公告号取号失败：没有取到公告号"_s);
        ShowInfo(u"取公告号失败，不能新加公告！"_s);
        return false;
    }
    const Session &s = Session::current();
    doc.create(s.userCode, s.storeCode, GetServerTime(), number);
    return true;
}

void TFM_GG::sbInsertClick()
{
    if (!haveRight(u"新建"_s))
        return;
    try {
        // The return value is ignored; showDocument runs either way, so after a failed numbering
        // the previous announcement stays on screen.
        newAnnouncement();
    } catch (const DataError &e) {
        WriteLogLine(u"新加公告失败："_s + e.message());
    }
    showDocument();
}

// Shared by save and publish. It returns false with no message when there is no document or it is
// already published; otherwise it copies the controls into the header and shows checkSave's
// problem, checked against today's date.
bool TFM_GG::readyToWrite()
{
    if (!doc.hasDocument() || doc.isPublished())
        return false;
    takeControls();
    const QString problem = doc.checkSave(announcementToday());
    if (!problem.isEmpty()) {
        ShowInfo(problem);
        return false;
    }
    return true;
}

void TFM_GG::sbSaveClick()
{
    if (!haveRight(u"新建"_s))
        return;
    if (!readyToWrite())
        return;
    // The success message appears only when runShowing returns true.
    if (!runShowing(u"数据保存失败！"_s, [this] { doc.save(); }, u"公告保存失败"_s))
        return;
    ShowInfo(u"保存成功"_s);
}

void TFM_GG::sbPublishClick()
{
    // Publishing asks for a different right from saving, and it passes through the same save
    // checks in readyToWrite.
    if (!haveRight(u"审核"_s))
        return;
    // Publishing writes the announcement too: a published one stays as it was published, and
    // a draft goes out only when it would pass the save checks.
    if (!readyToWrite())
        return;
    if (!runShowing(u"发布失败！"_s, [this] { doc.publish(); }, u"公告发布失败"_s))
        return;
    ShowInfo(u"发布成功！"_s);
    // Redrawn so the window switches to the published view, with the read button and reader panel.
    showDocument();
}

void TFM_GG::sbReadClick()
{
    const Session &s = Session::current();
    bool confirmed = false;
    // Two separate failures: runShowing returning false ends here, while a confirmReading result
    // of false is reported afterwards with its own message.
    const bool ran = runShowing(u"阅读失败！"_s, [&] {
        confirmed = m_rules.confirmReading(doc.id(), s.storeCode, s.userCode, s.userName, GetServerTime());
    }, u"公告阅读确认失败"_s);
    if (!ran)
        return;
    if (!confirmed) {
        ShowInfo(u"阅读失败！"_s);
        return;
    }
    ShowInfo(u"阅读成功！"_s);
    refreshReaders();
}

void TFM_GG::addStoresClick()
{
    // Passes the rows selected in the available-stores grid to doc.choose.
    doc.choose(m_available->selectedSourceRows());
}

void TFM_GG::removeStoresClick()
{
    doc.unchoose(m_chosen->selectedSourceRows());
}

void TFM_GG::showWaiting(const QString &text)
{
    m_waiting->setText(text);
    m_waiting->show();
}

void TFM_GG::hideWaiting()
{
    // The transfer callbacks lower m_transfers before calling this, so only the last transfer to
    // finish hides the banner.
    if (m_transfers == 0)
        m_waiting->hide();
}

void TFM_GG::addAttachmentClick()
{
    if (!haveRight(u"新建"_s))
        return;
    if (doc.isPublished())
        return;
    // A cancelled dialog gives an empty name and nothing happens.
    const QString file = prompter().openFileName(u"增加附件"_s, u"所有文件 (*)"_s, QString());
    if (file.isEmpty())
        return;
    const QFileInfo fi(file);
    const QDateTime now = GetServerTime();
    // The server name is the key from the base name and server time plus the original suffix;
    // "plan.v2.pdf" has completeBaseName "plan.v2" and suffix "pdf", so it is stored as key +
    // ".pdf".
    const QString key = AnnouncementDoc::fileKey(fi.completeBaseName(), now);
    const QString serverName = key + (fi.suffix().isEmpty() ? QString() : u'.' + fi.suffix());
    showWaiting(u"正在上传附件文件..."_s);
    // Counted before the transfer starts, so a finishing transfer cannot hide the banner while
    // this one runs.
    ++m_transfers;
    auto *transfer = new AttachmentTransfer(this);
    const QString user = Session::current().userCode;
    // Each upload captures its own file, key, user and time, so simultaneous uploads each add
    // their own row. The row is added only after a successful upload; a failure is only logged,
    // and the transfer object is deleted later either way.
    connect(transfer, &AttachmentTransfer::finished, this,
            [this, transfer, file, key, user, now](bool ok, const QString &error) {
                --m_transfers;
                hideWaiting();
                transfer->deleteLater();
                if (!ok) {
                    WriteLogLine(u"附件上传失败："_s + error);
                    return;
                }
                ShowInfo(u"附件文件上传成功！"_s);
                doc.addAttachment(file, key, user, now);
            });
    transfer->startUpload(file, kAnnouncementFolder, serverName);
}

void TFM_GG::removeAttachmentClick()
{
    if (!haveRight(u"新建"_s))
        return;
    if (doc.isPublished())
        return;
    doc.removeAttachments(m_files->selectedSourceRows());
}

void TFM_GG::downloadAttachment(int row)
{
    // Ignores a row index outside the attachment dataset.
    if (row < 0 || row >= doc.attachments.rowCount())
        return;
    const QString key = doc.attachments.value(row, u"WJID"_s).toString();
    const QString ext = doc.attachments.value(row, u"WJLX"_s).toString();
    // The server file is fetched as the folder, then the key followed by WJLX as stored, which
    // mirrors the key plus dotted suffix written on upload.
    const QString name = AnnouncementDoc::saveName(doc.attachments.value(row, u"WJMC"_s).toString(), ext);
    const QString target = prompter().saveFileName(u"下载附件"_s, u"所有文件 (*)"_s,
                                                   programDir() + u"Downloads/"_s + name);
    if (target.isEmpty())
        return;
    // The target's folder is created first, since the suggested path lies under Downloads in
    // programDir(), which may not exist yet.
    QDir().mkpath(QFileInfo(target).absolutePath());
    showWaiting(u"正在下载附件，请稍候...  "_s);
    ++m_transfers;
    auto *transfer = new AttachmentTransfer(this);
    connect(transfer, &AttachmentTransfer::finished, this,
            [this, transfer](bool ok, const QString &error) {
                --m_transfers;
                hideWaiting();
                transfer->deleteLater();
                if (!ok) {
                    WriteLogLine(u"附件下载失败："_s + error);
                    return;
                }
                ShowInfo(u"附件下载成功！"_s);
            });
    transfer->startDownload(kAnnouncementFolder + u'/' + key + ext, target);
}

} // namespace vx
