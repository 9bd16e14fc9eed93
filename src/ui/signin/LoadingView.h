#pragma once

#include <QWidget>

class QPropertyAnimation;
class QPushButton;

namespace pevra {

/// The arc of the busy indicator: 70 % of a circle, stroked 4 points wide with round caps.
class SpinnerArc final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal angle READ angle WRITE setAngle)

public:
    explicit SpinnerArc(QWidget* parent = nullptr);

    qreal angle() const { return m_angle; }
    void setAngle(qreal angle);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_angle = 0;
};

/// Covers the whole window while a sign-in runs: a dimming layer that takes every click and keystroke,
/// and a card with the spinning arc, a caption and "Cancel" (Escape does the same).
class LoadingView final : public QWidget
{
    Q_OBJECT

public:
    explicit LoadingView(const QString& loadingText, QWidget* parent);

    bool isAnimating() const;
    QPropertyAnimation* rotation() const { return m_rotation; }
    QString loadingText() const { return m_loadingText; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    /// The user no longer wants to wait: "Cancel" or Escape.
    void cancelRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool) override { return true; } // Tab stays here too

private:
    QString m_loadingText;
    SpinnerArc* m_arc = nullptr;
    QPushButton* m_cancel = nullptr;
    QPropertyAnimation* m_rotation = nullptr;
};

} // namespace pevra
