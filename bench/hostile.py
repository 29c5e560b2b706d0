#!/usr/bin/env python3
"""Small hostile documents through the built vellumark-convert: each is written here, read
alone, and its row, wall time and peak memory (the largest resident set among the program
and its reader processes, as GNU time reports it) are printed as a Markdown table.

    bench/hostile.py BUILD_BIN_DIR WORK_DIR

The cases are the ones a document can use to make a reader spend minutes or gigabytes:
one zip entry read under a hundred names, colliding attribute names, a million list-level
overrides, tens of thousands of header references, and PDF forms nested thirty deep."""
import os
import shutil
import struct
import subprocess
import sys
import time
import zlib
import zipfile

W = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
     'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
CT = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/'
      'package/2006/content-types"><Default Extension="rels" ContentType="application/'
      'vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" '
      'ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType='
      '"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
      '</Types>')
ROOT_RELS = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.'
             'openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="'
             'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
             'officeDocument" Target="word/document.xml"/></Relationships>')
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'


def document(body):
    return f'<w:document {W}><w:body>{body}</w:body></w:document>'


def rels(items):
    out = ['<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
           'relationships">']
    for rid, kind, target in items:
        out.append(f'<Relationship Id="{rid}" Type="{REL}{kind}" Target="{target}"/>')
    out.append('</Relationships>')
    return ''.join(out)


def docx(path, parts):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', CT)
        z.writestr('_rels/.rels', ROOT_RELS)
        for name, data in parts.items():
            z.writestr(name, data)


def para(text, num=None):
    ppr = f'<w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="{num}"/></w:numPr></w:pPr>' \
        if num else ''
    return f'<w:p>{ppr}<w:r><w:t>{text}</w:t></w:r></w:p>'


def overlapping_entries(path):
    # One 64 MiB header stored once, and a central directory that lists it under a hundred
    # names, each referenced by the body.
    names = [f'word/header{i:03}.xml' for i in range(100)]
    header = (f'<w:hdr {W}>' + ' ' * (64 << 20) + '<w:p><w:r><w:t>h</w:t></w:r></w:p></w:hdr>')
    refs = ''.join(f'<w:headerReference w:type="default" r:id="h{i}"/>' for i in range(100))
    parts = {
        'word/document.xml': document(para('body') + f'<w:sectPr>{refs}</w:sectPr>'),
        'word/_rels/document.xml.rels': rels([(f'h{i}', 'header', f'header{i:03}.xml')
                                              for i in range(100)]),
    }
    docx(path, parts)
    with zipfile.ZipFile(path, 'a', zipfile.ZIP_DEFLATED) as z:
        z.writestr(names[0], header)
    data = bytearray(open(path, 'rb').read())
    # Rewrite the central directory: the header's record, repeated under every name.
    end = data.rindex(b'PK\x05\x06')
    count, size, offset = struct.unpack_from('<HII', data, end + 10)
    records, pos, keep, header_record = [], offset, [], None
    for _ in range(count):
        n, m, k = struct.unpack_from('<HHH', data, pos + 28)
        record = bytes(data[pos:pos + 46 + n + m + k])
        if record[46:46 + n].decode() == names[0]:
            header_record = record
        else:
            keep.append(record)
        pos += 46 + n + m + k
    for name in names:
        keep.append(header_record[:46] + name.encode() + header_record[46 + len(name):])
    directory = b''.join(keep)
    tail = struct.pack('<4sHHHHIIH', b'PK\x05\x06', 0, 0, len(keep), len(keep),
                       len(directory), offset, 0)
    open(path, 'wb').write(bytes(data[:offset]) + directory + tail)


def colliding_attributes(path):
    # The names of the scanner's test: alike but for their 8-byte blocks, which collide in an
    # unsalted hash.
    a, b = b'00s0\xc6\x8000', b'000Jaf\xc6\x80'
    names = []
    for i in range(65536):
        names.append(b' collided' + b''.join((b + b) if (i >> bit) & 1 else (a + a)
                                             for bit in range(16)))
    tag = b'<w:p' + b''.join(n + b"=''" for n in names) + b'/>'
    xml = f'<w:document {W}><w:body>'.encode() + tag + para('after').encode() + \
        b'</w:body></w:document>'
    docx(path, {'word/document.xml': xml})


