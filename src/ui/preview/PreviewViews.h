#pragma once

#include "preview/PreviewHelper.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QSizeF>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

namespace pevra {

/// Zoom steps shared by the views: 1 is "fit", Ctrl+wheel and Ctrl+Plus/Minus go by ×1.25 between ⅛ and 8.
constexpr qreal minZoom = 0.125;
constexpr qreal maxZoom = 8.0;
constexpr qreal zoomStep = 1.25;

/// An image, or the frames of an animation, fitted to the view until zoomed.
class PreviewImageView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit PreviewImageView(QWidget* parent = nullptr);

    void setFrames(const QList<PreviewHelper::Frame>& frames, const QString& name);
    /// Lets go of every frame, wiping the pixels this view owns.
    void clear();
    int frameCount() const { return int(m_frames.size()); }
    QSize imageSize() const;
    /// The scale the image is shown at now (1 is one image pixel per device-independent pixel).
    qreal scale() const;
    void zoomBy(int direction); // +1 in, -1 out, 0 back to fit

signals:
    void zoomChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateBars();
    void nextFrame();

    QList<PreviewHelper::Frame> m_frames;
    int m_frame = 0;
    qreal m_zoom = 1.0; // relative to fit
    QTimer* m_animation = nullptr;
    QPixmap m_scaled; // the current frame at the current scale
    int m_scaledFrame = -1;
};

/// The pages of a document, one under the other, fitted to the view's width until zoomed; pages are rendered
/// by the helper as they come into sight.
class PreviewPageView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit PreviewPageView(QWidget* parent = nullptr);

    void setDocument(PreviewHelper* helper, const QList<QSizeF>& pageSizes);
    void clear();
    int pageCount() const { return int(m_pageSizes.size()); }
    /// 0-based page at the top third of the view.
    int currentPage() const;
    void zoomBy(int direction);
    void turnPage(int step);
    void pageArrived(int index, const QImage& image);

signals:
    void currentPageChanged(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    qreal pixelsPerPoint() const;
    QRect pageRect(int index) const; // in content coordinates
    int renderWidth(int index) const;
    void layoutPages();
    void requestMissing();

    PreviewHelper* m_helper = nullptr;
    QList<QSizeF> m_pageSizes;
    QList<int> m_tops; // content y of each page
    int m_contentHeight = 0;
    int m_contentWidth = 0;
    qreal m_zoom = 1.0;
    QHash<int, QImage> m_rendered;
    QHash<int, int> m_renderedWidths; // the width each was asked for
    int m_requested = -1;
    int m_requestedWidth = 0;
    int m_lastPage = -1;
};

/// What the preview says about a file it does not show: its name, kind, size and date, why it is not shown,
/// and the ways on.
class PreviewCard final : public QWidget
{
    Q_OBJECT

public:
    explicit PreviewCard(QWidget* parent = nullptr);

    void describe(const QString& filePath, const QString& plainName, const QString& mimeType, const QString& reason);
    QString reason() const;

signals:
    void openClicked();
    void decryptClicked();

private:
    QLabel* m_icon;
    QLabel* m_name;
    QLabel* m_details;
    QLabel* m_reason;
    QPushButton* m_open;
    QPushButton* m_decrypt;
};

} // namespace pevra
