#pragma once
// The modal questions and boxes of the panel, the settings dialog and the log viewer, behind one
// interface so that tests answer them without a modal loop. QtPanelDialogs shows the real ones.

#include <QString>

class QWidget;

namespace dovrel::panel {

class PanelDialogs {
public:
    virtual ~PanelDialogs() = default;
    // The error box: title and message.
    virtual void show_error(QWidget* parent, const QString& title, const QString& message) = 0;
    // The password prompt ("Enter password to manage this service:"); what was typed, "" after Escape.
    virtual QString ask_password(QWidget* parent, const QString& title) = 0;
    // A save dialog for "Text" files (*.txt); empty when cancelled.
    virtual QString save_file_name(QWidget* parent) = 0;
};

class QtPanelDialogs : public PanelDialogs {
public:
    void show_error(QWidget* parent, const QString& title, const QString& message) override;
    QString ask_password(QWidget* parent, const QString& title) override;
    QString save_file_name(QWidget* parent) override;
};

} // namespace dovrel::panel
