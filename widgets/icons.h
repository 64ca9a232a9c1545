#pragma once
// The program's icons by name (filenew16, editcut16, katabase-16, ...; see icons/README.md).
// Every action type of the rule editor has one: Store message mailget16, Send message
// mailreply16, Execute SQL katabase-16, Run program terminal-16, Send mail mail16, Tweak variable
// find-16, Sleep appdate16, Mark navhome16, Go To navforward16, Assign appcalc16, HTTP query
// appbrowser16.

#include <QIcon>
#include <QStringList>

namespace gu {

// The icon of that name; a null icon for an unknown name.
QIcon icon(const QString& name);

// Every icon name, in the order of the icon table.
const QStringList& icon_names();

} // namespace gu
