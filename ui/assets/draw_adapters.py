#!/usr/bin/env python3
"""Writes the two adapter circuit drawings, adapter1.svg and adapter2.svg.

Both adapters take their supply from DTR (DB9 pin 4): DTR feeds the RxD
pull-up (4k7) and, through 1 k, a 5V1 Zener that makes the sensor's supply
rail. The data line is pulled up to that rail by 10 k. One switch pulls the
data line low while TxD (pin 3) is at its positive (space) level, the other
pulls RxD (pin 2) to ground while the data line is high, so RxD reads the bus
level back.

Adapter 1 uses two NPN transistors; the diode from ground to the first base
keeps the negative TxD level off the base-emitter junction. Adapter 2 uses two
2N7000 MOSFETs; the 10 k from the first gate to ground keeps that gate off when
the cable is unplugged.

Usage: draw_adapters.py [OUTPUT_DIR]   (default: the directory of this script)
"""

import os
import sys

WIDTH, HEIGHT = 750, 270
FONT = "DejaVu Sans"
STROKE = 2

# Horizontal lines, top to bottom.
TOP = 22     # DTR on the left of the 1 k, the supply rail on its right
RXD = 78     # DB9 pin 2
DATA = 118   # the 1-Wire data line
SW = 190     # height of the switches' control leads; also the TxD line
GND = 248    # DB9 pin 5

# Columns.
PIN_PITCH = 30
DB9_TOP_ROW = 130
DB9_BOTTOM_ROW = 158
DB9_X0 = 36                     # pin 5, the leftmost pin of the top row
R_4K7 = 190                     # 4k7 from DTR down to RxD
R_1K = 237                      # 1 k in the top line (centre)
R_TXD = 180                     # 10 k in the TxD line (centre), adapter 1
CLAMP = 245                     # diode / gate resistor from the first control lead to ground
SW1 = 290                       # first switch: base bar or gate plate
ZENER = 410
SW2 = 545                       # second switch, mirrored
CTRL2 = 590                     # second switch's control lead turns up to the data line here
PULLUP = 635                    # 10 k from the rail to the data line
BOX_X = 672                     # the sensor's box


def db9_pin_x(pin):
    """Top row 5 4 3 2 1 and bottom row 9 8 7 6, left to right: the adapter's
    female connector seen from the side that plugs into the PC. This order
    lets every wire leave the connector without crossing another."""
    if 1 <= pin <= 5:
        return DB9_X0 + (5 - pin) * PIN_PITCH
    return DB9_X0 + PIN_PITCH // 2 + (9 - pin) * PIN_PITCH


def db9_pin_y(pin):
    return DB9_TOP_ROW if pin <= 5 else DB9_BOTTOM_ROW


class Svg:
    def __init__(self, title):
        self.items = []
        self.title = title

    def add(self, s):
        self.items.append(s)

    def line(self, *pts):
        d = " ".join(f"{x},{y}" for x, y in pts)
        self.add(f'<polyline points="{d}"/>')

    def path(self, d, fill="none"):
        self.add(f'<path d="{d}" fill="{fill}"/>')

    def dot(self, x, y):
        self.add(f'<circle cx="{x}" cy="{y}" r="3.5" fill="black" stroke="none"/>')

    def text(self, x, y, s, anchor="start", size=12, bold=False):
        weight = ' font-weight="bold"' if bold else ""
        self.add(f'<text x="{x}" y="{y}" font-size="{size}" text-anchor="{anchor}"'
                 f'{weight} stroke="none" fill="black">{s}</text>')

    def hline_with_hops(self, x1, x2, y, hops, r=6):
        """A horizontal wire that jumps over the vertical wires at `hops`."""
        d = f"M {x1},{y}"
        for h in sorted(hops):
            d += f" H {h - r} a {r},{r} 0 0 1 {2 * r},0"
        d += f" H {x2}"
        self.path(d)

    def render(self):
        body = "\n  ".join(self.items)
        return (
            f'<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" '
            f'viewBox="0 0 {WIDTH} {HEIGHT}">\n'
            f'<title>{self.title}</title>\n'
            f'<rect width="{WIDTH}" height="{HEIGHT}" fill="white"/>\n'
            f'<g font-family="{FONT}" stroke="black" stroke-width="{STROKE}" fill="none" '
            f'stroke-linecap="square">\n  {body}\n</g>\n</svg>\n')


