#!/usr/bin/env python3
"""Draws the bitmaps and writes the description of the default skin.

A calm blue-grey look: a blue-grey caption and frame, light grey-blue
controls. Run it in this folder, then pack the result:

    python3 make_skin.py
    skin_packer bluegrey.ini ../bluegrey.skn

Colour $FF00FF is transparent in every skin image.
"""
import struct

MAGENTA = (255, 0, 255)


class Image:
    def __init__(self, w, h, fill=MAGENTA):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x, y, w, h, c):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.set(xx, yy, c)

    def frame(self, x, y, w, h, c):
        for xx in range(x, x + w):
            self.set(xx, y, c)
            self.set(xx, y + h - 1, c)
        for yy in range(y, y + h):
            self.set(x, yy, c)
            self.set(x + w - 1, yy, c)

    def vgrad(self, x, y, w, h, top, bottom):
        for i in range(h):
            t = i / max(1, h - 1)
            c = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
            self.rect(x, y + i, w, 1, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0))
        for i in range(n + 1):
            t = i / max(1, n)
            self.set(round(x0 + (x1 - x0) * t), round(y0 + (y1 - y0) * t), c)

    def round_corners(self, x, y, w, h, c=MAGENTA):
        for dx, dy in ((0, 0), (1, 0), (0, 1)):
            self.set(x + dx, y + dy, c)
            self.set(x + w - 1 - dx, y + dy, c)
            self.set(x + dx, y + h - 1 - dy, c)
            self.set(x + w - 1 - dx, y + h - 1 - dy, c)

    def save(self, path):
        row = (self.w * 3 + 3) & ~3
        data = bytearray()
        for y in range(self.h - 1, -1, -1):
            line = bytearray()
            for r, g, b in self.px[y]:
                line += bytes((b, g, r))
            data += line + b"\0" * (row - len(line))
        header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        with open(path, "wb") as f:
            f.write(header + info + data)


# Frame colours: (top of caption, bottom of caption, frame body, outer line).
ACTIVE = ((96, 125, 153), (63, 89, 115), (70, 96, 122), (38, 54, 70))
INACTIVE = ((158, 168, 178), (134, 144, 154), (140, 150, 160), (104, 112, 120))
WHITE = (255, 255, 255)
FACE = (226, 231, 236)
MENU = (244, 246, 248)


def caption():
    img = Image(120, 52)
    for i, (top, bottom, _, outer) in enumerate((ACTIVE, INACTIVE)):
        y = i * 26
        img.vgrad(0, y, 120, 26, top, bottom)
        img.rect(0, y, 120, 1, outer)
        img.rect(0, y, 1, 26, outer)
        img.rect(119, y, 1, 26, outer)
        img.rect(1, y + 1, 118, 1, tuple(min(255, v + 30) for v in top))
        for c in ((0, 0), (1, 0), (0, 1)):
            img.set(c[0], y + c[1], MAGENTA)
            img.set(119 - c[0], y + c[1], MAGENTA)
    img.save("top.bmp")


def side(name, outer_left):
    img = Image(8, 30)
    for i, (_, _, body, outer) in enumerate((ACTIVE, INACTIVE)):
        img.rect(i * 4, 0, 4, 30, body)
        img.rect(i * 4 + (0 if outer_left else 3), 0, 1, 30, outer)
    img.save(name)


def bottom():
    img = Image(30, 8)
    for i, (_, _, body, outer) in enumerate((ACTIVE, INACTIVE)):
        img.rect(0, i * 4, 30, 4, body)
        img.rect(0, i * 4 + 3, 30, 1, outer)
        img.rect(0, i * 4, 1, 4, outer)
        img.rect(29, i * 4, 1, 4, outer)
    img.save("bottom.bmp")


