#!/usr/bin/env python3
"""Writes the arguments it was started with (after OUT) to OUT as a JSON list."""
import json
import os
import sys

out = sys.argv[1]
with open(out + ".tmp", "w") as f:
    json.dump(sys.argv[2:], f)
os.rename(out + ".tmp", out)
