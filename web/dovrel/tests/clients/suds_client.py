"""All eight DOVREL operations through python3-suds, built from the served WSDL; prints JSON.

Usage: python3 suds_client.py <wsdl url>
"""
import json
import sys
import time

import suds
import suds.client

client = suds.client.Client(sys.argv[1], cache=None)
service = client.service


def message(text, flash, recipient, smsc=""):
    m = client.factory.create("Message")
    m.text, m.isFlash, m.recipient, m.sender, m.smsc, m.timeStamp = text, flash, recipient, "", smsc, ""
    return m


def text(value):
    return "" if value is None else str(value)


def boolean(value):
    return value if isinstance(value, bool) else text(value) in ("true", "1")


out = {}
s = service.getStatistics()
out["stats"] = [int(s.incomingMessageCount), int(s.outgoingMessageCount), int(s.outgoingQueuedMessageCount),
                boolean(s.isModemInitialized)]
sent = int(service.sendMessage(message("hello", False, "+4911")))
for _ in range(100):
    if boolean(service.isQueuedMessageSent(sent)):
        break
    time.sleep(0.05)
out["sent"] = [sent, boolean(service.isQueuedMessageSent(sent))]
held = int(service.sendMessage(message("hold", True, "+4922", "+49170")))
out["held"] = [held, boolean(service.isQueuedMessageSent(held)), boolean(service.cancelQueuedMessage(held)),
               boolean(service.cancelQueuedMessage(held)), boolean(service.isQueuedMessageSent(held))]
monitor = int(service.createMessageMonitor())
service.sendMessage(message("echo \u00e9", False, "+4933"))
messages = []
for _ in range(100):
    messages = service.getMessages(monitor) or []
    if messages:
        break
    time.sleep(0.05)
out["messages"] = [[text(m.text), boolean(m.isFlash), text(m.recipient), text(m.sender), text(m.smsc),
                    text(m.timeStamp)] for m in messages]
out["confirm"] = [boolean(service.confirmMessages(monitor, len(messages))), len(service.getMessages(monitor) or [])]
out["delete"] = [boolean(service.deleteMessageMonitor(monitor)), boolean(service.deleteMessageMonitor(monitor))]
try:
    service.getMessages(monitor)
    out["fault"] = "none"
except suds.WebFault as fault:
    out["fault"] = [text(getattr(fault.fault, "faultcode", None)), text(getattr(fault.fault, "faultstring", None))]
print(json.dumps(out, sort_keys=True))
