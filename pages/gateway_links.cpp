/*
 * Turns the fixed sign-up address into a URL and hands it to the desktop's browser.
 */
#include "pages/gateway_links.h"

#include <QDesktopServices>
#include <QUrl>

namespace dovrel::pages {

void open_gateway_sign_up() { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kGatewaySignUpPage))); }

} // namespace dovrel::pages
