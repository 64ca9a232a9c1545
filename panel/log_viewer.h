#pragma once
// The log viewer window: one window, reused for every port, that follows a service log while the
// service writes it. It shows the whole file, then polls every 2 seconds for appended lines and starts
// again from the top when the file was emptied or written again from its start. Close only hides it
// and stops the polling; viewing the same file again goes on from where it was.

#include "panel/log_follower.h"

#include <QTimer>
#include <QWidget>

class QCheckBox;

namespace dovrel::panel {

class LogLinesView;

class LogViewer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPollMs = 2000;

    explicit LogViewer(QWidget* parent = nullptr);

    // Shows the file with that window title; nothing happens when the file does not exist.
    void view(const QString& title, const QString& file);
    // Stops polling and hides the window.
    void hide_viewer();

    LogLinesView* lines() const { return m_lines; }
    bool autoscroll() const;
    // One poll now (the timer calls it; tests may too).
    void poll();
    const LogFollower& follower() const { return m_follower; }

    void save_all();
    void copy_all();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    LogFollower m_follower;
    LogLinesView* m_lines;
    QCheckBox* m_autoscroll;
    QTimer m_timer;
};

} // namespace dovrel::panel
