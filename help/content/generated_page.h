#pragma once

#include "help/markup/page_body.h"

#include <QString>

namespace dovrel::help {

// A page the viewer makes itself (index, search results): a title and a body.
struct GeneratedPage {
    QString title;
    PageBody body;
};

} // namespace dovrel::help
