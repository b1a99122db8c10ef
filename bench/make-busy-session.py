#!/usr/bin/env python3
"""Writes a session log of many actions for measuring a replay: PER_PASS selections at every pass
(10 ms) for PASSES passes, then the end line. The default, a million actions in 100 s of music,
is about 48 MB.

usage: make-busy-session.py DATA_FOLDER OUT.jsonl [PASSES [PER_PASS]]
"""
import json
import os
import sys

data, out = sys.argv[1], sys.argv[2]
passes = int(sys.argv[3]) if len(sys.argv) > 3 else 10_000
per_pass = int(sys.argv[4]) if len(sys.argv) > 4 else 100
with open(out, "w") as f:
    header = {"session": "corvane3-player", "version": 2, "seed": 1,
              "data": os.path.abspath(data) + "/"}
    f.write(json.dumps(header, separators=(",", ":")) + "\n")
    f.write('{"frame":0,"output":"set_volume","volume":10000}\n')
    for p in range(passes):
        frame = p * 441
        for i in range(per_pass):
            f.write('{"frame":%d,"action":"select","track":%d}\n' % (frame, (p + i) % 27))
    f.write('{"frame":%d,"action":"end"}\n' % (passes * 441))
