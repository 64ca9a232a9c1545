#pragma once
// A help directory of hand-made topics in a scratch folder, for tests of index, search and viewer.

#include <QString>

#include <ostream>

#include <map>
#include <string>

namespace dovrel::help::test {

// Writes each file (name -> contents) into a fresh scratch folder and returns the folder.
QString make_topic_folder(const std::string& name, const std::map<QString, QByteArray>& files);

} // namespace dovrel::help::test

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
