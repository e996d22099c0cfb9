// A drawing surface in the manner of the original class library's canvas, on a QImage.
// Antialiasing is off: every line and text lands on whole pixels.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QPolygon>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/core/colors.h"

namespace platform {

class Canvas {
  public:
    // Draws into `image`, which must outlive the canvas. Starts with a black 1-pixel pen, a
    // black brush, "arial" 8 point in black, no clip.
    explicit Canvas(QImage* image);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void SetPenColor(TColor color);
    void SetPenWidth(int width);
    void SetBrushColor(TColor color);
    void SetFontName(std::string_view name);
    void SetFontSize(int points);  // character height = points * 96 / 72, rounded
    void SetFontColor(TColor color);

    void MoveTo(int x, int y);
    // A line from the pen position to (x, y), which becomes the pen position.
    void LineTo(int x, int y);
    // Text with its top-left corner at (x, y), written as VisibleText writes it; the cell rectangle
    // is first filled with the brush colour (opaque text).
    void TextOut(int x, int y, std::string_view text);
    // TextOut of the longest beginning of `text`, in whole characters, that is at most `width`
    // pixels wide.
    void TextOutWithin(int x, int y, std::string_view text, int width);
    // The width in pixels that TextOut of `text` takes with the current font.
    int TextWidth(std::string_view text) const;
    // Fills the clip rectangle (or the whole image without one) with the brush colour.
    void FillClip();
    // Clip to the rectangle from (left, top) up to but excluding (right, bottom).
    void SetClip(int left, int top, int right, int bottom);
    void ClearClip();

    QPoint PenPos() const { return pen_pos_; }
    TColor PenColor() const { return pen_color_; }
    int PenWidth() const { return pen_width_; }
    TColor BrushColor() const { return brush_color_; }
    TColor FontColor() const { return font_color_; }
    int FontSize() const { return font_points_; }
    QRect Clip() const { return clip_; }

    // Ends pending drawing so the image holds every pixel drawn so far. Until then the image is
    // the canvas's alone: it may be neither copied nor drawn on by anyone else.
    void Flush();

  private:
    // Where 1-pixel lines are written directly: the image's pixels and the part of it inside
    // the clip. Held from the first such line until the next painter, clip or Flush.
    struct Pixels {
        uchar* bits;
        qsizetype stride;
        QRect area;
    };
    QPainter& Painter();
    Pixels& PixelsNow();
    void FlushLines();
    void ApplyFont();
    void DrawText(int x, int y, const QString& text);

    QImage* image_;
    std::unique_ptr<QPainter> painter_;
    QPolygon pending_;  // consecutive LineTo points of a wide pen drawn as one polyline
    std::optional<Pixels> pixels_;
    QPoint pen_pos_;
    TColor pen_color_;
    int pen_width_ = 1;
    TColor brush_color_;
    TColor font_color_;
    QFont font_;
    int font_points_ = 8;
    QRect clip_;
};

}  // namespace platform
