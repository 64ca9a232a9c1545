#include "rules/rule_file.h"

#include "runtime/durable_file.h"
#include "runtime/regular_file.h"

#include <QFile>
#include <QStringDecoder>

#include <unistd.h>

namespace dovrel::rules {

namespace {

std::string channel_error(const char* verb, const std::string& path, const QString& reason) {
    QString text = reason;
    if (!text.isEmpty()) text[0] = text[0].toLower();
    return std::string("couldn't ") + verb + " \"" + path + "\": " + text.toStdString();
}

// Splits at LF, CR LF and CR; a final line end adds no empty line. Whole lines are copied at once
// (opening a large rule file spent a sixth of its time here when bytes were appended one by one).
std::vector<std::string> split_lines(const QByteArray& bytes) {
    std::vector<std::string> lines;
    const char* at = bytes.constData();
    const char* const end = at + bytes.size();
    while (at != end) {
        const char* line_end = at;
        while (line_end != end && *line_end != '\n' && *line_end != '\r') ++line_end;
        lines.emplace_back(at, line_end);
        if (line_end == end) break;
        at = line_end + 1;
        if (*line_end == '\r' && at != end && *at == '\n') ++at;
    }
    return lines;
}

// Opens only a regular file (or a link to one): a FIFO, a device or a socket could block the
// caller or never end.
Status open_regular_file(QFile& file, const std::string& path) {
    auto fd = dovrel::open_regular_file(path);
    if (!fd) return make_error(channel_error("open", path, QString::fromStdString(fd.error())));
    if (!file.open(*fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(*fd);
        return make_error(channel_error("open", path, file.errorString()));
    }
    return ok_status();
}

bool is_utf8(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder decodes when its result becomes a QString.
    const QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

} // namespace

Result<RuleFileText> read_rule_file_text(const std::string& path, std::string_view wrong_magic, std::string_view key,
                                         std::int64_t max_bytes) {
    QFile file;
    if (auto opened = open_regular_file(file, path); !opened) return make_error(opened.error());
    if (file.size() > max_bytes) {
        return make_error("rule file \"" + path + "\" is larger than " + std::to_string(max_bytes) + " bytes");
    }
    QByteArray bytes = file.read(max_bytes + 1);
    if (file.error() != QFileDevice::NoError) return make_error(channel_error("read", path, file.errorString()));
    if (bytes.size() > max_bytes) {
        return make_error("rule file \"" + path + "\" is larger than " + std::to_string(max_bytes) + " bytes");
    }
    std::vector<std::string> lines = split_lines(bytes);
    RuleFileText text;
    text.magic = lines.empty() ? std::string() : lines.front();
    bool enciphered = text.magic == kMagicCurrent;
    if (!enciphered && text.magic != kMagicPlain) return make_error(std::string(wrong_magic));
    text.lines.reserve(lines.size());
    for (size_t i = 1; i < lines.size(); ++i) {
        if (!enciphered) {
            text.lines.push_back(std::move(lines[i]));
            continue;
        }
        auto plain = decipher_bytes(lines[i], key);
        if (!plain) return make_error("line " + std::to_string(i + 1) + ": " + plain.error());
        // Lines written under another cipher key, or Base64 that was never a rule line, decipher
        // to bytes that are no UTF-8 text: the file is not one of ours.
        if (!is_utf8(*plain)) return make_error(std::string(wrong_magic));
        text.lines.push_back(std::move(*plain));
    }
    return text;
}

Result<std::vector<std::string>> fio_read(const std::string& path, std::string_view key) {
    auto text = read_rule_file_text(path, "Wrong file format", key);
    if (!text) return make_error(text.error());
    std::vector<std::string> out;
    out.reserve(text->lines.size() + 1);
    out.push_back(std::move(text->magic));
    for (auto& line : text->lines) out.push_back(std::move(line));
    return out;
}

Status fio_write(const std::string& path, std::string_view connection, const std::vector<std::string>& records,
                 std::string_view key) {
    QByteArray content(kMagicCurrent.data(), static_cast<qsizetype>(kMagicCurrent.size()));
    content.append('\n');
    auto append = [&](std::string_view line) -> Status {
        auto cipher = encipher_text(line, key);
        if (!cipher) return make_error(cipher.error());
        content.append(cipher->data(), static_cast<qsizetype>(cipher->size()));
        content.append('\n');
        return ok_status();
    };
    if (auto st = append(connection); !st) return st;
    for (const auto& record : records) {
        if (auto st = append(record); !st) return st;
    }
    // The connection string may carry the database password: a new file is its owner's alone, whatever the
    // umask; an existing one stays as its user set it.
    return durable::save_file(path, std::string_view(content.constData(), static_cast<std::size_t>(content.size())), 0600);
}

} // namespace dovrel::rules
