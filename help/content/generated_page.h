#pragma once

#include <QString>

namespace dovrel::help {

// A page the viewer makes itself (index, search results): a title and a markup body.
struct GeneratedPage {
    QString title;
    QString body;
};

} // namespace dovrel::help
