#pragma once
// A label that looks and acts like a link: underlined, dark blue, a hand cursor. Bound to a
// command object it takes the link look exactly while the object is "normal" and invokes the
// object on a click (a disabled object does nothing).

#include <QLabel>
#include <QPointer>

namespace gu {

class CommandAction;

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString& text = {}, QWidget* parent = nullptr);

    void set_active(bool active);
    bool is_active() const { return m_active; }
    void bind_action(CommandAction* action);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_active = false;
    QPointer<CommandAction> m_action;
};

} // namespace gu
