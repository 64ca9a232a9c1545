/*
 * Shows a window of buttons above a LogLinesView and feeds it from a LogFollower. view() sets the
 * file, starts the timer and polls at once. Each timer tick then polls again: a restart clears the
 * view, and a read appends the complete lines and replaces the partial line. Closing only stops
 * the timer and hides the window, so the follower keeps its place for the next view().
 */
#include "panel/log_viewer.h"

#include "panel/log_lines_view.h"
#include "runtime/durable_file.h"
#include "widgets/file_dialog.h"
#include "widgets/message_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace dovrel::panel {

LogViewer::LogViewer(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("log_viewer"));
    setProperty("windowClass", QStringLiteral("LogViewer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 3, 5, 3);
    layout->setSpacing(3);
    auto* buttons = new QHBoxLayout;
    auto* save = new QPushButton(QStringLiteral("&Save all..."), this);
    save->setObjectName(QStringLiteral("saveAllButton"));
    auto* copy = new QPushButton(QStringLiteral("&Copy all"), this);
    copy->setObjectName(QStringLiteral("copyAllButton"));
    m_autoscroll = new QCheckBox(QStringLiteral("&Autoscroll"), this);
    m_autoscroll->setObjectName(QStringLiteral("autoscrollCheckBox"));
    auto* close = new QPushButton(QStringLiteral("C&lose"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    buttons->addWidget(save);
    buttons->addWidget(copy);
    buttons->addStretch(1);
    buttons->addWidget(m_autoscroll);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    m_lines = new LogLinesView(this);
    m_lines->setObjectName(QStringLiteral("logLinesView"));
    const QFontMetrics metrics(m_lines->font());
    // The lines area is at least 64 'M' widths wide and 16 lines high.
    m_lines->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('M')) * 64, metrics.lineSpacing() * 16);
    layout->addWidget(m_lines, 1);
    // The focus proxy sends keys such as copy and select-all on to the lines area.
    setFocusProxy(m_lines);

    connect(save, &QPushButton::clicked, this, &LogViewer::save_all);
    connect(copy, &QPushButton::clicked, this, &LogViewer::copy_all);
    connect(close, &QPushButton::clicked, this, &LogViewer::hide_viewer);
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &LogViewer::poll);
}

bool LogViewer::autoscroll() const { return m_autoscroll->isChecked(); }

void LogViewer::view(const QString& title, const QString& file) {
    // A file that does not exist opens nothing, and the window stays as it was.
    if (!QFileInfo::exists(file)) return;
    m_follower.set_file(file.toStdString());
    m_timer.start();
    // Polling before show() fills the view before it appears. For the same path, set_file changes
    // nothing, so reopening goes on from where the follower stood.
    poll();
    setWindowTitle(title);
    show();
    raise();
    activateWindow();
    m_lines->setFocus();
}

void LogViewer::hide_viewer() {
    m_timer.stop();
    hide();
}

void LogViewer::closeEvent(QCloseEvent* event) {
    hide_viewer();
    // Ignoring the close keeps the window and its contents, merely hidden.
    event->ignore();
}

void LogViewer::poll() {
    LogPoll result;
    // A file that cannot be read now is tried again at the next poll.
    if (m_follower.poll(result)) return;
    if (result.restarted) m_lines->clear();
    // When nothing was read, the partial line shown stays as it is.
    if (!result.read) return;
    m_lines->append_lines(result.lines);
    m_lines->set_partial_line(result.partial);
    // The view scrolls only when a poll brought text, so a poll that found nothing new does not
    // pull it back.
    if (autoscroll() && !(result.lines.isEmpty() && result.partial.isEmpty())) m_lines->scroll_to_end();
}

void LogViewer::save_all() {
    QString name = gu::FileDialog::get_save_file_name(this, QStringLiteral("Save all"), {}, QStringLiteral("Text (*.txt)"));
    if (name.isEmpty()) return;
    // ".txt" is added only to a name without a suffix: "log" becomes "log.txt", and "log.old"
    // stays as it is.
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".txt");
    // all_text leaves out the "\n" kept after a partial last line.
    const QByteArray text = m_lines->all_text().toUtf8();
    auto saved = durable::save_file(name.toStdString(),
                                    std::string_view(text.constData(), static_cast<std::size_t>(text.size())), 0644);
    if (!saved) {
        gu::MessageBox::critical(this, windowTitle(),
                                 QStringLiteral("Can't save \"%1\": %2").arg(name, QString::fromStdString(saved.error())));
    }
}

void LogViewer::copy_all() {
    QClipboard* clipboard = QApplication::clipboard();
    // The clipboard is cleared before the new text is set.
    clipboard->clear();
    clipboard->setText(m_lines->all_text());
}

} // namespace dovrel::panel
