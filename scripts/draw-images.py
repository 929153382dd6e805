#!/usr/bin/env python3
"""Draws every image the windows use into windows/resources/rc/, the desktop icon
into packaging/, and the programs' icon for Windows into packaging/windows/.

Only the standard library is needed. Shapes are described by signed distance
functions (negative inside, in pixels); each pixel is sampled on a 4 x 4 grid
and the coverage of every sample comes from the distance at that sample, so
edges are smooth at any size. The output is deterministic: running the script
again gives the same bytes.

    python3 scripts/draw-images.py            # writes the images
    python3 scripts/draw-images.py --check    # exit status 1 if a file differs
"""

import math
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RC_DIR = os.path.join(ROOT, "windows", "resources", "rc")
PACKAGING_DIR = os.path.join(ROOT, "packaging")

# Palette shared with the style sheets.
SLATE = (0x32, 0x41, 0x4B)
DARK = (0x19, 0x23, 0x2D)
BLUE = (0x14, 0x64, 0xA0)
LIGHT_BLUE = (0x55, 0xAA, 0xFF)
TITLE_BLUE = (0x04, 0xA0, 0xE8)
WHITE = (0xFF, 0xFF, 0xFF)
# Arrow inks: the "disabled" arrow is a neutral grey (shown at rest, when
# disabled and at a limit), the plain one a strong blue (shown on hover).
ARROW_GREY = (0x8A, 0x96, 0xA0)
ARROW_BLUE = BLUE

SUB = 4  # samples per pixel along each axis


# --------------------------------------------------------------------------
# Canvas and PNG output


class Canvas:
    def __init__(self, width, height):
        self.w = width
        self.h = height
        # Straight (non-premultiplied) RGBA, channels 0..1.
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def fill(self, sdf, colour, bbox=None, alpha=1.0):
        """Paints the shape sdf(x, y) <= 0 with colour (an RGB tuple or a
        function (x, y) -> RGB) over what is there."""
        x0, y0, x1, y1 = bbox if bbox else (0, 0, self.w, self.h)
        x0 = max(0, int(math.floor(x0)) - 1)
        y0 = max(0, int(math.floor(y0)) - 1)
        x1 = min(self.w, int(math.ceil(x1)) + 1)
        y1 = min(self.h, int(math.ceil(y1)) + 1)
        offsets = [(i + 0.5) / SUB for i in range(SUB)]
        for y in range(y0, y1):
            for x in range(x0, x1):
                # Quick reject / accept from the pixel centre.
                dc = sdf(x + 0.5, y + 0.5)
                if dc > 0.75:
                    continue
                if dc < -0.75:
                    cov = 1.0
                else:
                    cov = 0.0
                    for oy in offsets:
                        for ox in offsets:
                            d = sdf(x + ox, y + oy)
                            # Each sample covers 1/SUB of a pixel each way.
                            cov += min(1.0, max(0.0, 0.5 - d * SUB))
                    cov /= SUB * SUB
                if cov <= 0.0:
                    continue
                c = colour(x + 0.5, y + 0.5) if callable(colour) else colour
                self._blend(x, y, c, cov * alpha)

    def _blend(self, x, y, rgb, a):
        p = self.px[y * self.w + x]
        da = p[3]
        oa = a + da * (1.0 - a)
        if oa <= 0.0:
            return
        for i in range(3):
            src = rgb[i] / 255.0
            p[i] = (src * a + p[i] * da * (1.0 - a)) / oa
        p[3] = oa

    def shrunk(self, size):
        """This square canvas averaged down to size x size pixels (a box
        filter, weighted by coverage so that edges keep their colour)."""
        f = self.w // size
        out = Canvas(size, size)
        for y in range(size):
            for x in range(size):
                acc = [0.0, 0.0, 0.0, 0.0]
                for yy in range(y * f, y * f + f):
                    for xx in range(x * f, x * f + f):
                        p = self.px[yy * self.w + xx]
                        for i in range(3):
                            acc[i] += p[i] * p[3]
                        acc[3] += p[3]
                q = out.px[y * size + x]
                if acc[3] > 0.0:
                    for i in range(3):
                        q[i] = acc[i] / acc[3]
                q[3] = acc[3] / (f * f)
        return out

    def png(self):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)  # filter: none
            for x in range(self.w):
                p = self.px[y * self.w + x]
                a = p[3]
                if a <= 0.0:
                    raw += b"\0\0\0\0"
                    continue
                raw += bytes(int(round(min(1.0, max(0.0, c)) * 255)) for c in p[:3])
                raw.append(int(round(min(1.0, a) * 255)))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        ihdr = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
                + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# --------------------------------------------------------------------------
