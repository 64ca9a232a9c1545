/*
 * Registers the standard action handlers with the registry under their type codes: the flow
 * actions through their own registration function, then sql, sop, http, exec, rcpt, store and
 * sendmail, each bound to its process function.
 */
#include "rules/actions/standard_actions.h"

#include "rules/actions/flow_actions.h"
#include "rules/actions/http_action.h"
#include "rules/actions/run_program_action.h"
#include "rules/actions/send_mail_action.h"
#include "rules/actions/send_message_action.h"
#include "rules/actions/sql_action.h"
#include "rules/actions/store_message_action.h"
#include "rules/actions/tweak_action.h"

namespace dovrel::rules {

void register_standard_actions(ActionRegistry& registry) {
    register_flow_actions(registry);
    registry.add("sql", process_sql);
    registry.add("sop", process_sop);
    registry.add("http", process_http);
    registry.add("exec", process_exec);
    registry.add("rcpt", process_rcpt);
    registry.add("store", process_store);
    registry.add("sendmail", process_sendmail);
}

} // namespace dovrel::rules
