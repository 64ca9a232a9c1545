/*
 * Builds a new SoapService for the SOAP tests on each call, named DOVREL and using the test
 * namespace. It has one record type, Message, and operations that each provoke one case in the
 * framework: echoing text or a record, refusing a record without recipient, returning a list or an
 * empty list, returning an error, throwing, and returning a result of the wrong shape. Every
 * define_* result is discarded, so a failed definition only shows up later as a missing type or
 * operation.
 */
#include "web/tests/test_service.h"

#include <stdexcept>

namespace dovrel::web::test {

std::shared_ptr<SoapService> make_test_service() {
    ServiceOptions options;
    options.service = "DOVREL";
    options.description = "Test SOAP service";
    options.htmlhead = "Test SOAP service";
    options.author = "Tester <tester@example.org>";
    options.host = "%SELF%";
    options.datanamespace = test_namespace;
    // Message is defined before the operations that use it as an argument or result type.
    auto service = std::make_shared<SoapService>(options);
    (void)service->define_type("Message", {{"text", "string", "Message text (body)"},
                                           {"isFlash", "boolean", "Flash message flag"},
                                           {"recipient", "string", "Message destination"},
                                           {"sender", "string", "Message source"},
                                           {"smsc", "string", "Sender SMSC number"},
                                           {"timeStamp", "string", "Message creation date/time"}});
    (void)service->define_operation({"echoText", "string", "the same text", {{"text", "string", "any text"}},
                                     "Echo a text.", [](const std::vector<SoapValue>& args) -> Result<SoapValue> {
                                         // Returns the single argument unchanged. The decode table
                                         // shows that a missing text still arrives as an empty
                                         // argument, so at(0) finds an entry.
                                         return args.at(0);
                                     }});
    (void)service->define_operation({"echoMessage", "Message", "the same message",
                                     {{"message", "Message", "a message"}},
                                     "Echo a message.\n<P>Fields as <em>received</em>.</P>",
                                     [](const std::vector<SoapValue>& args) -> Result<SoapValue> {
                                         // The only input check among these operations: a message
                                         // without recipient becomes an error, which is why
                                         // partial requests elsewhere still send one.
                                         if (!args.at(0).has("recipient")) {
                                             return make_error("missing recipient");
                                         }
                                         return args.at(0);
                                     }});
    (void)service->define_operation(
        {"listMessages", "Message()", "some messages", {{"count", "unsignedInt", "how many"}}, "List messages.",
         [](const std::vector<SoapValue>& args) -> Result<SoapValue> {
             SoapValue list = SoapValue::list();
             // atoi yields 0 for text that is not a number, which gives an empty list. A count of
             // 2 gives m1 and m2.
             int count = std::atoi(args.at(0).text().c_str());
             for (int i = 1; i <= count; ++i) {
                 SoapValue message = SoapValue::record();
                 message.set("text", "m" + std::to_string(i));
                 message.set("isFlash", "false");
                 // recipient is set to an empty string, while smsc and timeStamp are never set.
                 // The list reply therefore holds both present-but-empty and absent fields.
                 message.set("recipient", "");
                 message.set("sender", "+4711");
                 list.append(message);
             }
             return list;
         }});
    (void)service->define_operation({"failing", "boolean", "never", {}, "Fails.",
                                     [](const std::vector<SoapValue>&) -> Result<SoapValue> {
                                         // Markup and non-ASCII in the error text exercise
                                         // escaping, both in the fault envelope and in the error
                                         // log.
                                         return make_error("it failed <here> – ü");
                                     }});
    (void)service->define_operation({"throwing", "boolean", "never", {}, "Throws.",
                                     [](const std::vector<SoapValue>&) -> Result<SoapValue> {
                                         // The framework catches this exception and reports its
                                         // message as the faultstring.
                                         throw std::runtime_error("thrown");
                                     }});
    (void)service->define_operation({"badShape", "string", "never", {}, "Returns a record for a text.",
                                     [](const std::vector<SoapValue>&) -> Result<SoapValue> {
                                         // A record returned for a declared string result, so
                                         // writing the reply fails.
                                         return SoapValue::record().set("x", "y");
                                     }});
    (void)service->define_operation({"nothing", "Message()", "nothing", {}, "Returns an empty list.",
                                     [](const std::vector<SoapValue>&) -> Result<SoapValue> {
                                         // An empty list, which is still answered with a full
                                         // reply envelope.
                                         return SoapValue::list();
                                     }});
    return service;
}

} // namespace dovrel::web::test