# Signed distance functions


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def round_rect(x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - r, (y1 - y0) / 2.0 - r

    def f(x, y):
        qx = abs(x - cx) - hx
        qy = abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r
    return f


def rect(x0, y0, x1, y1):
    return round_rect(x0, y0, x1, y1, 0.0)


def _seg_dist(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy
    t = 0.0 if ll == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def stroke(points, width):
    """A polyline with round joins and caps."""
    segs = list(zip(points, points[1:]))
    half = width / 2.0
    return lambda x, y: min(_seg_dist(x, y, a[0], a[1], b[0], b[1]) for a, b in segs) - half


def polygon(points):
    n = len(points)

    def f(x, y):
        d = min(_seg_dist(x, y, *points[i], *points[(i + 1) % n]) for i in range(n))
        inside = False
        j = n - 1
        for i in range(n):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return -d if inside else d
    return f


def ring(sdf, width):
    """The outline of a shape, width pixels wide, centred on its edge."""
    return lambda x, y: abs(sdf(x, y)) - width / 2.0


def half_ring_right(cx, cy, r, width):
    """The right half of a circle outline, with round ends."""
    half = width / 2.0

    def f(x, y):
        if x >= cx:
            return abs(math.hypot(x - cx, y - cy) - r) - half
        return min(math.hypot(x - cx, y - cy + r), math.hypot(x - cx, y - cy - r)) - half
    return f


def union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


def subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def vertical_gradient(top, bottom, y0, y1):
    def f(x, y):
        t = min(1.0, max(0.0, (y - y0) / float(y1 - y0)))
        return tuple(top[i] + (bottom[i] - top[i]) * t for i in range(3))
    return f


# --------------------------------------------------------------------------
# The images


def draw_icon(c, ox, oy):
    """The application icon, 493 x 511, drawn with its top left at (ox, oy):
    a blue tile with a lamp above a square wave (a digital lighting bus)."""
    W, H = 493.0, 511.0

    def p(x, y):
        return (ox + x, oy + y)

    tile = round_rect(ox + 6, oy + 6, ox + W - 6, oy + H - 6, 86)
    c.fill(tile, vertical_gradient((0x2B, 0xA9, 0xF2), (0x0C, 0x5C, 0xA0), oy + 6, oy + H - 6),
           (ox, oy, ox + W, oy + H))

    cx = W / 2.0
    # Rays around the top of the lamp.
    for deg in (-160, -130, -90, -50, -20):
        a = math.radians(deg)
        r0, r1 = 132, 168
        x0, y0 = p(cx + r0 * math.cos(a), 196 + r0 * math.sin(a))
        x1, y1 = p(cx + r1 * math.cos(a), 196 + r1 * math.sin(a))
        c.fill(stroke([(x0, y0), (x1, y1)], 16), (0xFF, 0xE8, 0x7A),
               (min(x0, x1) - 10, min(y0, y1) - 10, max(x0, x1) + 10, max(y0, y1) + 10))
    # Glass: a circle flowing into the neck.
    gx, gy = p(cx, 196)
    glass = union(circle(gx, gy, 108),
                  polygon([p(cx - 70, 250), p(cx + 70, 250), p(cx + 46, 318), p(cx - 46, 318)]))
    c.fill(glass, WHITE, (gx - 112, gy - 112, gx + 112, oy + 322))
    # Filament.
    c.fill(stroke([p(cx - 30, 264), p(cx - 30, 214), p(cx - 20, 198), p(cx - 10, 214),
                   p(cx, 198), p(cx + 10, 214), p(cx + 20, 198), p(cx + 30, 214),
                   p(cx + 30, 264)], 8), TITLE_BLUE,
           (ox + cx - 50, oy + 175, ox + cx + 50, oy + 275))
    # Screw base.
    c.fill(round_rect(*p(cx - 50, 322), *p(cx + 50, 386), 14), SLATE,
           (ox + cx - 55, oy + 318, ox + cx + 55, oy + 390))
    for yy in (343, 365):
        c.fill(stroke([p(cx - 40, yy), p(cx + 40, yy)], 6), (0x8A, 0x96, 0xA0),
               (ox + cx - 50, oy + yy - 6, ox + cx + 50, oy + yy + 6))
    c.fill(round_rect(*p(cx - 22, 386), *p(cx + 22, 404), 8), SLATE,
           (ox + cx - 26, oy + 382, ox + cx + 26, oy + 408))
    # The bus: a square wave under the lamp.
    wave = [p(64, 466), p(118, 466), p(118, 430), p(190, 430), p(190, 466), p(232, 466),
            p(232, 430), p(262, 430), p(262, 466), p(334, 466), p(334, 430), p(376, 430),
            p(376, 466), p(429, 466)]
    c.fill(stroke(wave, 12), WHITE, (ox + 50, oy + 420, ox + 445, oy + 478))


def icon():
    c = Canvas(493, 511)
    draw_icon(c, 0, 0)
    return c


def desktop_icon():
    # The same drawing centred on the square canvas that icon themes expect.
    c = Canvas(512, 512)
    draw_icon(c, (512 - 493) / 2.0, (512 - 511) / 2.0)
    return c


class WindowsIcon:
    """An .ico file of the desktop icon at the sizes Windows shows (16 to
    256 pixels), every entry a PNG (Windows Vista and later read them)."""

    SIZES = (256, 64, 48, 32, 16)

    def __init__(self, canvas):
        self.entries = [canvas.shrunk(s).png() for s in self.SIZES]

    def png(self):  # the file's bytes, as for the other images
        header = struct.pack("<HHH", 0, 1, len(self.SIZES))
        offset = 6 + 16 * len(self.SIZES)
        table = b""
        for size, data in zip(self.SIZES, self.entries):
            dim = 0 if size >= 256 else size
            table += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
            offset += len(data)
        return header + table + b"".join(self.entries)


def windows_icon():
    return WindowsIcon(desktop_icon())


def save_icon():
    """A floppy disk."""
    c = Canvas(50, 50)
    body = round_rect(4, 4, 46, 46, 4)
    notch = polygon([(38, 3), (47, 3), (47, 12)])
    c.fill(subtract(body, notch), vertical_gradient((0x1E, 0x7F, 0xC8), BLUE, 4, 46))
    # Shutter with its window.
    c.fill(round_rect(13, 4, 35, 19, 2), (0xD8, 0xDE, 0xE3))
    c.fill(rect(27, 7, 32, 16), SLATE)
    # Label.
    c.fill(round_rect(10, 26, 40, 46, 2), WHITE)
    for yy in (32, 38):
        c.fill(stroke([(15, yy), (35, yy)], 2), (0x8A, 0x96, 0xA0))
    return c


def load_icon():
    """An arrow going down into a tray."""
    c = Canvas(50, 50)
    c.fill(stroke([(6, 30), (6, 44), (44, 44), (44, 30)], 5), SLATE)
    c.fill(stroke([(25, 5), (25, 31)], 7), BLUE)
    c.fill(polygon([(13, 24), (37, 24), (25, 38)]), BLUE)
    return c


def _driver_chip(c, x0, y0, x1, y1):
    """The driver: a slate block with pins on its left and right sides."""
    for i in range(3):
        yy = y0 + (y1 - y0) * (i + 1) / 4.0
        c.fill(stroke([(x0 - 3, yy), (x1 + 3, yy)], 2.2), (0x8A, 0x96, 0xA0))
    c.fill(round_rect(x0, y0, x1, y1, 2.5), SLATE)
    c.fill(circle(x0 + 4, y0 + 4, 1.6), LIGHT_BLUE)


def _document(c, x0, y0, x1, y1):
    """A page with a folded corner and three lines of text."""
    fold = 7
    page = polygon([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)])
    c.fill(page, SLATE)
    inner = polygon([(x0 + 2, y0 + 2), (x1 - fold - 0.8, y0 + 2), (x1 - 2, y0 + fold + 0.8),
                     (x1 - 2, y1 - 2), (x0 + 2, y1 - 2)])
    c.fill(inner, WHITE)
    c.fill(polygon([(x1 - fold, y0), (x1, y0 + fold), (x1 - fold, y0 + fold)]), (0xD8, 0xDE, 0xE3))
    for i in range(3):
        yy = y0 + fold + 5 + 5 * i
        c.fill(stroke([(x0 + 5, yy), (x1 - 5, yy)], 2), (0x8A, 0x96, 0xA0))


def _bent_arrow(c, points, head):
    """A thick blue line along points, ending in an arrow head (a triangle)."""
    c.fill(stroke(points, 5), BLUE)
    c.fill(polygon(head), BLUE)


def read_driver_icon():
    """From the driver into a document: a chip, an arrow down and right, a page."""
    c = Canvas(50, 50)
    _driver_chip(c, 6, 4, 24, 20)
    _document(c, 26, 17, 46, 46)
    _bent_arrow(c, [(15, 22), (15, 36), (17, 36)], [(17, 29), (26, 36), (17, 43)])
    return c


def program_driver_icon():
    """From a document into the driver: a page, an arrow down and right, a chip."""
    c = Canvas(50, 50)
    _document(c, 4, 3, 24, 32)
    _driver_chip(c, 27, 28, 45, 44)
    _bent_arrow(c, [(14, 34), (14, 40), (17, 40)], [(17, 33), (26, 40), (17, 47)])
    return c


def scan_bus_icon():
    """Looking along a bus: a line with three drivers on it, a lens over it."""
    c = Canvas(50, 50)
    c.fill(stroke([(3, 44), (47, 44)], 3), SLATE)
    for x0 in (4, 19, 34):
        c.fill(stroke([(x0 + 6, 36), (x0 + 6, 44)], 2.2), (0x8A, 0x96, 0xA0))
        c.fill(round_rect(x0, 27, x0 + 12, 37, 2), SLATE)
    # The lens: a white glass in a blue ring, its handle down to the left.
    c.fill(stroke([(11, 22), (4, 29)], 6), BLUE)
    c.fill(circle(24, 13, 10), WHITE, alpha=0.85)
    c.fill(ring(circle(24, 13, 10), 4.5), BLUE)
    return c


def driver_info_icon():
    """What the driver says it is: a chip and a blue disc with a white i."""
    c = Canvas(50, 50)
    _driver_chip(c, 6, 24, 28, 44)
    c.fill(circle(33, 17, 14), BLUE)
    c.fill(circle(33, 10, 2.6), WHITE)
    c.fill(stroke([(33, 16), (33, 26)], 4.5), WHITE)
    return c


def dali_settings_icon():
    """A driver's settings: three level sliders at different heights over a chip."""
    c = Canvas(50, 50)
    _driver_chip(c, 8, 37, 42, 47)
    for x, knob in ((13, 12), (25, 24), (37, 17)):
        c.fill(stroke([(x, 4), (x, 32)], 3), SLATE)
        c.fill(round_rect(x - 6, knob - 3.5, x + 6, knob + 3.5, 2), BLUE)
        c.fill(stroke([(x - 3, knob), (x + 3, knob)], 1.4), WHITE)
    return c


def logo():
    """The maker's logo: a lamp mark and the word ZORBI."""
    c = Canvas(150, 47)
    # Mark: a blue disc with a white ring and a centre dot.
    c.fill(circle(23.5, 23.5, 21), vertical_gradient(TITLE_BLUE, BLUE, 2, 45))
    c.fill(ring(circle(23.5, 23.5, 12), 4), WHITE)
    c.fill(circle(23.5, 23.5, 4.5), WHITE)
    c.fill(stroke([(23.5, 5.5), (23.5, 10.5)], 3), WHITE)
    # Word mark, stroked letters 26 px high.
    sw = 5.0
    top, bot = 10.5, 36.5
    mid = (top + bot) / 2.0
    x = 52.0
    letters = []
    # Z
    letters.append(stroke([(x, top), (x + 16, top), (x, bot), (x + 16, bot)], sw))
    x += 23
    # O
    letters.append(ring(round_rect(x, top, x + 17, bot, 8.5), sw))
    x += 24
    # R
    r = (mid - top) / 2.0
    letters.append(stroke([(x, bot), (x, top), (x + 8, top)], sw))
    letters.append(half_ring_right(x + 8, top + r, r, sw))
    letters.append(stroke([(x + 8, mid), (x, mid)], sw))
    letters.append(stroke([(x + 7, mid), (x + 15, bot)], sw))
    x += 22
    # B
    rb = (bot - mid) / 2.0
    letters.append(stroke([(x + 8, top), (x, top), (x, bot), (x + 8, bot)], sw))
    letters.append(half_ring_right(x + 8, top + r, r, sw))
    letters.append(stroke([(x, mid), (x + 8, mid)], sw))
    letters.append(half_ring_right(x + 8, mid + rb, rb, sw))
    x += 22
    # I
    letters.append(stroke([(x, top), (x, bot)], sw))
    c.fill(union(*letters), SLATE)
    return c


def arrow(direction, ink):
    """A chevron, 32 x 32, drawn to stay legible when shown at 8 x 8."""
    c = Canvas(32, 32)
    pts = [(4, 21), (16, 9), (28, 21)]
    if direction == "down":
        pts = [(x, 32 - y) for x, y in pts]
    c.fill(stroke(pts, 7.5), ink)
    return c


def toolbar_move(horizontal):
    """The grip of a tool bar: a row of dots across its handle."""
    c = Canvas(32, 32)
    for i in range(5):
        t = 4 + 6 * i
        cx, cy = (16, t) if horizontal else (t, 16)
        c.fill(circle(cx, cy, 2.2), SLATE)
    return c


def toolbar_separator(horizontal):
    """A thin line between tool-bar buttons."""
    c = Canvas(32, 32)
    if horizontal:
        c.fill(rect(15, 2, 17, 30), SLATE)
    else:
        c.fill(rect(2, 15, 30, 17), SLATE)
    return c


IMAGES = {
    os.path.join(RC_DIR, "icon.png"): icon,
    os.path.join(RC_DIR, "saveIcon_50.png"): save_icon,
    os.path.join(RC_DIR, "down_50.png"): load_icon,
    os.path.join(RC_DIR, "readDriver_50.png"): read_driver_icon,
    os.path.join(RC_DIR, "programDriver_50.png"): program_driver_icon,
    os.path.join(RC_DIR, "scanBus_50.png"): scan_bus_icon,
    os.path.join(RC_DIR, "driverInfo_50.png"): driver_info_icon,
    os.path.join(RC_DIR, "daliSettings_50.png"): dali_settings_icon,
    os.path.join(RC_DIR, "zorbiLogo_150.png"): logo,
    os.path.join(RC_DIR, "arrow_up.png"): lambda: arrow("up", ARROW_BLUE),
    os.path.join(RC_DIR, "arrow_up_disabled.png"): lambda: arrow("up", ARROW_GREY),
    os.path.join(RC_DIR, "arrow_down.png"): lambda: arrow("down", ARROW_BLUE),
    os.path.join(RC_DIR, "arrow_down_disabled.png"): lambda: arrow("down", ARROW_GREY),
    # A horizontal tool bar has a vertical grip and vertical separators.
    os.path.join(RC_DIR, "toolbar_move_horizontal.png"): lambda: toolbar_move(True),
    os.path.join(RC_DIR, "toolbar_move_vertical.png"): lambda: toolbar_move(False),
    os.path.join(RC_DIR, "toolbar_separator_horizontal.png"): lambda: toolbar_separator(True),
    os.path.join(RC_DIR, "toolbar_separator_vertical.png"): lambda: toolbar_separator(False),
    os.path.join(PACKAGING_DIR, "novira-tool.png"): desktop_icon,
    os.path.join(PACKAGING_DIR, "windows", "novira-tool.ico"): windows_icon,
}


def main():
    check = "--check" in sys.argv[1:]
    differing = []
    for path, draw in IMAGES.items():
        data = draw().png()
        rel = os.path.relpath(path, ROOT)
        if check:
            try:
                with open(path, "rb") as f:
                    same = f.read() == data
            except OSError:
                same = False
            if not same:
                differing.append(rel)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        print("wrote", rel)
    if differing:
        print("differs from its drawing:", ", ".join(differing))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
