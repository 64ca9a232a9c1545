"""A SOAP client session that a test drives one call at a time, through python3-zeep and the served WSDL.

Usage: python3 zeep_session.py <wsdl url>
Prints {"ready": true} once the WSDL is read. Then each line on standard input is a JSON array
[operation, {argument: value}], answered by one JSON line: {"result": ...} or {"fault": message}.
"""
import json
import sys

import zeep
import zeep.exceptions
import zeep.helpers

service = zeep.Client(sys.argv[1]).service
print(json.dumps({"ready": True}), flush=True)
for line in sys.stdin:
    operation, arguments = json.loads(line)
    try:
        result = getattr(service, operation)(**arguments)
        answer = {"result": zeep.helpers.serialize_object(result, dict)}
    except zeep.exceptions.Fault as fault:
        answer = {"fault": str(fault.message)}
    print(json.dumps(answer, default=str), flush=True)
