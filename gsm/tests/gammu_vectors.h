#pragma once
// SMS-DELIVER PDUs made by libgammu (see gammu_vectors.py), shared by the tests and the benchmark.

#include "gsm/pdu/pdu_record.h"

#include <vector>

namespace dovrel::gsm::pdu::test {

struct GammuVector {
    const char* name;
    const char* hex;
    const char* text;
    const char* peer;
    const char* smsc;
    const char* timestamp;
    Concatenation concat; // {0, 0, 0} for a single message
    const char* message;  // the concatenated message it belongs to, or ""
};

struct GammuMessage {
    const char* name;
    const char* text;
};

#include "gsm/tests/pdu_gammu_vectors.inc"

inline const std::vector<GammuVector>& gammu_vectors() {
    static const std::vector<GammuVector> vectors = {GAMMU_VECTOR_ROWS};
    return vectors;
}

inline const std::vector<GammuMessage>& gammu_messages() {
    static const std::vector<GammuMessage> messages = {GAMMU_MESSAGE_ROWS};
    return messages;
}

} // namespace dovrel::gsm::pdu::test
