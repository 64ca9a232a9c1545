// GIF files written by our encoder read back with Qt's own GIF reader, pixel for pixel.

#include "help/pictures/gif_writer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>

namespace dovrel::help {
namespace {

// Encodes each picture in the table, decodes it with Qt's GIF reader and compares the pixels.
// decode forces the gif format and converts to RGB32, the format the original is also converted
// to, so QImage equality compares pixel values. The cases cover one colour, two colours and 256
// colours of noise.
QImage decode(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "gif");
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

struct GifCase {
    const char* name;
    QImage (*make)();
};

class GifTable : public testing::TestWithParam<GifCase> {};

TEST_P(GifTable, ReadsBackUnchanged) {
    const QImage original = GetParam().make().convertToFormat(QImage::Format_RGB32);
    const QImage back = decode(encode_gif(original));
    ASSERT_EQ(back.size(), original.size());
    EXPECT_EQ(back, original);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, GifTable,
    testing::Values(
        GifCase{"one_colour", [] {
                    // With one colour, the palette is padded to two entries and the codes start at
                    // 3 bits.
                    QImage p(7, 3, QImage::Format_RGB32);
                    p.fill(Qt::white);
                    return p;
                }},
        GifCase{"two_colours_drawn", [] {
                    QImage p(16, 16, QImage::Format_RGB32);
                    p.fill(Qt::white);
                    QPainter(&p).fillRect(3, 3, 9, 9, Qt::black);
                    return p;
                }},
        // 256 colours in noise: the code table fills up and is cleared several times.
        GifCase{"table_resets", [] {
                    QImage p(300, 200, QImage::Format_RGB32);
                    // A fixed seed makes the noise, and so the test, the same on every run.
                    QRandomGenerator random(42);
                    for (int y = 0; y < p.height(); ++y)
                        for (int x = 0; x < p.width(); ++x) {
                            // Each v gives its own colour, so there are at most 256 colours and
                            // the palette stays exact.
                            const int v = static_cast<int>(random.bounded(256));
                            p.setPixel(x, y, qRgb(v, 255 - v, (v * 7) % 256));
                        }
                    return p;
                }}),
    [](const testing::TestParamInfo<GifCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel::help
