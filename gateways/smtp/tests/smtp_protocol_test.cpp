#include "gateways/smtp/sms_delivery.h"
#include "gateways/smtp/smtp_protocol.h"

#include <gtest/gtest.h>

#include <sstream>

namespace smtp_protocol_test {

using namespace dovrel;
using namespace dovrel::smtp;

namespace {

// Accepts recipients that start with a digit; fails delivery when the data holds "FAIL", finds no room
// when it holds "NOROOM".
class RecordingBackend : public SmtpBackend {
public:
    Result<std::string> check_recipient(std::string_view address) override {
        if (address.empty() || address[0] < '0' || address[0] > '9') {
            return make_error("refused");
        }
        return std::string(address);
    }
    Result<Delivery> deliver(const MailTransaction& transaction) override {
        delivered.push_back(transaction);
        if (transaction.data.find("FAIL") != std::string::npos) {
            return make_error("backend says no");
        }
        return transaction.data.find("NOROOM") != std::string::npos ? Delivery::NoRoom : Delivery::Queued;
    }
    std::size_t room() const override { return free_slots; }
    std::vector<MailTransaction> delivered;
    std::size_t free_slots = 1000;
};

// The reply codes of a reply text, one per final line ("250-" continuation lines skipped).
std::vector<std::string> codes(const std::string& replies) {
    std::vector<std::string> result;
    std::istringstream in(replies);
    for (std::string line; std::getline(in, line);) {
        if (line.size() >= 4 && line[3] == ' ') {
            result.push_back(line.substr(0, 3));
        }
    }
    return result;
}

class Protocol : public testing::Test {
protected:
    SmtpProtocol make(SmtpLimits limits = {}) { return SmtpProtocol(limits, "test.host", backend); }
    RecordingBackend backend;
};

TEST_F(Protocol, PipelinedTransactionInOneWrite) {
    SmtpProtocol p = make();
    EXPECT_EQ(p.greeting(), "220 test.host ESMTP service ready\r\n");
    std::string replies = p.feed(
        "EHLO client\r\nMAIL FROM:<a@b> BODY=8BITMIME\r\nRCPT TO:<111@x>\r\nRCPT TO:<bad@x>\r\n"
        "RCPT TO:<222@x>\r\nDATA\r\nSubject: s\r\n\r\n..dot\r\n.\r\nQUIT\r\n");
    EXPECT_EQ(codes(replies), (std::vector<std::string>{"250", "250", "250", "553", "250", "354", "250", "221"}));
    EXPECT_NE(replies.find("250-PIPELINING\r\n250-SIZE 10485760\r\n250 8BITMIME\r\n"), std::string::npos);
    ASSERT_EQ(backend.delivered.size(), 1u);
    EXPECT_EQ(backend.delivered[0].recipients, (std::vector<std::string>{"111@x", "222@x"}));
    // Dot-stuffing undone.
    EXPECT_EQ(backend.delivered[0].data, "Subject: s\r\n\r\n.dot\r\n");
    EXPECT_TRUE(p.finished());
}

TEST_F(Protocol, BytesSplitAnywhereGiveTheSameResult) {
    SmtpProtocol p = make();
    const std::string input = "HELO c\r\nMAIL FROM:<>\r\nRCPT TO:<5@x>\r\nDATA\r\nhello\r\n.\r\n";
    std::string replies;
    for (char c : input) {
        replies += p.feed(std::string_view(&c, 1));
    }
    EXPECT_EQ(codes(replies), (std::vector<std::string>{"250", "250", "250", "354", "250"}));
    ASSERT_EQ(backend.delivered.size(), 1u);
    EXPECT_EQ(backend.delivered[0].data, "hello\r\n");
}

TEST_F(Protocol, DeliveryErrorBecomes554WithItsText) {
    SmtpProtocol p = make();
    std::string replies = p.feed("HELO c\r\nMAIL FROM:<>\r\nRCPT TO:<5@x>\r\nDATA\r\nFAIL\r\n.\r\n");
    EXPECT_NE(replies.find("\r\n554 Transaction failed: backend says no\r\n"), std::string::npos);
    // The session goes on with a fresh transaction.
    EXPECT_EQ(codes(p.feed("MAIL FROM:<>\r\n")), (std::vector<std::string>{"250"}));
}

TEST_F(Protocol, CommandsOutOfOrderAreRefused) {
    SmtpProtocol p = make();
    EXPECT_EQ(codes(p.feed("MAIL FROM:<a@b>\r\n")), (std::vector<std::string>{"503"}));
    EXPECT_EQ(codes(p.feed("HELO\r\n")), (std::vector<std::string>{"501"}));
    EXPECT_EQ(codes(p.feed("HELO c\r\nRCPT TO:<1@x>\r\nDATA\r\n")), (std::vector<std::string>{"250", "503", "503"}));
    EXPECT_EQ(codes(p.feed("MAIL FROM:<a@b>\r\nMAIL FROM:<a@b>\r\nDATA\r\n")), (std::vector<std::string>{"250", "503", "554"}));
    EXPECT_EQ(codes(p.feed("RSET\r\nRCPT TO:<1@x>\r\nXYZZY\r\nNOOP\r\nVRFY x\r\n")),
              (std::vector<std::string>{"250", "503", "500", "250", "252"}));
    EXPECT_EQ(codes(p.feed("MAIL FROM:<a@b> AUTH=<>\r\nMAIL FROM <a@b>\r\n")), (std::vector<std::string>{"555", "501"}));
    EXPECT_TRUE(backend.delivered.empty());
}

TEST_F(Protocol, OversizeMailIsRefusedWith552AndNothingKept) {
    SmtpLimits limits;
    limits.max_message_bytes = 100;
    SmtpProtocol p = make(limits);
    EXPECT_EQ(codes(p.feed("EHLO c\r\nMAIL FROM:<a@b> SIZE=101\r\nMAIL FROM:<a@b> SIZE=1x\r\n")),
              (std::vector<std::string>{"250", "552", "501"}));
    std::string replies = p.feed("MAIL FROM:<a@b> SIZE=99999999999999999999999\r\nMAIL FROM:<a@b> SIZE=50\r\nRCPT TO:<1@x>\r\nDATA\r\n");
    EXPECT_EQ(codes(replies), (std::vector<std::string>{"552", "250", "250", "354"}));
    std::string data;
    for (int i = 0; i < 20; ++i) {
        data += "0123456789\r\n";
    }
    replies = p.feed(data + ".\r\nMAIL FROM:<a@b>\r\n");
    EXPECT_NE(replies.find("552 Message size exceeds fixed maximum message size\r\n"), std::string::npos);
    EXPECT_EQ(codes(replies).back(), "250");
    EXPECT_TRUE(backend.delivered.empty());
}

TEST_F(Protocol, OverlongLinesAreRefusedNotBuffered) {
    SmtpLimits limits;
    limits.max_command_line = 20;
    limits.max_text_line = 30;
    SmtpProtocol p = make(limits);
    EXPECT_EQ(codes(p.feed("HELO " + std::string(100, 'x') + "\r\nHELO c\r\n")), (std::vector<std::string>{"500", "250"}));
    EXPECT_EQ(codes(p.feed("MAIL FROM:<a@b>\r\nRCPT TO:<1@x>\r\nDATA\r\n")), (std::vector<std::string>{"250", "250", "354"}));
    // 28 octets and CRLF fit a 30-octet line; 29 do not.
    p.feed(std::string(28, 'a') + "\r\n");
    EXPECT_EQ(p.feed(std::string(29, 'b') + "\r\n.\r\n"), "500 Line too long\r\n");
    EXPECT_TRUE(backend.delivered.empty());
    EXPECT_EQ(codes(p.feed("MAIL FROM:<a@b>\r\nRCPT TO:<1@x>\r\nDATA\r\n" + std::string(28, 'a') + "\r\n.\r\n")),
              (std::vector<std::string>{"250", "250", "354", "250"}));
}

TEST_F(Protocol, RecipientsPerMailAreCapped) {
    SmtpLimits limits;
    limits.max_recipients = 2;
    SmtpProtocol p = make(limits);
    EXPECT_EQ(codes(p.feed("HELO c\r\nMAIL FROM:<>\r\nRCPT TO:<1@x>\r\nRCPT TO:<2@x>\r\nRCPT TO:<3@x>\r\n")),
              (std::vector<std::string>{"250", "250", "250", "250", "452"}));
}

// Guards against one anonymous session queueing unbounded work (200 mails of 100 recipients).
TEST_F(Protocol, MailsPerSessionAreCappedAndTheClientLetGo) {
    SmtpLimits limits;
    limits.max_transactions = 2;
    SmtpProtocol p = make(limits);
    const std::string mail = "MAIL FROM:<>\r\nRCPT TO:<1@x>\r\nDATA\r\nhi\r\n.\r\n";
    EXPECT_EQ(codes(p.feed("HELO c\r\n" + mail + mail + mail)),
              (std::vector<std::string>{"250", "250", "250", "354", "250", "250", "250", "354", "250", "421"}));
    EXPECT_TRUE(p.finished());
    EXPECT_EQ(backend.delivered.size(), 2u);
}

// Guards against the queue of waiting messages growing without bound: a full queue answers 452, as an
// MTA does, for the recipient that does not fit and for a mail whose room was taken meanwhile.
TEST_F(Protocol, FullQueueRefusesRecipientsAndMailsWith452) {
    SmtpProtocol p = make();
    backend.free_slots = 2;
    EXPECT_EQ(codes(p.feed("HELO c\r\nMAIL FROM:<>\r\nRCPT TO:<1@x>\r\nRCPT TO:<2@x>\r\nRCPT TO:<3@x>\r\nDATA\r\n")),
              (std::vector<std::string>{"250", "250", "250", "250", "452", "354"}));
    backend.free_slots = 1;
    const std::string replies = p.feed("hi\r\n.\r\n");
    EXPECT_EQ(replies.substr(0, 4), "452 ") << replies;
    EXPECT_TRUE(backend.delivered.empty());
}

TEST_F(Protocol, InputAfterQuitIsIgnored) {
    SmtpProtocol p = make();
    EXPECT_EQ(codes(p.feed("QUIT\r\nHELO c\r\n")), (std::vector<std::string>{"221"}));
    EXPECT_EQ(p.feed("HELO c\r\n"), "");
    EXPECT_EQ(p.timeout_reply(), "421 test.host Idle timeout, closing transmission channel\r\n");
}

// The room the protocol asks about is what the real delivery has queued and not yet seen confirmed;
// a text the codec cannot send is refused before anything is queued.
TEST(SmsDeliveryRoom, CountsQueuedMessagesUntilConfirmedAndRefusesUnsendableTexts) {
    std::vector<OutgoingRequest> pushed;
    SmsDelivery delivery(null_log(), [&](OutgoingRequest request) { pushed.push_back(std::move(request)); });
    delivery.set_max_waiting(3);
    MailTransaction mail{"", {"111", "222"}, "Subject: s\r\n\r\nhello\r\n"};
    ASSERT_TRUE(delivery.deliver(mail));
    EXPECT_EQ(delivery.room(), 1u);
    delivery.message_done("hello");
    EXPECT_EQ(delivery.room(), 2u);

    MailTransaction huge{"", {"333"}, "Subject: s\r\n\r\n" + std::string(255 * 160, 'x') + "\r\n"};
    auto refused = delivery.deliver(huge);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("255 parts"), std::string::npos) << refused.error();
    EXPECT_EQ(pushed.size(), 2u);
}

// Guards against one anonymous mail queueing hours of modem time: the limit counted messages, so a
// 30 KB mail to 100 recipients was taken and queued about 19,600 parts. The limit counts parts: a mail
// that could never fit is refused for good (and logged), one that does not fit now gets 452.
TEST(SmsDeliveryRoom, CountsPartsOfEveryRecipient) {
    std::vector<std::string> logged;
    std::vector<OutgoingRequest> pushed;
    SmsDelivery delivery([&](const std::string& topic, const std::string& text) { logged.push_back(topic + " " + text); },
                         [&](OutgoingRequest request) { pushed.push_back(std::move(request)); });
    delivery.set_max_waiting(1000);
    std::vector<std::string> hundred;
    for (int i = 0; i < 100; ++i) hundred.push_back(std::to_string(4790000000 + i));
    const std::string long_text = "Subject: s\r\n\r\n" + std::string(196 * 128, 'x') + "\r\n";  // 196 parts of 128 septets

    auto refused = delivery.deliver(MailTransaction{"", hundred, long_text});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the mail needs 19600 SMS parts, more than the 1000 that may wait to be sent");
    EXPECT_TRUE(pushed.empty());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "SMTP-SERVER Mail refused: " + refused.error());

