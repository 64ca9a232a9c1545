#pragma once
// The editor as the panel sees it: a rule file on disk, a saved flag, and the commands' states.

#include "panel/editor_link.h"

#include <QFile>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>

namespace dovrel::panel::fakes {

class FakeEditor : public EditorLink {
public:
    FakeEditor() { m_window.setWindowTitle(QStringLiteral("Dovrel - rules.dvr")); }

    QString file_name() const override { return file; }
    bool unsaved() const override { return dirty; }
    bool save() override {
        if (file.isEmpty()) file = save_as;
        if (file.isEmpty()) return false;
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) return false;
        out.write(content);
        dirty = false;
        ++saves;
        if (after_save) after_save();
        return true;
    }
    void open_file(const QString& path) override { opened << path; }
    void set_action_enabled(EditorAction action, bool enabled) override { actions[action] = enabled; }
    QWidget* main_window() const override { return const_cast<QWidget*>(&m_window); }

    bool enabled(EditorAction action) const {
        auto it = actions.find(action);
        return it != actions.end() && it->second;
    }

    QString file;         // "" = Untitled
    QString save_as;      // the name chosen when an Untitled table is saved
    QByteArray content = "DVRv1.00\n\n";
    bool dirty = false;
    int saves = 0;
    std::function<void()> after_save;  // what the editor does after each save (tells the panel)
    QStringList opened;
    std::map<EditorAction, bool> actions;

private:
    QWidget m_window;
};

} // namespace dovrel::panel::fakes
