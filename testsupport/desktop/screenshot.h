#pragma once
// Saves pictures of windows into the build tree for a reviewer: build/screenshots/<suite>/<name>.png,
// the suite being the running GoogleTest suite. Works on the offscreen platform and on Xvfb.

#include <QString>

class QWidget;

namespace dovrel::test {

// Grabs the widget (with its children) and saves it; returns the file's path, empty on failure.
QString save_screenshot(QWidget* widget, const QString& name);

// Grabs the whole screen of a real X display (Xvfb), which shows popups and menus over their windows.
QString save_screen(const QString& name);

// The same once a popup (menu, drop-down list) has been painted on the screen: waits until the
// screen shows the popup's own picture where the popup is.
QString save_screen_when_drawn(QWidget* popup, const QString& name);

// The folder of the running suite's screenshots.
QString screenshot_dir();

} // namespace dovrel::test
