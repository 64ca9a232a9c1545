/*
 * Tests the text forms of the message records. An outgoing request must come back unchanged from
 * to_list through from_list, and from_list must refuse malformed lists. An incoming record must
 * keep its key order when set replaces an existing key.
 */
#include "runtime/message_types.h"

#include <gtest/gtest.h>

namespace message_types_test {

using namespace dovrel;

TEST(OutgoingRequest, ListFormRoundTrip) {
    OutgoingRequest r;
    r.recipient = "+4912345";
    r.text = "Hi {there} [%x%]";
    r.alert = true;
    r.sca = "+491710760000";
    r.dbid = "17";
    r.callback = ConfirmTarget{"soap", "3.9"};
    r.other_options = {{"-class", "1"}};
    auto back = OutgoingRequest::from_list(r.to_list());
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->recipient, r.recipient);
    EXPECT_EQ(back->text, r.text);
    EXPECT_TRUE(back->alert);
    EXPECT_EQ(back->sca, r.sca);
    EXPECT_EQ(back->dbid, r.dbid);
    // filename was never set, so it must still be empty after the round trip.
    EXPECT_FALSE(back->filename);
    EXPECT_EQ(back->callback, r.callback);
    EXPECT_EQ(back->other_options, r.other_options);
}

TEST(OutgoingRequest, RefusesBadForms) {
    EXPECT_FALSE(OutgoingRequest::from_list("+49").ok());
    // A trailing -alert with no value, and -alert with a value that is not accepted ("maybe"), are
    // both refused rather than defaulted.
    EXPECT_FALSE(OutgoingRequest::from_list("+49 text -alert").ok());
    EXPECT_FALSE(OutgoingRequest::from_list("+49 text -alert maybe").ok());
    EXPECT_FALSE(OutgoingRequest::from_list("+49 text -callback {exec rm}").ok());
}

TEST(IncomingRecord, KeepsKeyOrderAndReplacesInPlace) {
    auto rec = IncomingRecord::from_dict("text hi peer +49 timestamp n/a smsc {}");
    ASSERT_TRUE(rec.ok());
    rec->set("peer", "+1");
    rec->set("id", "7");
    // Replacing peer keeps its second place, while the new key id is appended after smsc.
    EXPECT_EQ(rec->to_dict(), "text hi peer +1 timestamp n/a smsc {} id 7");
    EXPECT_EQ(rec->get("missing"), "");
}

} // namespace message_types_test