def title_button(name, glyph, hot=(118, 148, 178)):
    # States: normal, pressed, hot, inactive; 18 x 18 each.
    img = Image(72, 18)
    faces = ((84, 112, 140), (44, 64, 84), hot, (146, 156, 166))
    for i, face in enumerate(faces):
        x = i * 18
        img.rect(x, 0, 18, 18, face)
        img.frame(x, 0, 18, 18, (40, 58, 76) if i < 3 else (112, 120, 128))
        img.round_corners(x, 0, 18, 18)
        glyph(img, x, WHITE if i < 3 else (226, 230, 234))
    img.save(name)


def glyph_close(img, x, c):
    for d in (0, 1):
        img.line(x + 5 + d, 5, x + 12 + d - 1, 12, c)
        img.line(x + 12 - d, 5, x + 5 - d + 1, 12, c)


def glyph_max(img, x, c):
    img.frame(x + 5, 5, 8, 8, c)
    img.rect(x + 5, 6, 8, 1, c)


def glyph_restore(img, x, c):
    img.frame(x + 7, 4, 7, 6, c)
    img.frame(x + 4, 8, 7, 6, c)
    img.rect(x + 4, 9, 7, 1, c)


def glyph_min(img, x, c):
    img.rect(x + 5, 11, 8, 2, c)


def mdi_controls():
    # Minimise, restore and close of a maximised child: 4 states of 16 each.
    img = Image(192, 16)
    glyphs = (glyph_min, glyph_restore, glyph_close)
    faces = ((226, 231, 236), (190, 200, 212), (240, 245, 250), (232, 232, 232))
    for b, glyph in enumerate(glyphs):
        for s, face in enumerate(faces):
            x = b * 64 + s * 16
            img.rect(x, 0, 16, 16, face)
            img.frame(x, 0, 16, 16, (120, 136, 152))
            glyph(img, x - 1, (40, 56, 72) if s < 3 else (150, 150, 150))
    img.save("mdi.bmp")


def push_button():
    # States: normal, pressed, disabled, hot, default; 24 x 22 each.
    img = Image(120, 22)
    looks = (
        ((244, 246, 248), (218, 224, 231), (120, 136, 152)),
        ((200, 210, 220), (214, 222, 230), (86, 110, 134)),
        ((238, 238, 238), (230, 230, 230), (182, 182, 182)),
        ((250, 252, 255), (222, 234, 246), (70, 110, 150)),
        ((244, 246, 248), (218, 224, 231), (60, 96, 132)),
    )
    for i, (top, bottom_c, edge) in enumerate(looks):
        x = i * 24
        img.vgrad(x, 0, 24, 22, top, bottom_c)
        img.frame(x, 0, 24, 22, edge)
        if i == 4:
            img.frame(x + 1, 1, 22, 20, edge)
        img.round_corners(x, 0, 24, 22)
    img.save("button.bmp")


def check_glyphs(name, radio):
    # States: unchecked, checked, unchecked disabled, checked disabled.
    img = Image(52, 13, FACE)
    for i in range(4):
        x = i * 13
        disabled = i >= 2
        edge = (150, 150, 150) if disabled else (86, 110, 134)
        mark = (150, 150, 150) if disabled else (38, 70, 104)
        img.rect(x + 1, 1, 11, 11, (236, 236, 236) if disabled else WHITE)
        img.frame(x + 1, 1, 11, 11, edge)
        if radio:
            img.round_corners(x + 1, 1, 11, 11, FACE)
            for d in ((2, 2), (8, 2), (2, 8), (8, 8)):
                img.set(x + 1 + d[0], 1 + d[1], edge)
        if i % 2 == 1:
            if radio:
                img.rect(x + 5, 5, 3, 3, mark)
                img.rect(x + 4, 6, 5, 1, mark)
                img.rect(x + 6, 4, 1, 5, mark)
            else:
                for d in (0, 1):
                    img.line(x + 3, 6 + d, x + 5, 8 + d, mark)
                    img.line(x + 5, 8 + d, x + 9, 4 + d, mark)
    img.save(name)