def level_overrides(path, overrides=1000000, paragraphs=500):
    override = '<w:lvlOverride w:ilvl="8"><w:lvl w:ilvl="8"/></w:lvlOverride>'
    numbering = (f'<w:numbering {W}><w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0">'
                 '<w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/>'
                 '</w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="1"/>' +
                 override * overrides + '</w:num></w:numbering>')
    docx(path, {
        'word/document.xml': document(''.join(para('p', 1) for _ in range(paragraphs))),
        'word/_rels/document.xml.rels': rels([('n', 'numbering', 'numbering.xml')]),
        'word/numbering.xml': numbering,
    })


def header_references(path, n):
    refs = '<w:headerReference w:type="default" r:id="missing"/>' * n
    docx(path, {
        'word/document.xml': document(para('body') + f'<w:sectPr>{refs}</w:sectPr>'),
        'word/_rels/document.xml.rels': rels([(f'h{i}', 'header', f'header{i}.xml')
                                              for i in range(n)]),
    })


def pdf(objects):
    out = bytearray(b'%PDF-1.4\n')
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f'{i} 0 obj\n'.encode() + body + b'\nendobj\n'
    xref = len(out)
    out += f'xref\n0 {len(objects) + 1}\n0000000000 65535 f \n'.encode()
    for o in offsets:
        out += f'{o:010} 00000 n \n'.encode()
    out += f'trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n' \
        .encode()
    return bytes(out)


def stream(dictionary, data):
    packed = zlib.compress(data, 9)
    return (f'<< {dictionary} /Filter /FlateDecode /Length {len(packed)} >>\nstream\n'
            .encode() + packed + b'\nendstream')


def nested_forms(path, depth=30, padding_mb=8):
    # Each form holds megabytes of drawing operators around the next form: all are being
    # read at once, deepest last.
    objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
               b'<< /Type /Pages /Kids [4 0 R] /Count 1 >>',
               b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
               b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << '
               b'/XObject << /X1 6 0 R >> >> /Contents 5 0 R >>',
               stream('', b'/X1 Do')]
    padding = b'q Q\n' * (padding_mb << 18)
    for form in range(1, depth + 1):
        content = padding + f'BT /F1 9 Tf 72 {780 - 12 * form} Td (form {form}) Tj ET\n' \
            .encode()
        resources = '/Font << /F1 3 0 R >>'
        if form < depth:
            content += f'/X{form + 1} Do\n'.encode()
            resources += f' /XObject << /X{form + 1} {6 + form} 0 R >>'
        objects.append(stream('/Type /XObject /Subtype /Form /BBox [0 0 612 792] '
                              f'/Resources << {resources} >>', content + padding))
    open(path, 'wb').write(pdf(objects))


def run(binary, path, out):
    shutil.rmtree(out, ignore_errors=True)
    started = time.monotonic()
    proc = subprocess.run(['/usr/bin/time', '-f', '%M', binary, '--output-dir', out, path],
                          capture_output=True, text=True, errors='replace')
    wall = time.monotonic() - started
    errors = proc.stderr.strip().splitlines()
    peak_kb = int(errors[-1])
    # A failure's reason is on standard error, after the path.
    reason = next((e.split(path + ': ', 1)[1] for e in errors if path + ': ' in e), '')
    row = proc.stdout.strip().splitlines()
    status = row[-1].split('\t')[-1] if row else 'no row'
    return wall, peak_kb / 1024, f'{status}: {reason}' if reason else status


def main():
    binary = os.path.join(sys.argv[1], 'vellumark-convert')
    work = sys.argv[2]
    os.makedirs(work, exist_ok=True)
    cases = [
        ('one 64 MiB entry under 100 names (DOCX)', 'overlap.docx', overlapping_entries),
        ('65,536 colliding attribute names (DOCX)', 'collide.docx', colliding_attributes),
        ('1,000,000 level overrides, 500 items (DOCX)', 'overrides.docx', level_overrides),
        ('50k header references x 50k relationships', 'headers50k.docx',
         lambda p: header_references(p, 50000)),
        ('100k header references x 100k relationships', 'headers100k.docx',
         lambda p: header_references(p, 100000)),
        ('30 nested forms of 16 MB each (PDF)', 'forms30.pdf', nested_forms),
        ('1 form of 16 MB (PDF)', 'forms1.pdf', lambda p: nested_forms(p, 1)),
    ]
    print('| case | input | time | peak (largest process) | row |')
    print('|---|---|---|---|---|')
    for title, name, make in cases:
        path = os.path.join(work, name)
        if not os.path.exists(path):
            make(path)
        wall, peak, status = run(binary, path, os.path.join(work, 'out'))
        size = os.path.getsize(path) / 1024
        print(f'| {title} | {size:.1f} KB | {wall:.2f} s | {peak:.0f} MB | {status} |',
              flush=True)


if __name__ == '__main__':
    main()