    // Five recipients fit (980 parts), leaving 20: the same mail to one more waits for room.
    const std::vector<std::string> five(hundred.begin(), hundred.begin() + 5);
    ASSERT_EQ(delivery.deliver(MailTransaction{"", five, long_text}).value_or(Delivery::NoRoom), Delivery::Queued);
    EXPECT_EQ(delivery.room(), 20u);
    EXPECT_EQ(delivery.deliver(MailTransaction{"", {"4711"}, long_text}).value_or(Delivery::Queued), Delivery::NoRoom);
    EXPECT_EQ(pushed.size(), 5u);
    delivery.message_done(pushed[0].text);
    EXPECT_EQ(delivery.room(), 216u);
    EXPECT_EQ(delivery.deliver(MailTransaction{"", {"4711"}, long_text}).value_or(Delivery::NoRoom), Delivery::Queued);
}

// Guards against the refusal of an unsendable mail leaving no trace in the log.
TEST(SmsDeliveryRoom, RefusalOfAMailOverTheMostPartsIsLogged) {
    std::vector<std::string> logged;
    SmsDelivery delivery([&](const std::string& topic, const std::string& text) { logged.push_back(topic + " " + text); },
                         [](OutgoingRequest) {});
    auto refused = delivery.deliver(MailTransaction{"", {"4711"}, "Subject: s\r\n\r\n" + std::string(255 * 160, 'x') + "\r\n"});
    ASSERT_FALSE(refused);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "SMTP-SERVER Mail refused: " + refused.error());
}