def strip(name, states, w, h, draw):
    img = Image(w * states, h)
    for i in range(states):
        draw(img, i * w, i)
    img.save(name)


def tab(img, x, i):
    face = ((226, 231, 236), (244, 247, 250), (236, 241, 246), (214, 218, 222), (244, 247, 250))[i]
    img.rect(x, 0, 30, 20, face)
    img.frame(x, 0, 30, 21, (120, 136, 152))
    img.round_corners(x, 0, 30, 21)
    if i in (1, 4):
        img.rect(x + 1, 1, 28, 2, (96, 125, 153))


def group_edge(img, x, i):
    img.rect(x, 0, 16, 16, FACE)
    img.frame(x, 0, 16, 16, (150, 164, 178) if i == 0 else (190, 198, 206))
    img.round_corners(x, 0, 16, 16, FACE)


def combo_button(img, x, i):
    face = ((226, 231, 236), (200, 210, 220), (240, 245, 250), (236, 236, 236))[i]
    img.rect(x, 0, 17, 20, face)
    img.frame(x, 0, 17, 20, (120, 136, 152))


def menu_item(img, x, i):
    # States: 1 normal, 2 separator (its bottom rows are drawn, magenta
    # transparent), 3 hot, 4 selected, 5 unused.
    if i == 1:
        img.rect(x + 2, 14, 16, 1, (150, 164, 178))
        img.rect(x + 2, 15, 16, 1, WHITE)
        return
    face = (MENU, None, (184, 200, 216), (96, 125, 153), MENU)[i]
    img.rect(x, 0, 20, 20, face)
    if i in (2, 3):
        img.frame(x, 0, 20, 20, (63, 89, 115))


def menu_background():
    # A dark outer line and a light inner band make the 3-pixel frame.
    img = Image(32, 32, MENU)
    img.frame(0, 0, 32, 32, (63, 89, 115))
    img.frame(1, 1, 30, 30, WHITE)
    img.frame(2, 2, 28, 28, (214, 220, 226))
    img.save("menubg.bmp")


def menu_bar():
    img = Image(20, 40)
    img.vgrad(0, 0, 20, 20, (236, 240, 244), (218, 224, 231))
    img.vgrad(0, 20, 20, 20, (230, 230, 230), (214, 214, 214))
    img.save("menubar.bmp")


def progress():
    bar = Image(20, 16, FACE)
    bar.rect(0, 0, 20, 16, (244, 246, 248))
    bar.frame(0, 0, 20, 16, (120, 136, 152))
    bar.save("progress.bmp")
    chunk = Image(8, 12)
    chunk.vgrad(0, 0, 8, 12, (120, 168, 210), (70, 120, 168))
    chunk.save("progresschunk.bmp")


def header(img, x, i):
    face = ((236, 240, 244), (216, 224, 232), (246, 249, 252), (230, 230, 230), (236, 240, 244))[i]
    img.vgrad(x, 0, 20, 20, face, tuple(v - 12 for v in face))
    img.rect(x, 19, 20, 1, (150, 164, 178))
    img.rect(x + 19, 2, 1, 16, (170, 182, 194))


# Control images: scroll bars, tab page border, edges, glyphs, spin buttons
# and slider thumbs. States of the button family: normal, pressed,
# disabled, hot.
EDGE = (120, 136, 152)
ARROW = (40, 56, 72)
ARROW_OFF = (160, 168, 176)
STATE_FACES = ((236, 240, 244), (200, 210, 220), (232, 232, 232), (246, 249, 252))


def arrow(img, cx, cy, direction, c):
    # A filled triangle of 4 rows pointing left, right, up or down.
    for r in range(4):
        n = 2 * r + 1
        if direction == "up":
            img.rect(cx - r, cy - 2 + r, n, 1, c)
        elif direction == "down":
            img.rect(cx - r, cy + 1 - r, n, 1, c)
        elif direction == "left":
            img.rect(cx - 2 + r, cy - r, 1, n, c)
        else:
            img.rect(cx + 1 - r, cy - r, 1, n, c)


