#!/usr/bin/env bash
# Runs page_check.py on the built page (scripts/web builds it; scripts/test
# does so before ctest). Without the page or Chromium the check fails, unless
# TARNWICK_SKIP_WEB is set, when it is skipped and says why.
# Usage: run_page_check.sh PAGE TARNWICK_CLI SAMPLE_FOLDER
set -u
page=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
missing=""
[ -f "$page" ] || missing="the page $page (scripts/web builds it)"
command -v chromium >/dev/null 2>&1 || missing="${missing:+$missing, }Chromium (Debian's chromium)"
/usr/bin/python3 -c "import websocket" 2>/dev/null || missing="${missing:+$missing, }python3-websocket"
if [ -n "$missing" ]; then
  if [ -n "${TARNWICK_SKIP_WEB:-}" ]; then
    echo "SKIPPED: missing $missing, and TARNWICK_SKIP_WEB is set"
    exit 77
  fi
  echo "FAIL: missing $missing (set TARNWICK_SKIP_WEB=1 to skip the browser checks)"
  exit 1
fi
exec /usr/bin/python3 "$here/page_check.py" "$(command -v chromium)" "$@"
