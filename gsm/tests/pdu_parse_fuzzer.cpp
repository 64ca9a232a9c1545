// libFuzzer target for the PDU decoder (built with -DDOVREL_FUZZ=ON and clang): any input gives a
// record or an error, and the lenient form and the record's list form never fail.
#include "gsm/pdu/pdu_decode.h"
#include "gsm/pdu/pdu_fields.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dovrel::gsm::pdu;
    if (size == 0) return 0;
    const bool isdeliver = data[0] & 1;
    // Mode bit 1: the input is the hex text itself; otherwise it is the octets of a PDU.
    const std::string hex = (data[0] & 2) ? std::string(reinterpret_cast<const char*>(data + 1), size - 1)
                                          : bytes_to_hex(std::span<const std::uint8_t>(data + 1, size - 1));
    auto record = parse(hex, isdeliver);
    if (record.ok()) {
        (void)record->to_incoming_record().to_dict();
    } else if (record.error().empty()) {
        std::abort();
    }
    const PduRecord lenient = parse_lenient(hex, isdeliver);
    if (!hex.empty() && lenient.raw.empty()) std::abort();
    return 0;
}
