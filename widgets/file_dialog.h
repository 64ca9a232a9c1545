#pragma once
// File dialogs through one door, so that tests can answer them: with an answer queued by
// set_next_answer no dialog opens and that path is returned (an empty path is a cancel).

#include <QString>

class QWidget;

namespace gu {

class FileDialog {
public:
    static QString get_open_file_name(QWidget* parent, const QString& caption, const QString& dir = {},
                                      const QString& filter = {});
    static QString get_save_file_name(QWidget* parent, const QString& caption, const QString& dir = {},
                                      const QString& filter = {});

    // For tests: the next dialogs return these paths, in order, without opening.
    static void set_next_answer(const QString& path);
    static bool has_next_answer();
    static QString last_caption();  // the caption of the last dialog asked for
    static void clear();
};

} // namespace gu
