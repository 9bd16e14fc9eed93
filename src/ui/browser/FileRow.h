#pragma once

#include <QCoreApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QString>

class QMenu;
class QPainter;
class QWidget;

namespace pevra {

class WalletDataStore;

/// What a row keeps while its file stays in the list: the alert of its last failed decryption.
struct FileRowState
{
    QString alertMessage;
    bool showAlert = false;
    QPointer<QMessageBox> alert;
};

/// One file of the attachment list: its icon, name and look, and its actions. The list draws rows through
/// paint() (no widget per row) and builds a FileRow for the row an action is meant for.
class FileRow final
{
    Q_DECLARE_TR_FUNCTIONS(FileRow)

public:
    static constexpr int height = 64;
    static constexpr int inset = 12;
    static constexpr int iconSize = 32;

    /// `state` outlives the row; `host` parents the alert and the menu.
    FileRow(QString fileURL, bool isSelected, WalletDataStore& walletStore, FileRowState& state, QWidget* host);

    const QString& fileURL() const { return m_fileURL; }
    bool isSelected() const { return m_isSelected; }
    QString fileName() const;

    /// Whether the name's extension, lower-cased, ends with "_pevra".
    static bool isEncrypted(const QString& fileURL);
    /// The theme name of the row's icon, which is also the name of the bundled picture behind it.
    static QString fileIconName(const QString& fileURL);
    static QIcon fileIcon(const QString& fileURL);
    QIcon fileIcon() const { return fileIcon(m_fileURL); }

    /// Draws a row into `rect` (the row's frame, without the list's insets).
    static void paint(QPainter* painter, const QRect& rect, const QString& name, const QIcon& icon, bool isSelected,
                      bool hasFocus);

    /// Double click and Enter: decrypt an encrypted file, open any other.
    void activate();
    /// "Show In Finder", then "Decrypt" or "Open", then "Delete".
    QMenu* contextMenu(QWidget* parent);

    void decryptFile();
    void openFile();
    void revealInFinder();
    void deleteFile();

private:
    void presentAlert();

    QString m_fileURL;
    bool m_isSelected;
    WalletDataStore& m_walletStore;
    FileRowState& m_state;
    QWidget* m_host;
};

} // namespace pevra
