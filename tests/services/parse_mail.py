#!/usr/bin/env python3
"""Parses an RFC 5322 message with Python's own e-mail package and prints what it found as JSON:
headers (decoded), the text body, and each attachment's type, file name and bytes (hex)."""
import email
import email.policy
import json
import sys


def main():
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    message = email.message_from_bytes(raw, policy=email.policy.default)
    out = {
        "defects": [type(d).__name__ for d in message.defects],
        "headers": {k: str(v) for k, v in message.items()},
        "contentType": message.get_content_type(),
        "bareLineFeeds": raw.replace(b"\r\n", b"").count(b"\n"),
        "bareCarriageReturns": raw.replace(b"\r\n", b"").count(b"\r"),
        "longestLine": max(len(line) for line in raw.split(b"\r\n")),
        "attachments": [],
    }
    body = message.get_body(preferencelist=("plain", "html"))
    out["body"] = body.get_content().replace("\r\n", "\n") if body is not None else None
    out["bodyType"] = body.get_content_type() if body is not None else None
    out["bodyTransferEncoding"] = body.get("Content-Transfer-Encoding") if body is not None else None
    for part in message.iter_attachments():
        out["attachments"].append({
            "type": part.get_content_type(),
            "fileName": part.get_filename(),
            "hex": part.get_payload(decode=True).hex(),
        })
        out["defects"] += [type(d).__name__ for d in part.defects]
    json.dump(out, sys.stdout)


main()
