#!/bin/sh
# Makes the archive fixtures of the EPUB tests. The two real books are
# written by pandoc (Debian's pandoc 2.17) from book.md; the damaged,
# protected and odd ones are derived from them with Python's zipfile.
set -e
cd "$(dirname "$0")"
pandoc book.md -o book3.epub
pandoc book.md --to epub2 -o book2.epub
pandoc book.md --epub-cover-image=lamp.png -o cover.epub
python3 - <<'PY'
import base64
import zipfile

def copy(src, dst, drop=(), change=None, extra=()):
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as zout:
        for info in zin.infolist():
            if info.filename in drop:
                continue
            data = zin.read(info.filename)
            if change and info.filename in change:
                data = change[info.filename](data)
            zout.writestr(info, data)
        for name, data in extra:
            zout.writestr(name, data)

# Protected: a content document encrypted with AES (its bytes stay as they are).
drm = b'''<?xml version="1.0" encoding="UTF-8"?>
<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" xmlns:enc="http://www.w3.org/2001/04/xmlenc#">
 <enc:EncryptedData><enc:EncryptionMethod Algorithm="http://www.w3.org/2001/04/xmlenc#aes256-cbc"/>
  <enc:CipherData><enc:CipherReference URI="EPUB/text/ch002.xhtml"/></enc:CipherData></enc:EncryptedData>
</encryption>'''
copy('book3.epub', 'drm.epub', extra=[('META-INF/encryption.xml', drm)])
# Only a font obfuscated: the text is readable.
fonts = drm.replace(b'http://www.w3.org/2001/04/xmlenc#aes256-cbc', b'http://www.idpf.org/2008/embedding').replace(b'EPUB/text/ch002.xhtml', b'EPUB/fonts/a.otf')
copy('book3.epub', 'fontobfuscation.epub', extra=[('META-INF/encryption.xml', fonts), ('EPUB/fonts/a.otf', b'\x01\x02')])
copy('book3.epub', 'missingspine.epub', drop=('EPUB/text/ch002.xhtml',))
copy('book3.epub', 'nocontainer.epub', drop=('META-INF/container.xml',))
copy('book3.epub', 'brokenpackage.epub', change={'EPUB/content.opf': lambda d: d[:len(d) // 2]})
# No navigation at all: the headings make the contents.
copy('book3.epub', 'nonav.epub', drop=('EPUB/nav.xhtml', 'EPUB/toc.ncx'),
     change={'EPUB/content.opf': lambda d: d.replace(b' properties="nav"', b'').replace(b'<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml" />', b'').replace(b'<spine toc="ncx">', b'<spine>')})
# Cut off in the middle.
data = open('book3.epub', 'rb').read()
open('truncated.epub', 'wb').write(data[:len(data) * 2 // 3])

fb2 = '''<?xml version="1.0" encoding="windows-1251"?>
<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0">
<body>
<title><p>Глава первая</p></title>
<p>Смотритель маяка поднялся по лестнице и зажёг лампу.</p>
<p>Корабли шли далеко в море.</p>
</body>
</FictionBook>
'''.replace('\n', '\r\n').encode('cp1251')
with zipfile.ZipFile('fb2cp1251.fb2.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('mayak.fb2', fb2)
with zipfile.ZipFile('twobooks.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('cover.png', open('lamp.png', 'rb').read())
    z.writestr('__MACOSX/._first.txt', b'\x00\x05\x16\x07')
    z.writestr('stories/first.txt', b'The first story begins here.\r\nIt ends here.\r\n')
    z.writestr('second.fb2', fb2)
# A FictionBook that names its title, author and cover, zipped behind a picture.
lamp64 = base64.encodebytes(open('lamp.png', 'rb').read()).decode()
fb2cover = '''<?xml version="1.0" encoding="utf-8"?>
<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0" xmlns:l="http://www.w3.org/1999/xlink">
<description>
<title-info>
<genre>sf</genre>
<author><first-name>Ада</first-name><last-name>Маякова</last-name></author>
<book-title>Смотритель маяка</book-title>
<coverpage><image l:href="#lamp.png"/></coverpage>
<lang>ru</lang>
</title-info>
</description>
<body>
<title><p>Глава первая</p></title>
<p>Смотритель маяка поднялся по лестнице и зажёг лампу.</p>
</body>
<binary id="lamp.png" content-type="image/png">
''' + lamp64 + '''</binary>
</FictionBook>
'''
with zipfile.ZipFile('fb2cover.fb2.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('readme.png', open('lamp.png', 'rb').read())
    z.writestr('mayak/cover.fb2', fb2cover.encode())
with zipfile.ZipFile('nobook.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('cover.png', open('lamp.png', 'rb').read())
    z.writestr('data.bin', b'\x00' * 100)
with zipfile.ZipFile('epubinzip.zip', 'w', zipfile.ZIP_STORED) as z:
    z.write('book2.epub', 'keeper.epub')
# A bomb: 64 MiB of blanks packed into some 64 KiB.
with zipfile.ZipFile('bomb.zip', 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    z.writestr('book.txt', b' ' * (64 << 20))
PY
# Locked with a password (Debian's zip): every part encrypted, the
# container document too.
rm -rf locked password.epub
mkdir locked
(cd locked && python3 -c "import zipfile; zipfile.ZipFile('../book3.epub').extractall('.')" \
  && zip -q -X -0 -P secret ../password.epub mimetype && zip -q -X -r -P secret ../password.epub . -x mimetype)
rm -rf locked
