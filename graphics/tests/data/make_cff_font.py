#!/usr/bin/env python3
"""Writes cff_font.otf: a tiny OpenType font with CFF outlines (".notdef", space, "A",
"B"), the kind of font other tools make, for the font tests. Needs python3-fonttools."""
import os

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen


def box(pen, x0, y0, x1, y1):
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()


def glyph(width, draw):
    pen = T2CharStringPen(width, None)
    draw(pen)
    return pen.getCharString()


def a(pen):
    pen.moveTo((50, 0))
    pen.lineTo((300, 700))
    pen.lineTo((550, 0))
    pen.lineTo((450, 0))
    pen.lineTo((300, 450))
    pen.lineTo((150, 0))
    pen.closePath()


fb = FontBuilder(1000, isTTF=False)
order = [".notdef", "space", "A", "B"]
fb.setupGlyphOrder(order)
fb.setupCharacterMap({0x20: "space", 0x41: "A", 0x42: "B"})
charstrings = {
    ".notdef": glyph(500, lambda p: box(p, 50, 0, 450, 700)),
    "space": glyph(250, lambda p: None),
    "A": glyph(600, a),
    "B": glyph(600, lambda p: box(p, 80, 0, 520, 700)),
}
fb.setupCFF("QuarvelTestCFF", {"FullName": "Quarvel Test CFF"}, charstrings, {})
widths = {".notdef": 500, "space": 250, "A": 600, "B": 600}
fb.setupHorizontalMetrics({n: (widths[n], 0) for n in order})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({"familyName": "Quarvel Test CFF", "styleName": "Regular"})
fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
fb.setupPost()
fb.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), "cff_font.otf"))