# --- parts -------------------------------------------------------------------

def resistor_v(svg, x, y1, y2, label, label_side="right"):
    """Vertical resistor between (x, y1) and (x, y2), wires included."""
    mid = (y1 + y2) // 2
    svg.line((x, y1), (x, mid - 15))
    svg.line((x, mid + 15), (x, y2))
    svg.add(f'<rect x="{x - 5}" y="{mid - 15}" width="10" height="30" fill="white"/>')
    if label_side == "right":
        svg.text(x + 10, mid + 4, label)
    else:
        svg.text(x - 10, mid + 4, label, anchor="end")


def resistor_h(svg, x1, x2, y, label):
    """Horizontal resistor between (x1, y) and (x2, y), wires included."""
    mid = (x1 + x2) // 2
    svg.line((x1, y), (mid - 15, y))
    svg.line((mid + 15, y), (x2, y))
    svg.add(f'<rect x="{mid - 15}" y="{y - 5}" width="30" height="10" fill="white"/>')
    svg.text(mid, y - 10, label, anchor="middle")


def diode_up(svg, x, y_anode, y_cathode, label, zener=False, label_side="right"):
    """Vertical diode, anode below, cathode above (the triangle points up)."""
    mid = (y_anode + y_cathode) // 2
    tip, base = mid - 7, mid + 7
    svg.line((x, y_cathode), (x, tip))
    svg.line((x, base), (x, y_anode))
    svg.path(f"M {x - 8},{base} L {x + 8},{base} L {x},{tip} Z", fill="black")
    if zener:
        svg.line((x - 11, tip + 4), (x - 8, tip), (x + 8, tip), (x + 11, tip - 4))
    else:
        svg.line((x - 8, tip), (x + 8, tip))
    if label_side == "right":
        svg.text(x + 14, mid + 4, label)
    else:
        svg.text(x - 14, mid + 4, label, anchor="end")


def arrow(svg, x_from, y_from, x_to, y_to, size=7):
    """Filled arrow head with its tip at (x_to, y_to), pointing away from (x_from, y_from)."""
    dx, dy = x_to - x_from, y_to - y_from
    n = (dx * dx + dy * dy) ** 0.5
    ux, uy = dx / n, dy / n
    bx, by = x_to - ux * size, y_to - uy * size
    px, py = -uy * size * 0.45, ux * size * 0.45
    svg.path(f"M {x_to:.1f},{y_to:.1f} L {bx + px:.1f},{by + py:.1f} "
             f"L {bx - px:.1f},{by - py:.1f} Z", fill="black")


def npn(svg, bar_x, cy, mirrored, collector_to, emitter_to):
    """NPN transistor; its base bar at bar_x. The base lead comes in from the
    left (from the right when mirrored); collector up to y=collector_to,
    emitter down to y=emitter_to. Returns the x of the collector/emitter leads."""
    s = -1 if mirrored else 1
    lead_x = bar_x + s * 14
    svg.add(f'<circle cx="{bar_x + s * 7}" cy="{cy}" r="20" fill="white"/>')
    svg.line((bar_x, cy - 13), (bar_x, cy + 13))
    svg.line((bar_x - s * 13, cy), (bar_x, cy))          # base lead inside the circle
    svg.line((bar_x, cy - 6), (lead_x, cy - 16), (lead_x, collector_to))
    svg.line((bar_x, cy + 6), (lead_x, cy + 16), (lead_x, emitter_to))
    arrow(svg, bar_x, cy + 6, bar_x + s * 11.5, cy + 14.2)  # emitter arrow points out: NPN
    anchor = "end" if mirrored else "start"
    svg.text(lead_x + s * 6, cy - 26, "C 3", anchor=anchor)
    svg.text(lead_x + s * 6, cy + 36, "E 1", anchor=anchor)
    svg.text(bar_x - s * 36, cy - 7, "B 2", anchor="start" if not mirrored else "end")
    svg.text(bar_x + s * 33, cy + 5, "NPN", anchor=anchor)
    return lead_x