// The protocol answers 452 when the backend finds no room for the mail's parts, and takes nothing.
TEST_F(Protocol, NoRoomForTheMailsPartsGets452) {
    SmtpProtocol p = make();
    const std::string replies = p.feed("HELO c\r\nMAIL FROM:<a@b>\r\nRCPT TO:<1@x>\r\nDATA\r\nNOROOM\r\n.\r\n");
    EXPECT_EQ(codes(replies), (std::vector<std::string>{"250", "250", "250", "354", "452"})) << replies;
}

// The limit is on the whole outgoing queue: messages that rules, spools or SOAP queued leave mail no
// room, and mail's own messages still count before the queue has seen them.
TEST(SmsDeliveryRoom, CountsTheWholeOutgoingQueue) {
    std::size_t backlog = 0;
    SmsDelivery delivery(null_log(), [](OutgoingRequest) {}, [&] { return backlog; });
    delivery.set_max_waiting(10);
    backlog = 7;
    EXPECT_EQ(delivery.room(), 3u);
    backlog = 12;
    EXPECT_EQ(delivery.room(), 0u);

    backlog = 0;
    ASSERT_TRUE(delivery.deliver(MailTransaction{"", {"111", "222", "333", "444"}, "Subject: s\r\n\r\nhi\r\n"}));
    EXPECT_EQ(delivery.room(), 6u) << "pushed but not yet in the queue";
    backlog = 9;  // they and five others reached the queue
    EXPECT_EQ(delivery.room(), 1u);
}

} // namespace

} // namespace smtp_protocol_test
