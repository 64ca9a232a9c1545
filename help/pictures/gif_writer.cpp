/*
 * Writes a one-frame GIF89a file from a QImage. encode_gif reduces the picture to an 8-bit
 * palette, then writes the header, a global colour table padded to a power of two, and one image.
 * lzw turns the image's pixel indices into codes of growing width. BitPacker packs those codes
 * into bytes, and encode_gif cuts the bytes into sub-blocks at the end.
 */
#include "help/pictures/gif_writer.h"

#include <unordered_map>

namespace dovrel::help {

namespace {

class BitPacker {
public:
    void write(int code, int size) {
        // Each code goes in least significant bit first, above the up to seven bits still pending.
        m_bits |= static_cast<std::uint32_t>(code) << m_count;
        m_count += size;
        while (m_count >= 8) {
            m_bytes.append(static_cast<char>(m_bits & 0xff));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    QByteArray finish() {
        if (m_count > 0) m_bytes.append(static_cast<char>(m_bits & 0xff));
        return m_bytes;
    }

private:
    std::uint32_t m_bits = 0;
    int m_count = 0;
    QByteArray m_bytes;
};

void put_u16(QByteArray& out, int value) {
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>((value >> 8) & 0xff));
}

QByteArray lzw(const QImage& indexed, int min_code_size) {
    // For example, min_code_size 2 gives clear 4 and end of information 5; new codes start at 6
    // and are 3 bits wide, and assigning code 8 widens them to 4 bits.
    const int clear = 1 << min_code_size;
    const int end_of_information = clear + 1;
    constexpr int kMaxCode = 4095;
    std::unordered_map<std::uint32_t, int> table;
    int max_code = end_of_information;
    int code_size = min_code_size + 1;
    BitPacker packer;
    packer.write(clear, code_size);
    // An image with no pixels gives just the clear code and the end of information code.
    int prefix = -1;
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar* row = indexed.constScanLine(y);
        for (int x = 0; x < indexed.width(); ++x) {
            const int pixel = row[x];
            if (prefix < 0) {
                prefix = pixel;
                continue;
            }
            // A prefix code of at most 4095 and an 8-bit pixel fit together in one key.
            const std::uint32_t key = (static_cast<std::uint32_t>(prefix) << 8) | static_cast<std::uint32_t>(pixel);
            if (const auto found = table.find(key); found != table.end()) {
                prefix = found->second;
                continue;
            }
            packer.write(prefix, code_size);
            table.emplace(key, ++max_code);
            if (max_code >= (1 << code_size)) ++code_size;
            // 4095 is the last 12-bit code, so the clear code goes out at 12 bits and the table
            // starts over.
            if (max_code == kMaxCode) {
                packer.write(clear, code_size);
                table.clear();
                code_size = min_code_size + 1;
                max_code = end_of_information;
            }
            prefix = pixel;
        }
    }
    if (prefix >= 0) packer.write(prefix, code_size);
    packer.write(end_of_information, code_size);
    return packer.finish();
}

} // namespace

QImage to_palette(const QImage& picture) {
    return picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
}

QByteArray encode_gif(const QImage& picture) {
    const QImage indexed = to_palette(picture);
    QList<QRgb> colours = indexed.colorTable();
    // For example, 3 colours give bits 2, and the table is padded with black to 4 entries.
    int bits = 1;
    while ((1 << bits) < colours.size()) ++bits;
    while (colours.size() < (1 << bits)) colours.append(qRgb(0, 0, 0));

    QByteArray out("GIF89a");
    put_u16(out, indexed.width());
    put_u16(out, indexed.height());
    // Marks the table as present and sets the colour resolution and the table size both to bits -
    // 1; that size means 2^bits entries.
    out.append(static_cast<char>(0x80 | ((bits - 1) << 4) | (bits - 1)));  // global colour table
    out.append('\0');  // background colour
    out.append('\0');  // aspect ratio
    for (const QRgb colour : colours) {
        out.append(static_cast<char>(qRed(colour)));
        out.append(static_cast<char>(qGreen(colour)));
        out.append(static_cast<char>(qBlue(colour)));
    }
    out.append(',');
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, indexed.width());
    put_u16(out, indexed.height());
    out.append('\0');
    // The format's smallest code size is 2, which also applies to two-colour pictures.
    const int min_code_size = std::max(2, bits);
    out.append(static_cast<char>(min_code_size));
    const QByteArray data = lzw(indexed, min_code_size);
    // Each sub-block is a length byte followed by up to 255 bytes; the zero byte after them ends
    // the data, and ';' ends the file.
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        out.append(static_cast<char>(block.size()));
        out.append(block);
    }
    out.append('\0');
    out.append(';');
    return out;
}

} // namespace dovrel::help
