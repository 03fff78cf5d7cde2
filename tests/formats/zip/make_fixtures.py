#!/usr/bin/env python3
"""Writes the small zip fixtures of the container tests with Python's own zip
module, an independent writer. Run once; the results are committed."""
import zipfile, pathlib

here = pathlib.Path(__file__).parent / "fixtures"
here.mkdir(exist_ok=True)
text = ("Quarterly figures for the northern depot.\n" * 40).encode()
with zipfile.ZipFile(here / "methods.zip", "w") as z:
    z.comment = b"archive comment"
    for name, method in [("stored.txt", zipfile.ZIP_STORED), ("deflated.txt", zipfile.ZIP_DEFLATED),
                         ("bzip2.txt", zipfile.ZIP_BZIP2), ("lzma.txt", zipfile.ZIP_LZMA)]:
        info = zipfile.ZipInfo(name, date_time=(2021, 3, 4, 5, 6, 8))
        info.compress_type = method
        z.writestr(info, text)
    z.writestr(zipfile.ZipInfo("folder/", date_time=(2021, 3, 4, 5, 6, 8)), b"")
    info = zipfile.ZipInfo("folder/café.txt", date_time=(2021, 3, 4, 5, 6, 8))
    z.writestr(info, b"accents")
