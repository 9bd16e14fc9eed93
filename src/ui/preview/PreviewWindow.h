#pragma once

#include "wallet/SecretBytes.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>

class QLabel;
class QPushButton;
class QStackedLayout;
template<typename T> class QFutureWatcher;

namespace pevra {

class PreviewCard;
class PreviewHelper;
class PreviewImageView;
class PreviewPageView;
struct PreviewContent;

/// A look at one file of the list in a window of its own, without leaving a plain copy anywhere: an attachment
/// is decrypted in memory, and a sandboxed helper decodes what it holds. Space or Escape closes it, Left and
/// Right ask for the neighbouring file, Enter asks to open the file. Closing it ends the helper and lets go of
/// every byte it showed; the window deletes itself when closed.
class PreviewWindow final : public QWidget
{
    Q_OBJECT

public:
    enum class State { loading, image, document, card };

    /// The largest plain file it shows; larger ones get the card with the reason.
    static qint64 maxContentSize();

    explicit PreviewWindow(QWidget* parent = nullptr);
    ~PreviewWindow() override;

    /// Shows `filePath`; an attachment is opened with `curvePriKey` (null when no wallet is unlocked).
    void showFile(const QString& filePath, std::shared_ptr<const SecretBytes> curvePriKey);
    const QString& filePath() const { return m_filePath; }

    State state() const { return m_state; }
    /// The reason the card gives, if it gives one.
    QString cardReason() const;
    int pageCount() const;
    int currentPage() const;
    /// The helper of the file shown (tests look at its process).
    PreviewHelper* helper() const { return m_helper; }

signals:
    /// Left (-1) and Right (+1): the neighbouring file of the list as it is shown.
    void stepRequested(int step);
    void openRequested(const QString& filePath);
    void decryptRequested(const QString& filePath);
    /// What the window shows changed (loaded, failed, another page).
    void stateChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Loaded;
    void contentLoaded(const std::shared_ptr<Loaded>& loaded);
    void showCard(const QString& reason);
    void setState(State state);
    void zoom(int direction);
    void release();
    void updatePageLine();

    QString m_filePath;
    QString m_plainName;
    State m_state = State::loading;
    PreviewHelper* m_helper = nullptr;
    QStackedLayout* m_pages = nullptr;
    QLabel* m_loading = nullptr;
    PreviewImageView* m_image = nullptr;
    PreviewPageView* m_document = nullptr;
    PreviewCard* m_card = nullptr;
    QLabel* m_notice = nullptr;
    QLabel* m_pageLine = nullptr;
    QFutureWatcher<std::shared_ptr<Loaded>>* m_loader = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancelLoad;
};

} // namespace pevra
