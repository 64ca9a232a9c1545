#pragma once
// The alphabetical index: every topic of the help directory by its title, in dictionary order, one
// list item "((name title))" each; an empty line before the first title and before every title
// whose first letter differs from the previous one's (case ignored). Of two topics with the same
// title the later file name is listed.

#include "help/content/generated_page.h"
#include "help/content/help_directory.h"

namespace dovrel::help {

GeneratedPage generate_index(const HelpDirectory& directory);

} // namespace dovrel::help
