#!/usr/bin/env python3
"""Writes the two ready-made A/FR tables that velkotab copies over velko_afr.txt: one row per
converter count 0 to 255 (count / 51 volts, three decimals), then the kind line, every line
ending in CR LF, as the linear generator writes its table.

wbo2.tbl: the 0-5 V linear output common to wideband controllers, 0 V at 10.0 and 5 V at 20.0
          (the default linear output of 14Point7's Spartan controllers).
nbo2.tbl: the switching curve of a heated narrowband zirconia sensor at working temperature,
          as Bosch charts it (the chart of Accel's EMIC training manual, fig. 1.3B, quoted on the
          DIY-EFI list on 28 August 1998): 50 mV at the lean end, 100 mV at 15.0, the steep step
          from 200 to 800 mV at 14.7, 900 mV at 14.4 and 950 mV at the rich end; the ends taken
          at the chart's lambda 1.2 and 0.8 of petrol (17.6 and 11.8), straight lines between the
          points, and the end ratios beyond them.

usage: make_ready_made_tables.py FOLDER
"""
import os
import sys

COUNTS_PER_VOLT = 51
LAST_COUNT = 255

# (volts, air/fuel ratio), volts rising.
NARROWBAND_CURVE = [
    (0.050, 17.6),
    (0.100, 15.0),
    (0.200, 14.75),
    (0.800, 14.65),
    (0.900, 14.4),
    (0.950, 11.8),
]


def wideband_ratio(volts):
    return 10.0 + 2.0 * volts


def narrowband_ratio(volts):
    if volts <= NARROWBAND_CURVE[0][0]:
        return NARROWBAND_CURVE[0][1]
    for (v0, r0), (v1, r1) in zip(NARROWBAND_CURVE, NARROWBAND_CURVE[1:]):
        if volts <= v1:
            return r0 + (volts - v0) * (r1 - r0) / (v1 - v0)
    return NARROWBAND_CURVE[-1][1]


def table_text(ratio_of, kind):
    lines = []
    for count in range(LAST_COUNT + 1):
        volts = count / COUNTS_PER_VOLT
        lines.append("%-3d;%.3f;%.3f" % (count, volts, ratio_of(volts)))
    lines.append(kind)
    return "".join(line + "\r\n" for line in lines)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    folder = sys.argv[1]
    for name, ratio_of, kind in (("wbo2.tbl", wideband_ratio, "WB"),
                                 ("nbo2.tbl", narrowband_ratio, "NB")):
        with open(os.path.join(folder, name), "w", encoding="ascii", newline="") as out:
            out.write(table_text(ratio_of, kind))


if __name__ == "__main__":
    main()
