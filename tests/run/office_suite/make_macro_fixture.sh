#!/bin/sh
# Writes macro.docm: the office suite's plain document made macro-enabled,
# with a VBA project written through libgsf (Debian's libgsf-1-dev) by
# vba_project_writer.cpp, whose module assigns a full name to a variable.
# Run once by hand; the result is committed (CI never runs this).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046  # pkg-config's flags are separate words
c++ -std=c++20 -O1 -o "$work/vba-project-writer" "$here/vba_project_writer.cpp" $(pkg-config --cflags --libs libgsf-1)
"$work/vba-project-writer" "$work/vbaProject.bin"
python3 - "$here/fixtures/plain.docx" "$work/vbaProject.bin" "$here/fixtures/macro.docm" <<'PY'
import sys, zipfile
src, project, dst = sys.argv[1], open(sys.argv[2], 'rb').read(), sys.argv[3]
doc = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml'
macro_doc = 'application/vnd.ms-word.document.macroEnabled.main+xml'
rel = (b'<Relationship Id="rIdVba" Type="http://schemas.microsoft.com/office/2006/relationships/vbaProject" '
       b'Target="vbaProject.bin"/></Relationships>')
with zipfile.ZipFile(src) as z, zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as out:
    for info in z.infolist():
        data = z.read(info.filename)
        if info.filename == '[Content_Types].xml':
            data = data.replace(doc.encode(), macro_doc.encode())
            data = data.replace(b'<Override', b'<Default Extension="bin" ContentType="application/vnd.ms-office.vbaProject"/><Override', 1)
        if info.filename == 'word/_rels/document.xml.rels':
            data = data.replace(b'</Relationships>', rel)
        out.writestr(info, data)
    out.writestr(zipfile.ZipInfo('word/vbaProject.bin', (2024, 1, 1, 0, 0, 0)), project)
PY
