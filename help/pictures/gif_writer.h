#pragma once
// Writes a picture as a GIF file (one frame, up to 256 colours, LZW as the format requires): the
// help pages name their pictures ".gif", and Qt reads GIF but does not write it.

#include <QByteArray>
#include <QImage>

namespace dovrel::help {

// The picture in at most 256 colours (exact when it has no more), without dithering.
QImage to_palette(const QImage& picture);

// The picture in at most 256 colours (exact when it has no more), as GIF89a bytes.
QByteArray encode_gif(const QImage& picture);

} // namespace dovrel::help