def scroll_arrows():
    # 23 frames of 16 x 16: left, right, up and down arrows in four states
    # each (frames 1-16), then plain faces.
    img = Image(16 * 23, 16, FACE)
    for i in range(23):
        x = i * 16
        state = i % 4
        img.vgrad(x, 0, 16, 16, STATE_FACES[state], tuple(v - 14 for v in STATE_FACES[state]))
        img.frame(x, 0, 16, 16, EDGE)
        if i < 16:
            direction = ("left", "right", "up", "down")[i // 4]
            arrow(img, x + 8, 8, direction, ARROW_OFF if state == 2 else ARROW)
    img.save("scrollbar.bmp")


def scroll_track(name, vertical):
    img = Image(64, 16)
    for i in range(4):
        x = i * 16
        img.rect(x, 0, 16, 16, (214, 220, 226) if i != 1 else (190, 200, 210))
        if vertical:
            img.rect(x, 0, 1, 16, (196, 204, 212))
            img.rect(x + 15, 0, 1, 16, (196, 204, 212))
        else:
            img.rect(x, 0, 16, 1, (196, 204, 212))
            img.rect(x, 15, 16, 1, (196, 204, 212))
    img.save(name)


def scroll_thumb(name, vertical):
    # The thumb is stretched along the bar: its shading runs across the bar
    # only, so any length looks the same.
    img = Image(48, 16)
    for i in range(3):
        x = i * 16
        light = ((206, 216, 226), (170, 190, 210), (220, 228, 236))[i]
        dark = tuple(v - 36 for v in light)
        for d in range(16):
            t = d / 15
            c = tuple(round(a + (b - a) * t) for a, b in zip(light, dark))
            if vertical:
                img.rect(x + d, 0, 1, 16, c)
            else:
                img.rect(x, d, 16, 1, c)
        img.frame(x, 0, 16, 16, (96, 120, 144))
        img.round_corners(x, 0, 16, 16)
    img.save(name)


def tab_border():
    # Only the edges are drawn (the page keeps its own face).
    img = Image(16, 16, FACE)
    img.frame(0, 0, 16, 16, EDGE)
    img.frame(1, 1, 14, 14, (250, 252, 254))
    img.save("tabborder.bmp")


def sunk_edge(img, x, i):
    img.rect(x, 0, 12, 12, WHITE)
    img.frame(x, 0, 12, 12, (70, 110, 150) if i in (1, 3) else (150, 164, 178))


def extra_images(img, x, i):
    # Frames 1-4: the combo box arrow by state; frame 5: the size grip.
    if i < 4:
        arrow(img, x + 4, 4, "down", ARROW_OFF if i == 2 else ARROW)
    else:
        for d in range(3):
            img.line(x + 2 + 3 * d, 8, x + 8, 2 + 3 * d, (120, 136, 152))


def status_edge(img, x, i):
    # Lowered, raised, none.
    img.rect(x, 0, 12, 12, FACE)
    if i == 0:
        img.rect(x, 0, 12, 1, (150, 164, 178))
        img.rect(x, 0, 1, 12, (150, 164, 178))
        img.rect(x, 11, 12, 1, WHITE)
        img.rect(x + 11, 0, 1, 12, WHITE)
    elif i == 1:
        img.rect(x, 0, 12, 1, WHITE)
        img.rect(x, 0, 1, 12, WHITE)
        img.rect(x, 11, 12, 1, (150, 164, 178))
        img.rect(x + 11, 0, 1, 12, (150, 164, 178))


def up_down(name, glyph_name, horizontal):
    # 8 frames: the first half (up or left) in four states, then the second.
    w, h = (12, 16) if horizontal else (16, 10)
    img = Image(8 * w, h)
    glyph = Image(8 * 7, 7)
    for i in range(8):
        state = i % 4
        img.vgrad(i * w, 0, w, h, STATE_FACES[state], tuple(v - 14 for v in STATE_FACES[state]))
        img.frame(i * w, 0, w, h, EDGE)
        if horizontal:
            direction = "left" if i < 4 else "right"
        else:
            direction = "up" if i < 4 else "down"
        arrow(glyph, i * 7 + 3, 3, direction, ARROW_OFF if state == 2 else ARROW)
    img.save(name)
    glyph.save(glyph_name)


def track_thumb(name, vertical):
    w, h = (20, 11) if vertical else (11, 20)
    img = Image(5 * w, h)
    for i in range(5):
        x = i * w
        face = ((206, 216, 226), (176, 194, 212), (232, 232, 232), (220, 230, 240), (206, 216, 226))[i]
        img.rect(x, 0, w, h, face)
        img.frame(x, 0, w, h, (86, 110, 134))
        img.round_corners(x, 0, w, h)
    img.save(name)


DESCRIPTION = """\
; The default skin of the workstation: blue-grey frame, light controls.
[TitlebarSkin]
SkinName=蓝灰

[Personality]
Top=top.bmp
TopTopHeight=10
TopBotHeight=10
TopFrame=2
TopStretch=1
TopTrans=1
Left=left.bmp
LeftFrame=2
LeftStretch=1
LeftTrans=0
Right=right.bmp
RightFrame=2
RightStretch=1
RightTrans=0
Bottom=bottom.bmp
BottomTopHeight=4
BottomBotHeight=4
BottomFrame=2
BottomStretch=1
BottomTrans=0
TextShift=28
TextShiftVert=0
TextRightClip=80
TextAlignment=0
ActiveTextR=255
ActiveTextG=255
ActiveTextB=255
InActiveTextR=232
InActiveTextG=236
InActiveTextB=240
menuBar=menubar.bmp
TileMenu=0
TileLeftMenu=2
TileRightMenu=2

[Fonts]
FontHeight=14

[Colours]
WindowText=20,30,40
ButtonFace=226,231,236
ButtonText=20,30,40
ButtonHilight=250,252,254
Buttonlight=240,243,246
ButtonShadow=150,164,178
ButtonDkShadow=86,104,122
Hilight=70,110,150
HilightText=255,255,255
Menubar=226,231,236
MenuBarText=20,30,40
Menu=244,246,248
MenuText=20,30,40
Scrollbar=214,220,226
TitleTextActive=255,255,255
TitleTextNoActive=232,236,240

[Colour1]
color=70,110,150
[Colour2]
color=96,125,153
[Colour3]
color=226,231,236

[Button.Close]
Action=0
Align=1
Xcoord=26
Ycoord=4
Visibility=0
Visibility1=0
frame=4
ButtonImage=close.bmp

[Button.Maximize]
Action=1
Align=1
Xcoord=46
Ycoord=4
Visibility=2
Visibility1=6
frame=4
ButtonImage=max.bmp

[Button.Restore]
Action=1
Align=1
Xcoord=46
Ycoord=4
Visibility=1
Visibility1=6
frame=4
ButtonImage=restore.bmp

[Button.Minimize]
Action=2
Align=1
Xcoord=66
Ycoord=4
Visibility=0
Visibility1=8
frame=4
ButtonImage=min.bmp

[Button.SysMenu]
Action=3
Align=0
Xcoord=7
Ycoord=5
Visibility=0
Visibility1=0
frame=1

[MDICONTROLS]
Image=mdi.bmp

[Buttons]
Bitmap=button.bmp
LeftWidth=3
RightWidth=3
TopHeight=3
BottomHeight=3
Trans=1
Tile=0
CheckButton=check.bmp
RadioButton=radio.bmp
NormalColour2=20,30,40
MouseOverColour2=20,50,90
PressedColour2=20,30,40

[Progress]
Bitmap=progress.bmp
Chunk=progresschunk.bmp
LeftWidth=2
RightWidth=2
TopHeight=2
BottomHeight=2

[Tabs]
Image=tab.bmp
LeftWidth=3
RightWidth=3
TopHeight=3
BottomHeight=2
Trans=1
Border=tabborder.bmp
NormalColour2=20,30,40
MouseOverColour2=20,50,90

[GroupBoxEdge]
Image=groupbox.bmp
LeftWidth=4
RightWidth=4
TopHeight=4
BottomHeight=4

[ComboButton]
Image=combo.bmp
LeftWidth=2
RightWidth=2
TopHeight=2
BottomHeight=2

[MenuItem]
Image=menuitem.bmp
LeftWidth=2
RightWidth=2
TopHeight=2
BottomHeight=2

[MenuBackground]
Image=menubg.bmp
LeftWidth=3
RightWidth=3
TopHeight=3
BottomHeight=3

[Headerbar]
Image=header.bmp
LeftWidth=2
RightWidth=2
TopHeight=2
BottomHeight=2

[Scrollbar]
Image=scrollbar.bmp
Trans=1

[HorzScroll]
Image=hscroll.bmp

[VertScroll]
Image=vscroll.bmp

[HorzScrollThumb]
Image=hthumb.bmp
FrameCount=3
LeftWidth=3
RightWidth=3
TopHeight=3
BottomHeight=3
Trans=1

[VertScrollThumb]
Image=vthumb.bmp
FrameCount=3
LeftWidth=3
RightWidth=3
TopHeight=3
BottomHeight=3
Trans=1

[SunkEdge]
Image=sunkedge.bmp
LeftWidth=2
RightWidth=2
TopHeight=2
BottomHeight=2

[ExtraImages]
Image=extra.bmp

[StatusBarEdges]
Image=statusedge.bmp
LeftWidth=2
RightWidth=2
TopHeight=2
BottomHeight=2
NormalColour2=20,30,40

[UpDown.Horz]
Image=updownh.bmp
GlyphImage=updownhglyph.bmp

[UpDown.Vert]
Image=updownv.bmp
GlyphImage=updownvglyph.bmp

[Trackbar.ThumbHorz]
Image=trackh.bmp
Trans=1

[Trackbar.ThumbVert]
Image=trackv.bmp
Trans=1
"""


def main():
    caption()
    side("left.bmp", True)
    side("right.bmp", False)
    bottom()
    title_button("close.bmp", glyph_close, hot=(196, 72, 72))
    title_button("max.bmp", glyph_max)
    title_button("restore.bmp", glyph_restore)
    title_button("min.bmp", glyph_min)
    mdi_controls()
    push_button()
    check_glyphs("check.bmp", False)
    check_glyphs("radio.bmp", True)
    strip("tab.bmp", 5, 30, 21, tab)
    strip("groupbox.bmp", 2, 16, 16, group_edge)
    strip("combo.bmp", 4, 17, 20, combo_button)
    strip("menuitem.bmp", 5, 20, 20, menu_item)
    menu_background()
    strip("header.bmp", 5, 20, 20, header)
    menu_bar()
    progress()
    scroll_arrows()
    scroll_track("hscroll.bmp", False)
    scroll_track("vscroll.bmp", True)
    scroll_thumb("hthumb.bmp", False)
    scroll_thumb("vthumb.bmp", True)
    tab_border()
    strip("sunkedge.bmp", 4, 12, 12, sunk_edge)
    strip("extra.bmp", 5, 9, 9, extra_images)
    strip("statusedge.bmp", 3, 12, 12, status_edge)
    up_down("updownh.bmp", "updownhglyph.bmp", True)
    up_down("updownv.bmp", "updownvglyph.bmp", False)
    track_thumb("trackh.bmp", False)
    track_thumb("trackv.bmp", True)
    with open("bluegrey.ini", "wb") as f:
        f.write(DESCRIPTION.replace("\n", "\r\n").encode("gb2312"))


if __name__ == "__main__":
    main()
