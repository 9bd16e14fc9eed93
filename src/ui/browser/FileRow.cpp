/*
 * Decides a file's kind from the extension of its name, draws its row, and carries out a row's
 * actions. isEncrypted and fileIconName both read the text after the last dot of the last path
 * segment, and fileIcon maps that icon name onto icon objects built once and shared. A FileRow is
 * short-lived: it holds the path, the selection flag and references to the wallet store, the
 * shared FileRowState and the host widget. contextMenu builds a fresh row for each action it
 * fires. A failed decryption goes through FileRowState into one reusable alert box.
 */
#include "browser/FileRow.h"

#include "attachments/AttachmentDecryption.h"
#include "attachments/AttachmentsFolder.h"
#include "platform/FileSystem.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "platform/Workspace.h"

#include "resources/Resources.h"

#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

namespace pevra {

namespace {

const QColor selectedFill(0xFF, 0xEF, 0xE7);
const QColor border(0xEE, 0xF0, 0xF1);

// Keeps the case of the extension: "mail/Report.PDF" gives "PDF". A name with no dot, or whose
// only dot is at position 0 as in ".profile", gives an empty string.
QString extensionOf(const QString& fileURL)
{
    const QString name = fileURL.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1) : QString();
}

// Theme names where the desktop has an equivalent icon; our own picture stands behind each.
QIcon symbol(const QString& theme, const QString& bundled)
{
    return QIcon::fromTheme(theme, QIcon(QStringLiteral(":/images/%1.svg").arg(bundled)));
}

} // namespace

FileRow::FileRow(QString fileURL, bool isSelected, WalletDataStore& walletStore, FileRowState& state, QWidget* host)
    : m_fileURL(std::move(fileURL))
    , m_isSelected(isSelected)
    , m_walletStore(walletStore)
    , m_state(state)
    , m_host(host)
{}

QString FileRow::fileName() const
{
    return m_fileURL.section(u'/', -1);
}

bool FileRow::isEncrypted(const QString& fileURL)
{
    // The test is on the end of the extension, so both "a.pdf_pevra" and "a._PEVRA" count as
    // encrypted.
    return extensionOf(fileURL).toLower().endsWith(QStringLiteral("_pevra"));
}

QString FileRow::fileIconName(const QString& fileURL)
{
    const QString extension = extensionOf(fileURL).toLower();
    // Checked first, so an encrypted PDF shows the logo rather than the PDF icon; anything
    // unmatched falls to "doc".
    if (extension.endsWith(QStringLiteral("_pevra")))
        return QStringLiteral("logo");
    if (extension == u"pdf")
        return QStringLiteral("doc-richtext");
    if (extension == u"jpg" || extension == u"jpeg" || extension == u"png")
        return QStringLiteral("photo");
    return QStringLiteral("doc");
}

QIcon FileRow::fileIcon(const QString& fileURL)
{
    // The static icons are built on the first call, after ensureResources has run; later calls
    // only compare names and copy a shared icon.
    ensureResources();
    // One icon object per kind: rows share them, so a long list costs no icon per row.
    static const QIcon logo(QStringLiteral(":/images/logo.svg"));
    static const QIcon pdf = symbol(QStringLiteral("application-pdf"), QStringLiteral("doc-richtext"));
    static const QIcon photo = symbol(QStringLiteral("image-x-generic"), QStringLiteral("photo"));
    static const QIcon doc = symbol(QStringLiteral("text-x-generic"), QStringLiteral("doc"));
    const QString name = fileIconName(fileURL);
    if (name == u"logo")
        return logo;
    if (name == u"doc-richtext")
        return pdf;
    if (name == u"photo")
        return photo;
    return doc;
}

void FileRow::paint(QPainter* painter, const QRect& rect, const QString& name, const QIcon& icon, bool isSelected,
                    bool hasFocus)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Shrinking the frame by half a pixel puts the 1-pixel outline on pixel centres, so it stays
    // crisp and inside rect.
    const QRectF frame = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 8, 8);
    if (isSelected) {
        painter->fillPath(shape, selectedFill);
    } else {
        painter->fillPath(shape, Qt::white);
        QPen pen(border, 1);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter->strokePath(shape, pen);
    }
    if (hasFocus) { // the keyboard's place in the list
        QPen focus(QColor(0xF1, 0x86, 0x52), 2);
        painter->strokePath(shape, focus);
    }

    const QRect content = rect.adjusted(inset, 0, -inset, 0);
    // For a 64-pixel row at y 0, center().y() is 31, because QRect's centre rounds down, so the
    // icon spans 16 to 47 and sits centred.
    const QRect iconRect(content.left(), content.center().y() - iconSize / 2 + 1, iconSize, iconSize);
    icon.paint(painter, iconRect, Qt::AlignCenter);

    QFont font = painter->font();
    font.setPointSizeF(14);
    painter->setFont(font);
    painter->setPen(Qt::black);
    const int spacing = 8;
    // The name starts 8 pixels after the icon. With rect at x 0 and 300 wide, content runs from 12
    // to 287, so the name gets 236 pixels before it is elided.
    const QRect textRect = content.adjusted(iconSize + spacing, 0, 0, 0);
    painter->drawText(textRect, Qt::AlignLeading | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(name, Qt::ElideRight, textRect.width()));
    painter->restore();
}

