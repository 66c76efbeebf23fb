#!/usr/bin/env bash
# Writes the PDF fixtures of the PDF tests into this folder, from text of our
# own, with groff (-ms, gropdf) and qpdf. The outputs are committed; run this
# again only to change them. Usage: tests/data/pdf/make-fixtures.sh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
export SOURCE_DATE_EPOCH=1700000000
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Prose for the pages between the checked lines; numbered, so that a test can
# tell the order the paragraphs come out in.
filler() { # chapter paragraphs
  local c=$1 n=$2 i
  for ((i = 1; i <= n; i++)); do
    echo ".PP"
    echo "Paragraph $i of chapter $c begins here. The river ran high that spring and the miller"
    echo "kept watch over the sluice by night, counting the boats that went down to the town"
    echo "with flour, timber and news. Some evenings the whole street came out to see them pass,"
    echo "and the children ran along the bank until the light was gone. Paragraph $i ends here."
  done
}

# A book of several pages: running heads (the book's title on the left, the
# chapter's name on the right, "-2-" in the middle), "Page N of 6" at the foot,
# bookmarks for the chapters, and words hyphenated at line ends: "trou-ble"
# and "some-where" (words cut by the typesetter) and "well-known" (a real
# hyphen, whose halves the book uses as words of their own).
{
  cat <<'MS'
.ds LH A Book of Tests
.ds RH Chapter One
.ds CF Page \\n% of 6
.pdfinfo /Title The Miller's Year
.NH
Chapter One
.pdfbookmark 1 "Chapter One"
.PP
Trains were late again that morning, and the long platform filled slowly with people who had somewhere else to be and no way to get there before noon.
Nobody could say where the trou-\p
ble began, though each of them in the village had a theory of their own to offer about the well-\p
known story of the mill was told again.
MS
  filler 1 16
  cat <<'MS'
.bp
.ds RH Chapter Two
.NH
Chapter Two
.pdfbookmark 1 "Chapter Two"
.PP
Winter came early to the valley. Everyone had known it would, as well as they knew that
somewhere up the river the ice was already thick.
MS
  filler 2 16
  cat <<'MS'
.bp
.ds RH Chapter Three
.NH
Chapter Three
.pdfbookmark 1 "Chapter Three"
.PP
The last chapter is short.
MS
} >"$tmp/book.ms"
groff -ms -Tpdf "$tmp/book.ms" >book.pdf

# Page numbers in roman numerals at the foot of each page; no heads, no
# bookmarks, no title.
{
  cat <<'MS'
.nr RP 0 1
.af RP i
.ds CH
.ds CF \\n+(RP
.PP
Roman numerals count the pages of this preface.
MS
  filler 1 40
} >"$tmp/roman.ms"
groff -ms -Tpdf "$tmp/roman.ms" >roman.pdf

# Two columns on each page.
{
  cat <<'MS'
.ds CH
.2C
.PP
The left column starts the text.
MS
  filler 1 20
} >"$tmp/columns.ms"
groff -ms -Tpdf "$tmp/columns.ms" >columns.pdf

# The book behind a password ("secret").
qpdf --encrypt secret owner-secret 256 -- book.pdf encrypted.pdf

# Pages that are pictures: a scanned page holds an image and no text. Written
# by hand without a cross-reference table, which qpdf then rebuilds.
{
  printf '%%PDF-1.4\n'
  printf '1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n'
  printf '2 0 obj << /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >> endobj\n'
  printf '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >> endobj\n'
  printf '4 0 obj << /Length 35 >> stream\nq 400 0 0 500 100 150 cm /Im1 Do Q\nendstream endobj\n'
  printf '5 0 obj << /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 16 >> stream\n'
  printf '\x10\x80\x10\x80\x80\x10\x80\x10\x10\x80\x10\x80\x80\x10\x80\x10\nendstream endobj\n'
  printf '6 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >> endobj\n'
  printf 'trailer << /Root 1 0 R >>\n%%%%EOF\n'
} >"$tmp/images-raw.pdf"
qpdf "$tmp/images-raw.pdf" images.pdf || [ $? -eq 3 ] # 3: repaired with warnings

# A download cut off half-way.
head -c "$(($(stat -c %s book.pdf) / 2))" book.pdf >truncated.pdf
