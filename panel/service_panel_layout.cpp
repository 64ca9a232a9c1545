/*
 * Builds the service panel's widgets into its frame. The frame's vertical layout holds two grids
 * side by side with equal stretch: the lists, Configure and the status line on the left, and the
 * service buttons, "Auto apply" and the diagnostics line on the right. Below them is a
 * right-aligned row with the web service's state and its two links. Each widget gets an object
 * name. No signal is connected here, so the caller wires everything after this returns.
 */
#include "panel/service_panel_layout.h"

#include "panel/elided_line.h"

#include "widgets/combo_box.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace dovrel::panel {

namespace {

// A rich-text label whose one link can be followed with the mouse or the keyboard, but whose text
// cannot be selected.
QLabel* link_label(const QString& text, const QString& name, QWidget* parent) {
    auto* label = new QLabel(link(text), parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

// A label that shows what fits and asks for no width of its own.
template <typename Label = QLabel>
Label* elastic_label(const QString& name, QWidget* parent) {
    auto* label = new Label(parent);
    label->setObjectName(name);
    // With the Ignored horizontal policy the layout can shrink the label to any width, so a long
    // status or diagnostics text never widens the panel.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(0);
    return label;
}

} // namespace

QString link(const QString& text) {
    // The text is escaped as HTML, so "a<b" shows as written. The href is always "go", so the link
    // carries no address of its own. white-space:pre keeps runs of blanks from collapsing.
    return QStringLiteral("<a href=\"go\" style=\"white-space:pre\">%1</a>").arg(text.toHtmlEscaped());
}

ServicePanelWidgets lay_out_service_panel(QFrame& panel) {
    ServicePanelWidgets w;
    QFrame* const parent = &panel;
    panel.setObjectName(QStringLiteral("servicePanel"));
    panel.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel.setLineWidth(2);
    auto* outer = new QVBoxLayout(parent);
    outer->setContentsMargins(3, 3, 3, 3);
    outer->setSpacing(3);
    auto* blocks = new QHBoxLayout;
    blocks->setSpacing(3);
    outer->addLayout(blocks);

    auto* left = new QGridLayout;
    left->setSpacing(2);
    // The lists cannot be typed into.
    w.type = new gu::ComboBox(parent, false);
    w.type->setObjectName(QStringLiteral("runAsComboBox"));
    // Value "0" stands for the desktop applet and "1" for the service; the panel starts with "0"
    // selected.
    w.type->set_mapping({{QStringLiteral("0"), QStringLiteral("Desktop Applet")}, {QStringLiteral("1"), QStringLiteral("NT Service")}});
    w.type->set_value(QStringLiteral("0"));
    w.modem = new gu::ComboBox(parent, false);
    w.modem->setObjectName(QStringLiteral("modemComboBox"));
    w.port = new gu::ComboBox(parent, false);
    w.port->setObjectName(QStringLiteral("portComboBox"));
    w.configure = new QPushButton(panel.style()->standardIcon(QStyle::SP_FileDialogDetailedView), QStringLiteral("Configure"), parent);
    w.configure->setObjectName(QStringLiteral("configureButton"));
    // The & marks each label's Alt shortcut, and setBuddy makes that shortcut focus the list on
    // the same row.
    const std::pair<const char*, QWidget*> rows[] = {{"Run &As:", w.type}, {"&Modem:", w.modem}, {"&Port:", w.port}};
    int row = 0;
    for (const auto& [text, field] : rows) {
        auto* label = new QLabel(QString::fromUtf8(text), parent);
        label->setBuddy(field);
        left->addWidget(label, row, 0);
        left->addWidget(field, row, 1);
        ++row;
    }
    // Configure sits in column 2 of the Port row, so the lists in column 1 keep one width.
    left->addWidget(w.configure, 2, 2);
    w.status = elastic_label<ElidedLine>(QStringLiteral("statusLabel"), parent);
    left->addWidget(w.status, 3, 0, 1, 3);
    // Only the list column stretches, so extra width goes to the lists and not to the labels or
    // Configure.
    left->setColumnStretch(1, 1);
    blocks->addLayout(left, 1);

    auto* right = new QGridLayout;
    right->setSpacing(2);
    w.start = new QPushButton(QStringLiteral("Start"), parent);
    w.start->setObjectName(QStringLiteral("startButton"));
    w.stop = new QPushButton(QStringLiteral("Stop"), parent);
    w.stop->setObjectName(QStringLiteral("stopButton"));
    w.autostart = new QCheckBox(QStringLiteral("Autostart"), parent);
    w.autostart->setObjectName(QStringLiteral("autostartCheckBox"));
    w.use_this = new QPushButton(QStringLiteral("Use rules that\nyou're editing"), parent);
    w.use_this->setObjectName(QStringLiteral("useThisButton"));
    // An Expanding vertical policy lets the install button fill both rows it spans beside
    // Start/Stop and Autostart.
    w.use_this->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    w.autocommit = new QCheckBox(QStringLiteral("Auto apply new rules when saved"), parent);
    w.autocommit->setObjectName(QStringLiteral("autocommitCheckBox"));
    w.diagnostics = elastic_label<ElidedLine>(QStringLiteral("diagnosticsLabel"), parent);
    right->addWidget(w.start, 0, 0);
    right->addWidget(w.stop, 0, 1);
    right->addWidget(w.autostart, 1, 0, 1, 2);
    right->addWidget(w.use_this, 0, 2, 2, 1);
    right->addWidget(w.autocommit, 2, 0, 1, 3);
    right->addWidget(w.diagnostics, 3, 0, 1, 3);
    blocks->addLayout(right, 1);

    auto* web = new QHBoxLayout;
    web->setSpacing(2);
    // The stretch comes first, which pushes the web state and its links to the right edge.
    web->addStretch(1);
    w.web_status = new QLabel(QStringLiteral("Web/SOAP service is disabled"), parent);
    w.web_status->setObjectName(QStringLiteral("webStatusLabel"));
    w.visit = link_label(QStringLiteral("Visit..."), QStringLiteral("visitLink"), parent);
    w.web_configure = link_label(QStringLiteral("Configure..."), QStringLiteral("webConfigureLink"), parent);
    web->addWidget(w.web_status);
    web->addWidget(w.visit);
    web->addWidget(w.web_configure);
    outer->addLayout(web);
    return w;
}

} // namespace dovrel::panel
