#!/usr/bin/env bash
# Times the browser page in headless Chromium: a 65,535-byte image listed with
# remarks into the field (seven runs: listed and laid out, and until painted),
# and prints the page's size. Build the page first with scripts/web.
# Usage: bench/web_bench.sh [PAGE]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
page=${1:-$here/../build/web/tarnwick.html}
exec /usr/bin/python3 "$here/../tests/web/page_check.py" "$(command -v chromium)" "$page" --bench
