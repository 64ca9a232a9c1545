#!/usr/bin/python3
"""Sends one mail with Python's smtplib and prints the outcome as JSON.

send_mail.py PORT KIND TEXT TO... ; KIND: plain, alternative, html, html-multipart, qp-latin1,
base64-latin1, big (TEXT repeated to about 100 kB). Output: {"refused": {...}} or {"error": [code, text]}.
"""
import base64
import json
import quopri
import smtplib
import sys
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.nonmultipart import MIMENonMultipart
from email.mime.text import MIMEText


def build(kind, text):
    if kind == "plain":
        return MIMEText(text, "plain", "utf-8")
    if kind == "alternative":
        message = MIMEMultipart("alternative")
        message.attach(MIMEText(text, "plain", "utf-8"))
        message.attach(MIMEText("<p>" + text + "</p>", "html", "utf-8"))
        return message
    if kind == "html":
        return MIMEText("<p>" + text + "</p>", "html", "utf-8")
    if kind == "html-multipart":
        message = MIMEMultipart("mixed")
        message.attach(MIMEText("<p>" + text + "</p>", "html", "utf-8"))
        message.attach(MIMEApplication(b"%PDF-1.4", "pdf"))
        return message
    if kind in ("qp-latin1", "base64-latin1"):
        raw = text.encode("iso-8859-1")
        message = MIMENonMultipart("text", "plain", charset="iso-8859-1")
        if kind == "qp-latin1":
            message.set_payload(quopri.encodestring(raw).decode("ascii"))
            message["Content-Transfer-Encoding"] = "quoted-printable"
        else:
            message.set_payload(base64.encodebytes(raw).decode("ascii"))
            message["Content-Transfer-Encoding"] = "base64"
        return message
    if kind == "big":
        return MIMEText((text + "\n") * (100000 // (len(text) + 1)), "plain", "utf-8")
    raise SystemExit("unknown kind " + kind)


def main():
    port, kind, text, recipients = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]
    message = build(kind, text)
    message["Subject"] = "test " + kind
    message["From"] = "sender@example.com"
    message["To"] = ", ".join(recipients)
    try:
        with smtplib.SMTP("127.0.0.1", port, timeout=20) as client:
            refused = client.sendmail("sender@example.com", recipients, message.as_bytes())
        print(json.dumps({"refused": {k: [v[0], v[1].decode()] for k, v in refused.items()}}))
    except smtplib.SMTPRecipientsRefused as error:
        print(json.dumps({"error": [0, "all recipients refused"],
                          "refused": {k: [v[0], v[1].decode()] for k, v in error.recipients.items()}}))
    except smtplib.SMTPResponseException as error:
        print(json.dumps({"error": [error.smtp_code, error.smtp_error.decode()]}))


if __name__ == "__main__":
    main()
