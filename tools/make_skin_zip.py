#!/usr/bin/env python3
"""Packs the skin files into the zip archive carried in the executable.

Usage: make_skin_zip.py OUT.zip FILE.xml... --images DIR

The xml files and every *.png directly in DIR are stored under their base
names, deflated where that saves at least a tenth of the entry and stored as
they are otherwise: the images are compressed already, and inflating them a
second time at every start would cost more than the bytes it saves. The archive depends only on the file contents and names:
entries are sorted by name and carry a fixed timestamp and permissions. It is
written to a temporary file next to OUT.zip and renamed into place, so an
interrupted build never leaves a half-written archive.
"""

import argparse
import os
import sys
import tempfile
import zipfile
import zlib

FIXED_TIME = (1980, 1, 1, 0, 0, 0)
FIXED_MODE = 0o100644  # regular file, rw-r--r--
LEVEL = 9


def method_for(data):
    """Deflates the entry only where that saves at least a tenth of it."""
    packer = zlib.compressobj(LEVEL, zlib.DEFLATED, -zlib.MAX_WBITS)
    deflated = len(packer.compress(data)) + len(packer.flush())
    return zipfile.ZIP_DEFLATED if deflated * 10 <= len(data) * 9 else zipfile.ZIP_STORED


def collect(xml_files, images_dir):
    """Returns {archive name: source path}, refusing clashing names."""
    sources = list(xml_files)
    sources += [
        os.path.join(images_dir, name)
        for name in os.listdir(images_dir)
        if name.endswith(".png") and os.path.isfile(os.path.join(images_dir, name))
    ]
    entries = {}
    for path in sources:
        name = os.path.basename(path)
        # Lookup in the archive ignores case, so names differing only in case clash.
        clash = next((n for n in entries if n.lower() == name.lower()), None)
        if clash is not None:
            raise ValueError(f"{path}: name clashes with {entries[clash]}")
        entries[name] = path
    return entries


def write_archive(out_path, entries):
    out_dir = os.path.dirname(os.path.abspath(out_path))
    fd, temp_path = tempfile.mkstemp(prefix=".skin-", suffix=".zip.tmp", dir=out_dir)
    try:
        with os.fdopen(fd, "wb") as raw, zipfile.ZipFile(raw, "w") as archive:
            for name in sorted(entries):
                with open(entries[name], "rb") as source:
                    data = source.read()
                info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
                info.compress_type = method_for(data)
                info.create_system = 3  # Unix, so that the mode below is meaningful
                info.external_attr = FIXED_MODE << 16
                archive.writestr(info, data, compresslevel=LEVEL)
        # mkstemp creates the file readable by its owner only.
        os.chmod(temp_path, 0o644)
        os.replace(temp_path, out_path)
    except BaseException:
        os.unlink(temp_path)
        raise


def main(argv):
    parser = argparse.ArgumentParser(description="Pack skin xml files and images into a zip.")
    parser.add_argument("out", help="archive to write")
    parser.add_argument("xml", nargs="+", help="skin files to pack")
    parser.add_argument("--images", required=True, help="folder whose *.png files are packed")
    args = parser.parse_args(argv)
    try:
        write_archive(args.out, collect(args.xml, args.images))
    except (OSError, ValueError) as error:
        print(f"make_skin_zip: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
