#!/usr/bin/env python3
"""Writes a realistic MegaTune "Full" datalog: a cold start, warm-up, idle, pulls, cruise and
decelerations, with quoted title and comment lines, the header line and MARK lines.

usage: make_sample_log.py OUT [RECORDS]
"""
import math
import random
import sys

HEADER = ("Time\tSecL\tRPM\tMAP\tTP\tO2\tMAT\tCLT\tEngine\tGego\tGair\tGwarm\tGbaro\tGammae"
          "\tTPSacc\tGve\tPW\tGve2\tPW2\tDutyCycle1\tDutyCycle2\tUserData1\tUserData2\tUserData3")


def phase_at(t):
    """Target rpm/100, MAP kPa, TPS and the engine-status bits for the time in seconds."""
    if t < 2.5:
        return 2.5, 95, 3, 2  # cranking
    if t < 60:
        return 13 - 3 * min(1, (t - 2.5) / 30), 38, 4, 1 + 8 + (4 if t < 15 else 0)
    if t < 120:
        return 9.5, 33, 3, 1 + (8 if t < 100 else 0)
    cycle = (t - 120) % 60
    if cycle < 6:
        return 15 + cycle * 7.5, 92, 78, 1 + (16 if cycle < 1.5 else 0)  # pull
    if cycle < 30:
        return 27, 55, 19, 1  # cruise
    if cycle < 36:
        return 27 - (cycle - 30) * 2.5, 22, 0, 1 + 32  # deceleration
    return 9.5, 33, 3, 1  # idle


def main():
    out = sys.argv[1]
    records = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    rnd = random.Random(20260501)
    rpm, mapk, tps, clt, mat = 0.0, 100.0, 0.0, 48.0, 52.0
    lines = ['"MSnS-extra format 029y3 *********"',
             '"Sample drive logged for the velko viewer"',
             '"Cold start, warm-up, idle, four pulls with cruise and lift-off"',
             HEADER]
    marks = {int(records * f): f for f in (0.1, 0.35, 0.6, 0.85)}
    mark_no = 0
    for i in range(records):
        t = i * 0.1
        target_rpm, target_map, target_tps, bits = phase_at(t)
        rpm += (target_rpm - rpm) * 0.25 + rnd.uniform(-0.3, 0.3)
        mapk += (target_map - mapk) * 0.3 + rnd.uniform(-0.8, 0.8)
        tps += (target_tps - tps) * 0.5 + rnd.uniform(-0.4, 0.4)
        clt = min(185.0, clt + (0.045 if t > 2.5 else 0))
        mat = 52 + 18 * (1 - math.exp(-t / 200)) + rnd.uniform(-0.3, 0.3)
        # A linear wideband output: 1 V at 8.0:1 and 4 V at 20.0:1, the generator's presets.
        afr = 12.4 if bits & 16 else (19.0 if bits & 32 else (13.2 if bits & 8 else 14.7))
        afr += rnd.uniform(-0.4, 0.4)
        o2_count = max(0, min(255, round((1 + (afr - 8) / 4) * 51)))
        o2 = o2_count / 51
        warm = max(100, round(140 - (clt - 48) * 0.3)) if bits & 8 else 100
        gego = 100 if t < 60 or bits & 32 else 100 + round(rnd.uniform(-6, 6))
        ve = max(20, min(110, round(30 + mapk * 0.55 + rpm * 0.4)))
        pw = 0.0 if bits & 32 and rpm > 15 else (12.0 if bits & 2 else ve * mapk / 100 * 0.12
                                                 * warm / 100 + (2.5 if bits & 16 else 0) + 1.0)
        dc = min(100.0, pw * rpm * 100 / 1200)
        fields = [f"{t:.3f}", str(int(t) % 256), str(max(0, round(rpm))), str(max(10, round(mapk))),
                  str(max(0, round(tps))), f"{o2:.3f}", f"{mat:.1f}", f"{clt:.1f}", str(bits),
                  str(gego), "100", str(warm), "100", str(round(warm * gego / 100)),
                  "0" if not bits & 16 else "25", str(ve), f"{pw:.1f}", str(ve), f"{pw:.1f}",
                  f"{dc:.1f}", f"{dc:.1f}", "0", "0", "0"]
        lines.append("\t".join(fields))
        if i in marks:
            mark_no += 1
            minute = 15 + int(t) // 60
            lines.append(f'"MARK {mark_no:03d} manual 2026-05-01T10:{minute:02d}:{int(t) % 60:02d}+02:00"')
    with open(out, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


if __name__ == "__main__":
    main()