def nmos(svg, gate_x, cy, mirrored, drain_to, source_to):
    """N-channel enhancement MOSFET with its body diode; gate plate at gate_x,
    gate lead from the left (from the right when mirrored). Drain up to
    y=drain_to, source down to y=source_to. Returns the x of the drain/source leads."""
    s = -1 if mirrored else 1
    ch = gate_x + s * 6          # channel
    lead_x = gate_x + s * 20     # drain and source leads
    dio_x = gate_x + s * 34      # body diode
    svg.line((gate_x - s * 13, cy), (gate_x, cy))        # gate lead up to the plate
    svg.line((gate_x, cy - 14), (gate_x, cy + 14))
    for y0 in (cy - 17, cy - 4, cy + 9):
        svg.line((ch, y0), (ch, y0 + 8))
    svg.line((ch, cy - 13), (lead_x, cy - 13), (lead_x, drain_to))
    svg.line((ch, cy + 13), (lead_x, cy + 13), (lead_x, source_to))
    svg.line((ch + s * 8, cy), (lead_x, cy), (lead_x, cy + 13))  # body tied to the source
    arrow(svg, lead_x, cy, ch + s * 1, cy)                # arrow into the channel: N-channel
    # Body diode: anode on the source, cathode on the drain.
    top, bot = cy - 25, cy + 25
    svg.line((lead_x, top), (dio_x, top), (dio_x, cy - 7))
    svg.line((dio_x, cy + 7), (dio_x, bot), (lead_x, bot))
    svg.path(f"M {dio_x - 6},{cy + 5} L {dio_x + 6},{cy + 5} L {dio_x},{cy - 5} Z", fill="black")
    svg.line((dio_x - 6, cy - 5), (dio_x + 6, cy - 5))
    svg.dot(lead_x, top)
    svg.dot(lead_x, bot)
    anchor = "end" if mirrored else "start"
    other = "start" if mirrored else "end"
    svg.text(lead_x - s * 6, cy - 30, "D", anchor=other)
    svg.text(lead_x - s * 6, cy + 40, "S", anchor=other)
    svg.text(gate_x - s * 8, cy - 7, "G", anchor=other)
    svg.text(dio_x + s * 10, cy + 5, "2N7000", anchor=anchor)
    return lead_x


def db9(svg):
    left = db9_pin_x(5) - 18
    right = db9_pin_x(1) + 18
    top = DB9_TOP_ROW - 18
    bottom = DB9_BOTTOM_ROW + 16
    inset = 14
    svg.path(f"M {left + 4},{top} H {right - 4} Q {right},{top} {right - 1},{top + 4} "
             f"L {right - inset + 1},{bottom - 4} Q {right - inset},{bottom} {right - inset - 4},{bottom} "
             f"H {left + inset + 4} Q {left + inset},{bottom} {left + inset - 1},{bottom - 4} "
             f"L {left + 1},{top + 4} Q {left},{top} {left + 4},{top} Z")
    for pin in range(1, 10):
        x, y = db9_pin_x(pin), db9_pin_y(pin)
        svg.add(f'<circle cx="{x}" cy="{y}" r="8" stroke-width="1.5"/>')
        svg.text(x, y + 4, str(pin), anchor="middle", size=11)
    svg.text(db9_pin_x(3), top - 8, "DB9", anchor="middle", size=13, bold=True)


