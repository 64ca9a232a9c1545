#!/usr/bin/python3
"""Prints the +CMT line pair that delivers one SMS to the modem simulator: "+CMT: ,<length>|<PDU>".

sms_pdu.py <sender> <text>: GSM 7-bit when every character is in the default alphabet, else UCS2.
"""
import datetime
import sys

GSM7 = ("@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞ\x1bÆæßÉ !\"#¤%&'()*+,-./0123456789:;<=>?"
        "¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà")
assert len(GSM7) == 128


def semi_octets(digits):
    if len(digits) % 2:
        digits += "F"
    return "".join(digits[i + 1] + digits[i] for i in range(0, len(digits), 2))


def pack7(text):
    septets = [GSM7.index(c) for c in text]
    bits, count, out = 0, 0, bytearray()
    for s in septets:
        bits |= s << count
        count += 7
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits)
    return len(septets), bytes(out)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: sms_pdu.py <sender> <text>")
    sender, text = sys.argv[1], sys.argv[2]
    international = sender.startswith("+")
    digits = sender.lstrip("+")
    if not digits.isdigit():
        sys.exit("the sender must be a phone number")
    if all(c in GSM7 for c in text) and len(text) <= 160:
        dcs, (length, data) = "00", pack7(text)
    elif len(text) <= 70:
        dcs, data = "08", text.encode("utf-16-be")
        length = len(data)
    else:
        sys.exit("text too long for one SMS")
    now = datetime.datetime.now(datetime.timezone.utc)
    stamp = semi_octets(now.strftime("%y%m%d%H%M%S") + "00")
    tpdu = ("04" + "%02X" % len(digits) + ("91" if international else "81") + semi_octets(digits) + "00" + dcs +
            stamp + "%02X" % length + data.hex().upper())
    print("+CMT: ,%d|00%s" % (len(tpdu) // 2, tpdu))


main()
