// Live cross-check against libgammu through /usr/bin/python3 and python3-gammu: its PDUs decode
// with our codec as with its own, and our PDUs decode with libgammu to the texts we encoded.
#include "gsm/pdu/pdu_assemble.h"
#include "gsm/pdu/pdu_decode.h"
#include "gsm/pdu/pdu_encode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <map>

using namespace dovrel::gsm::pdu;

namespace {

// Runs gammu_vectors.py from the directory in DOVREL_SOURCE_DIR with the given arguments and feeds
// input on stdin. Failing to start within 10 s, running past 60 s or exiting non-zero adds a
// non-fatal failure and returns an empty document. That empty result then fails the callers' size
// checks.
QJsonDocument run_gammu(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    const QString script = qEnvironmentVariable("DOVREL_SOURCE_DIR") + "/gsm/tests/gammu_vectors.py";
    process.start("/usr/bin/python3", QStringList{script} + arguments);
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << "cannot start /usr/bin/python3 " << script.toStdString();
        return {};
    }
    process.write(input);
    // Closing stdin lets the script see end of input, including for the mode that sends none.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << process.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(process.readAllStandardOutput());
}

std::string str(const QJsonValue& value) { return value.toString().toStdString(); }

TEST(GammuPeer, ItsPdusDecodeAsItDecodesThem) {
    // The JSON holds "rows", each a PDU with libgammu's decoded fields, and "messages", each
    // naming a concatenated message with its full text.
    const QJsonObject vectors = run_gammu({"--json"}).object();
    const QJsonArray rows = vectors["rows"].toArray();
    ASSERT_GT(rows.size(), 5);
    std::map<std::string, std::vector<PduRecord>> pools;
    for (const auto& value : rows) {
        const QJsonObject row = value.toObject();
        SCOPED_TRACE(str(row["name"]));
        auto record = parse(str(row["hex"]), true);
        ASSERT_TRUE(record.ok()) << record.error();
        EXPECT_EQ(record->text, str(row["text"]));
        EXPECT_EQ(record->peer, str(row["peer"]));
        EXPECT_EQ(record->smsc, str(row["smsc"]));
        EXPECT_EQ(record->timestamp, str(row["timestamp"]));
        // Only rows with a concat triple of reference, total and sequence are pooled, keyed by
        // their message, each with its row name as id.
        if (row["concat"].isArray()) {
            const QJsonArray concat = row["concat"].toArray();
            ASSERT_TRUE(record->assemble);
            EXPECT_EQ(record->assemble->reference, concat[0].toInt());
            EXPECT_EQ(record->assemble->total, concat[1].toInt());
            EXPECT_EQ(record->assemble->sequence, concat[2].toInt());
            record->id = str(row["name"]);
            pools[str(row["message"])].push_back(*record);
        }
    }
    for (const auto& value : vectors["messages"].toArray()) {
        const QJsonObject message = value.toObject();
        // operator[] creates an empty pool for a message with no rows, which then fails the
        // single-result check.
        auto out = assemble(pools[str(message["name"])]);
        ASSERT_EQ(out.size(), 1u) << str(message["name"]);
        EXPECT_EQ(out[0].text, str(message["text"]));
    }
}

struct Outgoing {
    std::string recipient;
    std::string text;
    std::vector<std::string> options;
};

TEST(GammuPeer, OurPdusDecodeWithGammu) {
    std::string long_gsm, long_ucs2;
    // Both texts are long enough to split, the first with the extension characters braces and euro
    // in GSM text, the second with surrogate-pair emoji in UCS2 text.
    for (int i = 0; i < 30; ++i) long_gsm += "Part {" + std::to_string(i) + "} costs 5\u20AC; ";
    for (int i = 0; i < 30; ++i) long_ucs2 += "\u0416\u0443\u043A \U0001F41E " + std::to_string(i) + " ";
    const std::vector<Outgoing> messages = {
        {"+4912345", "Hello", {}},
        {"+4912345", "Hello", {"-sca", "+9987654321", "-alert", "1"}},
        {"0123", "Ext ^{}\\[~]|\u20AC and @\u00A3$\u00A5", {}},
        {"+79161234567", "\u041F\u0440\u0438\u0432\u0435\u0442 \U0001F600", {}},
        {"+4912345", long_gsm, {}},
        {"+4912345", long_ucs2, {}},
    };
    ReferenceCounter counter;
    QByteArray input;
    // owner[i] is the message index of the i-th PDU line, so libgammu's array must come back in
    // input order, one entry per line.
    std::vector<std::size_t> owner;
    for (std::size_t m = 0; m < messages.size(); ++m) {
        auto options = EncodeOptions::from_words(messages[m].options);
        ASSERT_TRUE(options.ok());
        auto pdus = encode(messages[m].recipient, messages[m].text, *options, counter);
        ASSERT_TRUE(pdus.ok()) << pdus.error();
        for (const auto& pdu : *pdus) {
            input += QByteArray::fromStdString(pdu) + "\n";
            owner.push_back(m);
        }
    }
    const QJsonArray decoded = run_gammu({"--decode"}, input).array();
    ASSERT_EQ(static_cast<std::size_t>(decoded.size()), owner.size());
    std::vector<std::string> joined(messages.size());
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const QJsonObject sms = decoded[i].toObject();
        const Outgoing& message = messages[owner[static_cast<std::size_t>(i)]];
        joined[owner[static_cast<std::size_t>(i)]] += str(sms["text"]);
        std::string number;
        // The expected number is the recipient with blanks removed.
        for (char c : message.recipient) {
            if (c != ' ') number += c;
        }
        EXPECT_EQ(str(sms["number"]), number);
    }
    for (std::size_t m = 0; m < messages.size(); ++m) EXPECT_EQ(joined[m], messages[m].text) << m;
    // Entry 1 is the second message's only PDU, since the first "Hello" fits in one. Its -sca
    // shows as the SMSC and its -alert 1 as class 0.
    EXPECT_EQ(decoded[1].toObject()["smsc"].toString(), "+9987654321");
    EXPECT_EQ(decoded[1].toObject()["class"].toInt(), 0);
}

} // namespace
