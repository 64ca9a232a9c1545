"""A real SOAP client for the framework's tests: reads the WSDL, calls the test service, prints JSON.

Usage: python3 zeep_client.py <wsdl url>
"""
import json
import sys

import zeep
import zeep.exceptions

client = zeep.Client(sys.argv[1])
out = {"address": client.service._binding_options["address"]}
out["echoText"] = client.service.echoText(text="h\u00e9llo <&>")
message = client.service.echoMessage(message={
    "text": "hi", "isFlash": False, "recipient": "+49", "sender": "+1", "smsc": "", "timeStamp": "now"})
out["echoMessage"] = [message.text, message.isFlash, message.recipient, message.sender, message.smsc,
                      message.timeStamp]
out["listMessages"] = [m.text for m in client.service.listMessages(count=2)]
out["nothing"] = client.service.nothing()
try:
    client.service.failing()
except zeep.exceptions.Fault as fault:
    # The fault object as a client program sees it: code, text and the errorInfo detail.
    error_code = fault.detail.find(".//errorCode") if fault.detail is not None else None
    out["fault"] = [fault.message, fault.code, error_code.text if error_code is not None else None]
print(json.dumps(out, sort_keys=True))
