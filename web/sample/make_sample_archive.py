#!/usr/bin/env python3
"""Packs the C# sample client into the document root's archive, byte for byte the same on every run.

Run from anywhere: python3 web/sample/make_sample_archive.py
Writes vfs/htdocs/DovrelSOAPexampleCSharp.zip. Its web reference holds a copy of the WSDL as the
server writes it, with the endpoint on the local machine, port 8090.
"""
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "DovrelSOAPexampleCSharp")
TARGET = os.path.join(HERE, "..", "..", "vfs", "htdocs", "DovrelSOAPexampleCSharp.zip")
FIXED_TIME = (2008, 1, 1, 0, 0, 0)


def main():
    entries = []
    for folder, _, files in os.walk(SOURCE):
        for name in files:
            path = os.path.join(folder, name)
            entries.append((os.path.relpath(path, HERE).replace(os.sep, "/"), path))
    entries.sort()
    with zipfile.ZipFile(TARGET, "w", zipfile.ZIP_DEFLATED) as archive:
        for arcname, path in entries:
            info = zipfile.ZipInfo(arcname, FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            with open(path, "rb") as source:
                data = source.read()
            # Windows line ends inside the archive, as the tools that read it expect.
            if not arcname.endswith(".wsdl"):
                data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            archive.writestr(info, data)


if __name__ == "__main__":
    main()
