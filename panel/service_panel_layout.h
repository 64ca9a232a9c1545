#pragma once
// The service panel's widgets and their places: run-as type, modem and port lists with Configure
// and the status line on the left; Start, Stop, Autostart, the install button, "Auto apply" and the
// diagnostics line on the right; the web service's state with its two links below.

#include <QString>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

namespace gu {
class ComboBox;
}

namespace dovrel::panel {

class ElidedLine;

struct ServicePanelWidgets {
    gu::ComboBox* type = nullptr;
    gu::ComboBox* modem = nullptr;
    gu::ComboBox* port = nullptr;
    QPushButton* configure = nullptr;
    ElidedLine* status = nullptr;       // cut with "…" where it does not fit
    QPushButton* start = nullptr;
    QPushButton* stop = nullptr;
    QCheckBox* autostart = nullptr;
    QPushButton* use_this = nullptr;
    QCheckBox* autocommit = nullptr;
    ElidedLine* diagnostics = nullptr;  // cut with "…" where it does not fit
    QLabel* web_status = nullptr;
    QLabel* visit = nullptr;
    QLabel* web_configure = nullptr;
};

// Builds the widgets into the panel's frame; nothing is connected.
ServicePanelWidgets lay_out_service_panel(QFrame& panel);

// The text as a link the label reports through linkActivated, for a label in rich text format; its
// blanks are kept as they are.
QString link(const QString& text);

} // namespace dovrel::panel
