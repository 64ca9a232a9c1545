/*
 * Classifies a help link. %20 becomes a blank, and a bare name of ASCII letters and digits becomes
 * a lowercase topic file. The first scheme prefix that matches, tested case-sensitively, decides
 * the kind.
 */
#include "help/content/help_url.h"

namespace dovrel::help {

bool is_topic_name(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!plain) return false;
    }
    return true;
}

HelpUrl parse_help_url(QString url) {
    url.replace(QStringLiteral("%20"), QStringLiteral(" "));
    // Example: "Intro" becomes "file:intro", a topic_file whose target is "intro".
    if (is_topic_name(url)) url = QStringLiteral("file:") + url.toLower();
    auto with_scheme = [&](const char* scheme, UrlKind kind) -> std::optional<HelpUrl> {
        const QString prefix = QString::fromLatin1(scheme);
        if (!url.startsWith(prefix)) return std::nullopt;
        return HelpUrl{kind, url, url.mid(prefix.size())};
    };
    if (auto u = with_scheme("file:", UrlKind::topic_file)) return *u;
    if (auto u = with_scheme("script:", UrlKind::script)) return *u;
    if (auto u = with_scheme("code:", UrlKind::code)) return *u;
    for (const char* scheme : {"http:", "https:", "mailto:"}) {
        // External links keep the whole url as target; anything else is kind none with an empty
        // target.
        if (url.startsWith(QLatin1String(scheme))) return HelpUrl{UrlKind::external, url, url};
    }
    return HelpUrl{UrlKind::none, url, QString()};
}

} // namespace dovrel::help
