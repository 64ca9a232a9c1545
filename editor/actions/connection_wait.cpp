#include "editor/actions/connection_wait.h"

#include "bus/queued_call.h"
#include "odbc/connection.h"

#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <memory>
#include <mutex>
#include <thread>

namespace dovrel::editor {

namespace {

// How long an attempt runs before the wait window shows: a local database answers sooner, and a
// window that flashes up and away again is only noise.
constexpr int kQuietWaitMs = 300;

// What the attempt's thread shares with the window thread: where its outcome goes, if anywhere.
struct Handover {
    std::mutex mutex;
    QPointer<QObject> receiver; // cleared by the window thread when it stops waiting
};

Result<std::string> connect_and_complete(const std::string& connection, int login_timeout_seconds) {
    auto options = odbc::ConnectOptions::from_string(connection);
    if (login_timeout_seconds > 0) options.attributes.emplace_back("logintimeout", std::to_string(login_timeout_seconds));
    // The connection lives and ends on this thread, as ODBC connections of this layer must.
    auto connected = odbc::Connection::connect(std::move(options));
    if (!connected) return make_error(connected.error());
    return (*connected)->connection_string();
}

} // namespace

std::optional<Result<std::string>> connect_while_waiting(QWidget* parent, const std::string& connection,
                                                         int login_timeout_seconds) {
    QEventLoop loop;
    std::optional<Result<std::string>> outcome;
    auto* receiver = new QObject;
    auto handover = std::make_shared<Handover>();
    handover->receiver = receiver;

    std::thread([handover, connection, login_timeout_seconds, &outcome, &loop] {
        // Owned by the posted call alone, so that it ends in the window thread; this thread keeps no share.
        auto result = std::make_unique<Result<std::string>>(connect_and_complete(connection, login_timeout_seconds));
        std::lock_guard lock(handover->mutex);
        // Posted only while the window thread still waits; the receiver's end drops it otherwise,
        // and with it the references into the waiting call's frame.
        if (handover->receiver) {
            service::post_queued(handover->receiver.data(), [result = std::move(result), &outcome, &loop] {
                outcome = std::move(*result);
                loop.quit();
            });
        }
    }).detach();

    // A moment without the wait window, taking no input, then the window with its Cancel button.
    QTimer::singleShot(kQuietWaitMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!outcome) {
        QProgressDialog wait(QObject::tr("Connecting to the database..."), QObject::tr("Cancel"), 0, 0, parent);
        wait.setObjectName("connectionWaitDialog");
        wait.setWindowTitle(QObject::tr("Connect DB"));
        wait.setWindowModality(Qt::ApplicationModal);
        wait.setMinimumDuration(0);
        QObject::connect(&wait, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
        wait.show();
        while (!outcome && !wait.wasCanceled()) loop.exec();
    }
    {
        std::lock_guard lock(handover->mutex);
        handover->receiver = nullptr;
    }
    delete receiver; // drops an outcome posted too late
    return outcome;
}

} // namespace dovrel::editor
