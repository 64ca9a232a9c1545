/*
 * browser_commands only computes the candidate command lines, so it can be tested without starting
 * anything. launch_external_url feeds it $BROWSER and whether that variable is set at all, then
 * starts the candidates in order.
 */
#include "help/viewer/browser_launcher.h"

#include "runtime/tcl_values.h"

#include <QProcess>

namespace dovrel::help {

namespace {

// Each entry is parsed as a Tcl list, so the braced part of the mozilla entry stays one word with
// the url substituted inside it.
const char* const kBuiltInBrowsers[] = {
    "xdg-open",
    "firefox",
    "mozilla -remote {openURL(%s)}",
    "dillo",
    "mozilla",
    "xterm -e lynx",
    "xterm -e links",
    "sensible-browser",
};

// Works in one left-to-right pass, so "%%" is consumed before a following "s" is seen. For
// example, "%%s" gives "%" then "s", which is "%s" and not the url. A lone "%" at the end is
// copied as is.
QString substitute(const QString& word, const QString& url) {
    QString out;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (word[i] == u'%' && i + 1 < word.size() && word[i + 1] == u's') {
            out += url;
            ++i;
        } else if (word[i] == u'%' && i + 1 < word.size() && word[i + 1] == u'%') {
            out += u'%';
            ++i;
        } else {
            out += word[i];
        }
    }
    return out;
}

} // namespace

std::vector<QStringList> browser_commands(const QString& url, const QString& browser_variable, bool browser_set) {
    QStringList entries;
    // A set but empty $BROWSER gives no entries at all, so no command is tried and the built-in
    // list is not used.
    if (browser_set) {
        entries = browser_variable.split(u':', Qt::SkipEmptyParts);
    } else {
        for (const char* entry : kBuiltInBrowsers) entries.append(QString::fromLatin1(entry));
    }
    std::vector<QStringList> commands;
    for (const QString& entry : entries) {
        auto words = tcl::split_list(entry.toStdString());
        // Entries that are not valid Tcl lists, or have no words, are dropped.
        if (!words || words->empty()) continue;
        QStringList command;
        bool has_url = false;
        for (const std::string& word : *words) {
            const QString text = QString::fromStdString(word);
            has_url = has_url || text.contains(QStringLiteral("%s"));
            command.append(substitute(text, url));
        }
        if (!has_url) command.append(url);
        commands.push_back(command);
    }
    return commands;
}

bool launch_external_url(const QString& url) {
    const QByteArray browser = qgetenv("BROWSER");
    for (QStringList command : browser_commands(url, QString::fromLocal8Bit(browser), qEnvironmentVariableIsSet("BROWSER"))) {
        // The first word is the program and the rest are its arguments; the first start that
        // succeeds ends the search.
        const QString program = command.takeFirst();
        if (QProcess::startDetached(program, command)) return true;
    }
    return false;
}

} // namespace dovrel::help
