#pragma once
// Opens http:, https: and mailto: urls in the user's programs, each started with an argument vector
// (never through a shell). The candidates are the entries of $BROWSER separated by ":", else
// xdg-open and a list of common browsers. An entry is split into words as a Tcl list; "%s" in a
// word stands for the url and "%%" for "%", and an entry without "%s" gets the url as its last word.
// The first candidate that starts wins.

#include <QString>
#include <QStringList>

#include <vector>

namespace dovrel::help {

// The command lines to try for url, in order.
std::vector<QStringList> browser_commands(const QString& url, const QString& browser_variable, bool browser_set);

// Starts the first candidate for url in the background; false when none could be started.
bool launch_external_url(const QString& url);

} // namespace dovrel::help
