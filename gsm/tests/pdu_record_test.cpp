/*
 * Checks how a decoded PduRecord becomes an IncomingRecord and its Tcl dict form: the key order
 * and values, text full of list special characters that reads back unchanged, and a damaged PDU
 * that keeps its raw text beside an error key.
 */
#include "gsm/pdu/pdu_decode.h"
#include "gsm/pdu/pdu_record.h"
#include "runtime/tcl_values.h"

#include <gtest/gtest.h>

using namespace dovrel;
using namespace dovrel::gsm::pdu;

namespace {

TEST(PduRecord, ListFormInRecordOrder) {
    // The dict's raw value is this hex with a leading 00, and smsc is an empty list element.
    auto record = parse("440791214365F70000213011910455800C0500032A0201906536FB0D");
    ASSERT_TRUE(record.ok());
    record->id = "5";
    record->parts = {"5", "9"};
    EXPECT_EQ(record->to_incoming_record().to_dict(),
              "text Hello peer +1234567 timestamp {2012/03/11 19:40:55} smsc {} type deliver "
              "raw 00440791214365F70000213011910455800C0500032A0201906536FB0D assemble {42 2 1} msgid {} "
              "uh {0 3 42 2 1} id 5 parts {5 9}");
}

TEST(PduRecord, TextWithListSpecialsReadsBack) {
    PduRecord record;
    record.text = "a {b [c] $d \\ \"e\"";
    record.msgid = 7;
    const std::string dict = record.to_incoming_record().to_dict();
    auto text = tcl::dict_get(dict, "text");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, record.text);
    EXPECT_EQ(*tcl::dict_get(dict, "msgid"), "7");
    EXPECT_FALSE(record.to_incoming_record().has("error"));
}

TEST(PduRecord, DamageIsShownAsErrorKey) {
    // "zz" is not hex, so the lenient parse keeps the input as raw and the timestamp reads "n/a".
    PduRecord damaged = parse_lenient("0491zz", true);
    IncomingRecord incoming = damaged.to_incoming_record();
    EXPECT_TRUE(incoming.has("error"));
    EXPECT_EQ(incoming.get("raw"), "0491zz");
    EXPECT_EQ(incoming.get("timestamp"), "n/a");
}

} // namespace
