/*
 * Drives the X display from a test by running xdotool and xwininfo as child processes and reading
 * their trimmed standard output, so every query and action goes through output_of. Windows travel
 * between methods as the id strings xdotool prints, and become numbers only for screen grabs. The
 * waiting methods repeat a query through wait_until every kLookMs until it holds or the time runs
 * out. The clipboard is read in this process through Qt rather than by a tool.
 */
#include "app/tests/desktop_user.h"

#include "testsupport/desktop/screenshot.h"
#include "testsupport/wait_until.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>

#include <algorithm>

namespace dovrel::test {

// Both tools are checked before the platform, so a missing tool is reported first; missing is
// written without a null check, so callers must pass one.
bool DesktopUser::available(std::string* missing) {
    for (const char* program : {"xdotool", "xwininfo"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            *missing = std::string(program) + " is not installed";
            return false;
        }
    }
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        *missing = "no X display (Xvfb and openbox)";
        return false;
    }
    return true;
}

std::string DesktopUser::tool(const QStringList& args, int* exit_code) const {
    return output_of(QStringLiteral("xdotool"), args, exit_code);
}

std::string DesktopUser::output_of(const QString& program, const QStringList& args, int* exit_code) const {
    QProcess process;
    process.start(program, args);
    process.waitForFinished(10000);
    // A crashed tool gives -1 instead of an exit code that means nothing; output is trimmed so an
    // id read here compares equal to one read elsewhere.
    if (exit_code) *exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput().trimmed().toStdString();
}

std::string DesktopUser::wait_for_window(const QString& title_pattern, int ms, const std::vector<std::string>& besides) const {
    std::string found;
    wait_until(
        [&] {
            // Cleared on each look, so an id seen earlier whose window has since closed is not
            // returned.
            found.clear();
            const QString ids = QString::fromStdString(tool({"search", "--onlyvisible", "--name", title_pattern}));
            for (const QString& id : ids.split(u'\n', Qt::SkipEmptyParts)) {
                // The last listed id not in besides wins: output "11\n22" with besides {"22"}
                // gives "11".
                if (std::find(besides.begin(), besides.end(), id.toStdString()) == besides.end()) found = id.toStdString();
            }
            return !found.empty();
        },
        ms, kLookMs);
    return found;
}

bool DesktopUser::wait_until_gone(const QString& title_pattern, int ms) const {
    // Any empty output counts as gone, including that of a failed search.
    return wait_until([&] { return tool({"search", "--onlyvisible", "--name", title_pattern}).empty(); }, ms, kLookMs);
}

bool DesktopUser::activate(const std::string& window) const {
    // No --sync: it never returns for a window that cannot become active; the poll below waits.
    const QString id = QString::fromStdString(window);
    tool({"windowactivate", id});
    return wait_until(
        [&] {
            // The window manager names the active window before the X server may have moved the
            // input focus there (keys typed then go elsewhere): both must say so.
            if (active_window() == window && input_focus() == window) return true;
            // The request is sent again on each failing look rather than once, until the 15
            // seconds run out.
            tool({"windowactivate", id});
            return false;
        },
        15000, kLookMs);
}

std::string DesktopUser::active_window() const { return tool({"getactivewindow"}); }

std::string DesktopUser::input_focus() const { return tool({"getwindowfocus", "-f"}); }

QString DesktopUser::title(const std::string& window) const {
    return QString::fromStdString(tool({"getwindowname", QString::fromStdString(window)}));
}

QRect DesktopUser::geometry(const std::string& window) const {
    // xwininfo, not xdotool: xdotool counts the window's place inside the window manager's frame twice.
    const QString info = QString::fromStdString(output_of(QStringLiteral("xwininfo"), {"-id", QString::fromStdString(window)}));
    auto field = [&](const char* name) {
        // MultilineOption lets ^ and $ match each line, e.g. "  Width: 640" gives 640; a field
        // that is not found gives 0, because an empty capture converts to 0.
        const QRegularExpression line(QStringLiteral("^\\s*%1:\\s*(-?\\d+)$").arg(QLatin1String(name)), QRegularExpression::MultilineOption);
        return line.match(info).captured(1).toInt();
    };
    return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")};
}

qint64 DesktopUser::pid(const std::string& window) const {
    // Empty output converts to 0, which is the header's "unknown".
    return QString::fromStdString(tool({"getwindowpid", QString::fromStdString(window)})).toLongLong();
}

// --clearmodifiers keeps modifiers the display still holds from changing these strokes; the 30 ms
// pause comes between strokes.
void DesktopUser::key(const QString& keys) const { tool({"key", "--clearmodifiers", "--delay", "30", keys}); }

void DesktopUser::keys(const QStringList& sequence) const {
    tool(QStringList{"key", "--clearmodifiers", "--delay", "30"} + sequence);
}

void DesktopUser::type(const QString& text) const { tool({"type", "--clearmodifiers", "--delay", "8", text}); }

void DesktopUser::click(const QPoint& at, int button) const {
    // --sync waits until the pointer has arrived, so the click lands at the point.
    tool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    tool({"click", QString::number(button)});
}

QString DesktopUser::clipboard() const {
    // Lets Qt handle pending clipboard notices before the text is read.
    QCoreApplication::processEvents();
    return QGuiApplication::clipboard()->text();
}

bool DesktopUser::copies(const std::string& window, const QStringList& sequence,
                         const std::function<bool(const QString&)>& wanted, int ms) const {
    if (!activate(window)) return false;
    // Each copy of a program shows here as a change of the clipboard's owner.
    int copied = 0;
    // The connection lives only as long as counter, so it ends at return, before the captured
    // copied goes out of scope.
    QObject counter;
    // Connected after activation and before the keys, so a copy they cause cannot come before the
    // counting starts.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &counter, [&copied] { ++copied; });
    keys(sequence);
    return wait_until([&] { return copied > 0 && wanted(clipboard()); }, ms, kLookMs);
}

QImage DesktopUser::shot(const std::string& window) const {
    QScreen* screen = QGuiApplication::primaryScreen();
    // No primary screen gives a null image; an empty window string converts to 0.
    return screen ? screen->grabWindow(QString::fromStdString(window).toULongLong()).toImage() : QImage();
}

QString DesktopUser::picture(const std::string& window, const QString& name) const {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QPixmap shot = window.empty() ? screen->grabWindow(0) : screen->grabWindow(QString::fromStdString(window).toULongLong());
    const QString path = screenshot_dir() + u'/' + name + QStringLiteral(".png");
    // An empty path means the save failed.
    return shot.save(path, "PNG") ? path : QString();
}

std::string DesktopUser::screen_report() const {
    // Each description costs two more tool runs, one for the title and one for the pid.
    auto describe = [this](const std::string& window) {
        return window + " \"" + title(window).toStdString() + "\" pid " + std::to_string(pid(window));
    };
    const std::string active = active_window();
    std::string report = "focus: " + (active.empty() ? std::string("none") : describe(active)) + "\n";
    const std::string input = input_focus();
    report += "X input focus: " + (input.empty() ? std::string("none") : describe(input)) + "\n";
    // The pattern "." matches only titles with at least one character, so windows without a title
    // are not listed.
    const QString shown = QString::fromStdString(tool({"search", "--onlyvisible", "--name", "."}));
    for (const QString& id : shown.split(u'\n', Qt::SkipEmptyParts)) report += "shown: " + describe(id.toStdString()) + "\n";
    return report;
}

} // namespace dovrel::test
