// Direct writes into an image's pixels, for drawings made of single pixels and straight runs.
#pragma once

#include <QImage>
#include <QRgb>
#include <algorithm>

#include "platform/core/colors.h"

namespace velko {

// The image's pixels, taken once per drawing: every write is kept within the image.
class ImagePixels {
  public:
    explicit ImagePixels(QImage& image)
        : bits_(image.bits()),
          stride_(image.bytesPerLine()),
          width_(image.width()),
          height_(image.height()) {}

    void Set(int x, int y, platform::TColor color) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
        reinterpret_cast<QRgb*>(bits_ + qsizetype(y) * stride_)[x] = color;
    }
    // Column x from row `top` to row `bottom`, both included.
    void Column(int x, int top, int bottom, platform::TColor color) {
        if (x < 0 || x >= width_) return;
        top = std::max(top, 0);
        bottom = std::min(bottom, height_ - 1);
        uchar* pixel = bits_ + qsizetype(top) * stride_ + qsizetype(x) * qsizetype(sizeof(QRgb));
        for (int y = top; y <= bottom; ++y, pixel += stride_)
            *reinterpret_cast<QRgb*>(pixel) = color;
    }
    // Row y from column `left` to column `right`, both included.
    void Row(int y, int left, int right, platform::TColor color) {
        if (y < 0 || y >= height_) return;
        left = std::max(left, 0);
        right = std::min(right, width_ - 1);
        QRgb* line = reinterpret_cast<QRgb*>(bits_ + qsizetype(y) * stride_);
        for (int x = left; x <= right; ++x) line[x] = color;
    }

  private:
    uchar* bits_;
    qsizetype stride_;
    int width_;
    int height_;
};

}  // namespace velko
