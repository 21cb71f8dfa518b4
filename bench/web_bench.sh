#!/usr/bin/env bash
# Times the browser page in headless Chromium: a 65,535-byte image listed with
# remarks into the field (seven runs: listed and laid out, and until painted),
# the page's size, and the actions on the source (mark data, code, text and
# fill) on 65,535-byte images, each until the source and the picture are made
# anew (goal: 50 ms) and until painted. Build the page first with scripts/web.
# Usage: bench/web_bench.sh [PAGE]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
page=${1:-$here/../build/web/tarnwick.html}
exec /usr/bin/python3 "$here/../tests/web/page_check.py" "$(command -v chromium)" "$page" --bench