def sensor(svg):
    x, top, bottom, right = BOX_X, 6, 264, 744
    svg.add(f'<rect x="{x}" y="{top}" width="{right - x}" height="{bottom - top}"/>')
    # The datasheet numbers of the TO-92 legs: 1 GND, 2 DQ, 3 VDD.
    for number, name, y in ((3, "Vcc", TOP), (2, "Data", DATA), (1, "GND", GND)):
        svg.text(x - 6, y - 5, str(number), anchor="end")
        svg.text(x + 6, y + 4, name)
    svg.text((x + right) // 2, 190, "DS18B20", anchor="middle", size=12, bold=True)


# --- the two circuits ------------------------------------------------------------

def common(svg):
    """Everything the two adapters share. The switches are drawn by the caller;
    they attach at (SW1 + 14, DATA) / (SW2 - 14 .., RXD) and on the ground line."""
    db9(svg)
    pin_top = DB9_TOP_ROW - 8
    # Pin 4 (DTR) up to the top line; the 1 k joins it to the supply rail.
    svg.line((db9_pin_x(4), pin_top), (db9_pin_x(4), TOP), (R_1K - 20, TOP))
    resistor_h(svg, R_1K - 20, R_1K + 20, TOP, "1k")
    svg.line((R_1K + 20, TOP), (BOX_X, TOP))
    # 4k7 from DTR down to the RxD line.
    resistor_v(svg, R_4K7, TOP, RXD, "4k7")
    svg.dot(R_4K7, TOP)
    svg.dot(R_4K7, RXD)
    # Pin 2 (RxD) up to its line.
    svg.line((db9_pin_x(2), pin_top), (db9_pin_x(2), RXD))
    # Pin 5 down to the ground line along the bottom, to sensor pin 1 (GND).
    svg.line((db9_pin_x(5), DB9_TOP_ROW + 8), (db9_pin_x(5), GND), (BOX_X, GND))
    # Pin 3 (TxD) down between pins 8 and 7 to the first switch's control lead.
    svg.line((db9_pin_x(3), DB9_TOP_ROW + 8), (db9_pin_x(3), SW))
    # 5V1 Zener from the rail (cathode) to ground (anode), between the switches.
    svg.line((ZENER, TOP), (ZENER, SW - 20))
    diode_up(svg, ZENER, SW + 20, SW - 20, "5V1")
    svg.line((ZENER, SW + 20), (ZENER, GND))
    svg.dot(ZENER, TOP)
    svg.dot(ZENER, GND)
    # 10 k from the rail down to the data line.
    resistor_v(svg, PULLUP, TOP, DATA, "10k")
    svg.dot(PULLUP, TOP)
    svg.dot(PULLUP, DATA)
    sensor(svg)


def wire_lines(svg, sw1_lead, sw2_lead):
    # RxD line from pin 2 to the second switch, over the Zener's wire.
    svg.hline_with_hops(db9_pin_x(2), sw2_lead, RXD, [ZENER])
    # Data line from the first switch to sensor pin 2, over the Zener's wire and
    # the second switch's lead up to RxD.
    svg.hline_with_hops(sw1_lead, BOX_X, DATA, [ZENER, sw2_lead])
    svg.dot(CTRL2, DATA)
    svg.dot(sw1_lead, GND)
    svg.dot(sw2_lead, GND)


def adapter1():
    svg = Svg("Adapter 1")
    common(svg)
    # TxD through 10 k to the first base; the diode clamps the negative level.
    svg.line((db9_pin_x(3), SW), (R_TXD - 20, SW))
    resistor_h(svg, R_TXD - 20, R_TXD + 20, SW, "10k")
    svg.line((R_TXD + 20, SW), (SW1 - 13, SW))
    diode_up(svg, CLAMP, GND, SW, "DIODE", label_side="left")
    svg.dot(CLAMP, SW)
    svg.dot(CLAMP, GND)
    lead1 = npn(svg, SW1, SW, False, DATA, GND)
    lead2 = npn(svg, SW2, SW, True, RXD, GND)
    # Second base fed from the data line through 10 k.
    svg.line((SW2 + 13, SW), (CTRL2, SW))
    resistor_v(svg, CTRL2, DATA, SW, "10k")
    wire_lines(svg, lead1, lead2)
    return svg


def adapter2():
    svg = Svg("Adapter 2")
    common(svg)
    # TxD straight to the first gate, 10 k from that gate to ground.
    svg.line((db9_pin_x(3), SW), (SW1 - 13, SW))
    resistor_v(svg, CLAMP, SW, GND, "10k", label_side="left")
    svg.dot(CLAMP, SW)
    svg.dot(CLAMP, GND)
    lead1 = nmos(svg, SW1, SW, False, DATA, GND)
    lead2 = nmos(svg, SW2, SW, True, RXD, GND)
    # Second gate straight to the data line.
    svg.line((SW2 + 13, SW), (CTRL2, SW), (CTRL2, DATA))
    wire_lines(svg, lead1, lead2)
    return svg


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, build in (("adapter1.svg", adapter1), ("adapter2.svg", adapter2)):
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            f.write(build().render())


if __name__ == "__main__":
    main()
