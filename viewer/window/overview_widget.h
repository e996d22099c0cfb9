// The overview strip's control: it shows the image the chart layer draws, and hands presses,
// drags, the wheel and hovering to the window.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

class QWheelEvent;

namespace velko {

class OverviewWidget : public QWidget {
    Q_OBJECT

  public:
    explicit OverviewWidget(QWidget* parent);

    // The picture shown, as large as the control; black until drawn, and again after a resize.
    QImage& Image();
    // The speed text drawn at its right end, as the report shows it.
    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& caption) { caption_ = caption; }

    // A press of the left button, or a move with it held, at column x (not kept within the
    // control).
    std::function<void(int x)> Pressed;
    std::function<void(QWheelEvent* e)> Wheeled;
    // The tool tip for column x; empty shows none.
    std::function<QString(int x)> TipAt;

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

  private:
    QImage image_;
    QString caption_;
};

}  // namespace velko
