#pragma once
// One page per action type: its fields, labels, defaults, lists and helpers, built into page.
// Fields are bound to the page's keys; multi-line texts are stored as lists of lines.

#include <string_view>

namespace dovrel::editor {

class ActionPage;

// Builds the page of page.code(); false for an unknown code.
bool build_page(ActionPage& page);

void build_store_page(ActionPage& page);
void build_rcpt_page(ActionPage& page);
void build_sendmail_page(ActionPage& page);
void build_sql_page(ActionPage& page);
void build_exec_page(ActionPage& page);
void build_http_page(ActionPage& page);
void build_sop_page(ActionPage& page);
void build_delay_page(ActionPage& page);
void build_mark_page(ActionPage& page);
void build_goto_page(ActionPage& page);
void build_expr_page(ActionPage& page);

} // namespace dovrel::editor