void FileRow::activate()
{
    if (isEncrypted(m_fileURL))
        decryptFile();
    else
        openFile();
}

QMenu* FileRow::contextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The actions outlive this transient row; they capture what they need by value.
    WalletDataStore* store = &m_walletStore;
    FileRowState* state = &m_state;
    QPointer<QWidget> host(m_host);
    const QString url = m_fileURL;
    const bool selected = m_isSelected;
    // run turns a member function into a slot. When it fires, the slot builds a new FileRow from
    // the captured values and calls that function on it. The store and state pointers must still
    // be valid by then; if the host is gone, the action does nothing.
    const auto run = [=](void (FileRow::*action)()) {
        return [=] {
            if (!host)
                return;
            FileRow row(url, selected, *store, *state, host);
            (row.*action)();
        };
    };
    QObject::connect(menu->addAction(symbol(QStringLiteral("folder"), QStringLiteral("folder")), tr("Show In Finder")),
                     &QAction::triggered, menu, run(&FileRow::revealInFinder));
    if (isEncrypted(url))
        QObject::connect(
            menu->addAction(symbol(QStringLiteral("document-open"), QStringLiteral("doc-text")), tr("Decrypt")),
            &QAction::triggered, menu, run(&FileRow::decryptFile));
    else
        QObject::connect(
            menu->addAction(symbol(QStringLiteral("document-open"), QStringLiteral("doc-text")), tr("Open")),
            &QAction::triggered, menu, run(&FileRow::openFile));
    QObject::connect(menu->addAction(symbol(QStringLiteral("edit-delete"), QStringLiteral("trash")), tr("Delete")),
                     &QAction::triggered, menu, run(&FileRow::deleteFile));
    return menu;
}

void FileRow::decryptFile()
{
    const DecryptFileResult result = pevra::decryptFile(m_fileURL, m_walletStore);
    if (result.succeeded())
        return; // the list learns of the new file through FileMovedNotification
    // The message is stored in the shared state before the alert is shown, because presentAlert
    // reads it from there.
    m_state.alertMessage = result.alertMessage;
    m_state.showAlert = true;
    presentAlert();
}

void FileRow::openFile()
{
    pevra::openFile(m_fileURL);
}

void FileRow::revealInFinder()
{
    systemLog(QStringLiteral("------>>> 需要打开的文件: ") + m_fileURL);
    if (!QFileInfo::exists(m_fileURL)) {
        systemLog(QStringLiteral("文件不存在: ") + m_fileURL);
        return;
    }
    const QString path = m_fileURL;
    // Deferred to the event loop with m_host as its context, so it runs after the current handler
    // returns and is dropped if the host has been destroyed.
    QTimer::singleShot(0, m_host, [path] { revealInFileManager(path); });
}

void FileRow::deleteFile()
{
    QString error;
    // On failure the error is only logged, and no refresh is posted.
    if (!removeItem(m_fileURL, &error)) {
        systemLog(QStringLiteral("------>>> 删除失败：") + error);
        return;
    }
    NotificationCenter::defaultCenter().post(refreshFileListNotification);
}

void FileRow::presentAlert()
{
    FileRowState& state = m_state;
    // The box is made once and reused while it exists; a second failure before it closes only
    // replaces its text.
    if (!state.alert) {
        state.alert = new QMessageBox(QMessageBox::NoIcon, tr("Error"), QString(), QMessageBox::NoButton, m_host);
        QPushButton* ok = state.alert->addButton(tr("OK"), QMessageBox::AcceptRole);
        state.alert->setDefaultButton(ok);
        // The box deletes itself on close, and the finished handler clears showAlert. That handler
        // holds state by reference, so the FileRowState must outlive the box.
        state.alert->setAttribute(Qt::WA_DeleteOnClose);
        state.alert->setWindowModality(Qt::WindowModal);
        QObject::connect(state.alert, &QMessageBox::finished, state.alert, [&state] { state.showAlert = false; });
    }
    state.alert->setText(state.alertMessage);
    state.alert->open();
}

} // namespace pevra
