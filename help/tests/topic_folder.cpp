/*
 * Builds a folder of test topics: each file name is a path under a fresh scratch folder, written
 * with its parent folders, and the folder is returned.
 */
#include "help/tests/topic_folder.h"

#include "testsupport/scratch_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace dovrel::help::test {

QString make_topic_folder(const std::string& name, const std::map<QString, QByteArray>& files) {
    const QString folder = QString::fromStdString(dovrel::test::make_scratch_subdir(name));
    for (const auto& [file_name, contents] : files) {
        const QString path = folder + u'/' + file_name;
        // A name such as "sub/x" gets its folders made first. A file that cannot be opened is
        // skipped silently.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write(contents);
    }
    return folder;
}

} // namespace dovrel::help::test
