"""All eight DOVREL operations through python3-zeep, built from the served WSDL; prints JSON.

Usage: python3 zeep_client.py <wsdl url>
"""
import json
import sys
import time

import zeep
import zeep.exceptions

service = zeep.Client(sys.argv[1]).service
out = {}
s = service.getStatistics()
out["stats"] = [s.incomingMessageCount, s.outgoingMessageCount, s.outgoingQueuedMessageCount, s.isModemInitialized]
sent = service.sendMessage(message={"text": "hello", "isFlash": False, "recipient": "+4911", "sender": "",
                                    "smsc": "", "timeStamp": ""})
for _ in range(100):
    if service.isQueuedMessageSent(queuedMessageId=sent):
        break
    time.sleep(0.05)
out["sent"] = [sent, service.isQueuedMessageSent(queuedMessageId=sent)]
held = service.sendMessage(message={"text": "hold", "isFlash": True, "recipient": "+4922", "sender": "",
                                    "smsc": "+49170", "timeStamp": ""})
out["held"] = [held, service.isQueuedMessageSent(queuedMessageId=held),
               service.cancelQueuedMessage(queuedMessageId=held), service.cancelQueuedMessage(queuedMessageId=held),
               service.isQueuedMessageSent(queuedMessageId=held)]
monitor = service.createMessageMonitor()
service.sendMessage(message={"text": "echo \u00e9", "isFlash": False, "recipient": "+4933", "sender": "",
                             "smsc": "", "timeStamp": ""})
messages = []
for _ in range(100):
    messages = service.getMessages(monitorID=monitor)
    if messages:
        break
    time.sleep(0.05)
out["messages"] = [[m.text, m.isFlash, m.recipient or "", m.sender, m.smsc, m.timeStamp] for m in messages]
out["confirm"] = [service.confirmMessages(monitorID=monitor, messageCount=len(messages)),
                  len(service.getMessages(monitorID=monitor))]
out["delete"] = [service.deleteMessageMonitor(monitorID=monitor), service.deleteMessageMonitor(monitorID=monitor)]
try:
    service.getMessages(monitorID=monitor)
    out["fault"] = "none"
except zeep.exceptions.Fault as fault:
    out["fault"] = [fault.code, fault.message]
print(json.dumps(out, sort_keys=True))
