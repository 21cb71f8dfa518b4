#!/usr/bin/python3
"""Checks the browser page in headless Chromium, driven through its DevTools
protocol: the page is opened from disk, files are dropped on it with real
drag-and-drop events carrying them, and the field's text and the downloaded
files are compared byte for byte with what tarnwick-cli writes for the same
input. With --bench it times a 65,535-byte listing with remarks instead.

Usage: page_check.py CHROMIUM PAGE TARNWICK_CLI SAMPLE_FOLDER
       page_check.py CHROMIUM PAGE --bench
       page_check.py CHROMIUM PAGE IMAGE --screenshot PNG [--origin HEX]
"""
import base64
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

import websocket  # Debian's python3-websocket


class Browser:
    """Headless Chromium with one page, spoken to over one DevTools socket."""

    def __init__(self, chromium, profile, downloads):
        self.process = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--user-data-dir=" + profile, "--remote-debugging-port=0",
             "--window-size=1200,1000", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(profile, "DevToolsActivePort")
        for _ in range(300):
            if os.path.exists(port_file) and len(open(port_file).read().split()) == 2:
                break
            time.sleep(0.1)
        port, path = open(port_file).read().split()
        self.socket = websocket.create_connection("ws://127.0.0.1:%s%s" % (port, path),
                                                  timeout=120, suppress_origin=True)
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        self.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads,
                  eventsEnabled=True)
        self.page("Page.enable")
        self.page("Runtime.enable")
        self.page("Log.enable")

    def call(self, method, session=None, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.socket.send(json.dumps(message))
        while True:
            reply = json.loads(self.socket.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def page(self, method, **params):
        return self.call(method, session=self.session, **params)

    def evaluate(self, expression):
        result = self.page("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError("page: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def wait_event(self, method, accept=lambda params: True, seconds=60):
        deadline = time.time() + seconds
        while time.time() < deadline:
            for event in self.events:
                if event.get("method") == method and accept(event.get("params", {})):
                    self.events.remove(event)
                    return event["params"]
            self.socket.settimeout(max(0.1, deadline - time.time()))
            try:
                self.events.append(json.loads(self.socket.recv()))
            except websocket.WebSocketTimeoutException:
                break
        raise RuntimeError("no %s within %d s" % (method, seconds))

    def close(self):
        try:
            self.call("Browser.close")
        except Exception:  # the browser may be gone already
            pass
        self.process.wait(timeout=30)


class PageCheck:
    def __init__(self, browser, page, cli, work):
        self.browser = browser
        self.cli = cli
        self.work = work
        self.downloads = os.path.join(work, "downloads")
        self.failures = 0
        self.passed = 0
        browser.page("Page.navigate", url="file://" + page)
        browser.wait_event("Page.loadEventFired")
        for _ in range(600):
            if browser.evaluate("document.body.dataset.ready") == "1":
                break
            time.sleep(0.05)
        else:
            raise RuntimeError("the page's module did not start")
        # The page loads without a word on the console: no request the
        # content security policy refuses, no error, no warning.
        said = [event["params"] for event in browser.events
                if event.get("method") in ("Log.entryAdded", "Runtime.consoleAPICalled", "Runtime.exceptionThrown")]
        complaints = [params for params in said
                      if params.get("entry", {}).get("level") in ("error", "warning") or
                      params.get("type") in ("error", "warning") or "exceptionDetails" in params]
        self.check("the page loads without an error or a warning on the console", not complaints,
                   json.dumps(complaints)[:600])

    def check(self, name, good, detail=""):
        if good:
            self.passed += 1
        else:
            self.failures += 1
            print("FAIL: %s %s" % (name, detail))

    def controls(self, to_file=False, remarks=True, origin="", format_="auto", cpu="1802", source=False, system="",
                 syntax="asm80"):
        self.browser.evaluate("""(() => {
            document.getElementById(%s).checked = true;
            document.getElementById('remarks').checked = %s;
            document.getElementById('origin').value = %s;
            document.getElementById('format').value = %s;
            document.getElementById('cpu').value = %s;
            document.getElementById('source').checked = %s;
            document.getElementById('system').value = %s;
            document.getElementById('syntax').value = %s;
        })()""" % (json.dumps("to-file" if to_file else "to-field"), json.dumps(remarks),
                   json.dumps(origin), json.dumps(format_), json.dumps(cpu), json.dumps(source),
                   json.dumps(system), json.dumps(syntax)))

    def choose_info(self, path):
        """Picks path in the info file's chooser, as the file dialog would."""
        document = self.browser.page("DOM.getDocument")["root"]["nodeId"]
        node = self.browser.page("DOM.querySelector", nodeId=document, selector="#info")["nodeId"]
        self.browser.page("DOM.setFileInputFiles", files=[path], nodeId=node)
        self.browser.evaluate("document.getElementById('info').dispatchEvent(new Event('change'))")

    def escape(self):
        for kind in ("rawKeyDown", "keyUp"):
            self.browser.page("Input.dispatchKeyEvent", type=kind, key="Escape", code="Escape",
                              windowsVirtualKeyCode=27)

    def drop(self, path):
        """Drops the file on the page as a file manager would, and waits for the run."""
        runs = int(self.browser.evaluate("document.body.dataset.runs || '0'"))
        # Chromium drops no file whose path is not in its plain form ("a/../b").
        data = {"items": [], "files": [os.path.realpath(path)], "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            self.browser.page("Input.dispatchDragEvent", type=kind, x=300, y=400, data=data)
        for _ in range(1200):
            if int(self.browser.evaluate("document.body.dataset.runs || '0'")) > runs:
                return
            time.sleep(0.025)
        raise RuntimeError("no run after dropping " + path)

    def center(self, selector):
        """Brings the element into view and gives the middle of it, in the viewport.
        Waits for it first: the source's links are made as their blocks come into view."""
        for _ in range(400):
            if self.browser.evaluate("document.querySelector(%s) !== null" % json.dumps(selector)):
                break
            time.sleep(0.025)
        else:
            raise RuntimeError("nothing on the page matches " + selector)
        return self.browser.evaluate("""(() => { const e = document.querySelector(%s);
            e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2]; })()""" % json.dumps(selector))

    def mouse(self, x, y, press=True, modifiers=0):
        """A real press and release of the left button at x, y."""
        self.browser.page("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=y, modifiers=modifiers)
        if press:
            for kind in ("mousePressed", "mouseReleased"):
                self.browser.page("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                                  buttons=1 if kind == "mousePressed" else 0, clickCount=1, modifiers=modifiers)

    def click(self, selector):
        self.mouse(*self.center(selector))

    def cell(self, address):
        """Where the picture's cell of an address is, in the viewport."""
        return self.browser.evaluate("""(() => { const c = document.getElementById('picture');
            c.scrollIntoView({block: 'center'}); const r = c.getBoundingClientRect();
            const columns = c.width, size = r.width / columns;
            const start = parseInt(document.getElementById('picture-title').textContent.match(/: ([0-9A-F]{4})/)[1], 16);
            const k = %d - start;
            return [r.left + (k %% columns + 0.5) * size, r.top + (Math.floor(k / columns) + 0.5) * size]; })()"""
                                     % address)

    def click_cell(self, address, shift=False):
        self.mouse(*self.cell(address), modifiers=8 if shift else 0)

    def key(self, key, code, keycode, modifiers=0, text=None):
        """A real key press: Control is 2, Shift 8, Alt 1."""
        down = dict(type="keyDown" if text else "rawKeyDown", key=key, code=code, windowsVirtualKeyCode=keycode,
                    modifiers=modifiers)
        if text:
            down["text"] = text
        self.browser.page("Input.dispatchKeyEvent", **down)
        self.browser.page("Input.dispatchKeyEvent", type="keyUp", key=key, code=code,
                          windowsVirtualKeyCode=keycode, modifiers=modifiers)

    def listing_key(self, c):
        """A letter typed with the focus in the source, as after a click there."""
        self.browser.evaluate("document.getElementById('listing').focus()")
        self.letter(c)

    def letter(self, c, modifiers=0):
        self.key(c, "Key" + c.upper(), ord(c.upper()), modifiers, None if modifiers & 3 else c)

    def acted(self, do):
        """Does something that should run the trace again, and waits for it."""
        before = int(self.browser.evaluate("document.body.dataset.actions || '0'"))
        do()
        for _ in range(400):
            if int(self.browser.evaluate("document.body.dataset.actions || '0'")) > before:
                return True
            time.sleep(0.025)
        return False

    def download_of(self, name, do):
        target = os.path.join(self.downloads, name)
        if os.path.exists(target):
            os.remove(target)
        do()
        self.browser.wait_event("Browser.downloadProgress", lambda p: p.get("state") == "completed")
        with open(target, "rb") as downloaded:
            return downloaded.read()

    def reload(self):
        self.browser.page("Page.reload")
        self.browser.wait_event("Page.loadEventFired")
        for _ in range(600):
            if self.browser.evaluate("document.body.dataset.ready") == "1":
                return
            time.sleep(0.05)
        raise RuntimeError("the page's module did not start again")

    def field(self):
        return self.browser.evaluate("document.getElementById('listing').textContent")

    def message(self):
        return self.browser.evaluate("document.getElementById('message').textContent")

    def expected(self, path, options, suffix):
        """What tarnwick-cli --to-file writes for path, beside a copy of it."""
        copy = os.path.join(self.work, "cli", os.path.basename(path))
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        shutil.copyfile(path, copy)
        subprocess.run([self.cli, "--to-file"] + options + [copy], check=True)
        with open(copy + suffix, "rb") as listing:
            return listing.read()

    def field_case(self, name, path, options, **controls):
        self.escape()
        self.controls(**controls)
        self.drop(path)
        suffix = ".asm" if controls.get("source") else "-disasm.txt"
        expected = self.expected(path, options, suffix).decode("latin-1").replace("\r\n", "\n")
        got = self.field()
        self.check(name + ": field", got == expected,
                   "(%d characters, expected %d; message %r)" % (len(got), len(expected), self.message()))

    def file_case(self, name, path, options, **controls):
        self.escape()
        self.controls(to_file=True, **controls)
        suffix = ".asm" if controls.get("source") else "-disasm.txt"
        target = os.path.join(self.downloads, os.path.basename(path) + suffix)
        if os.path.exists(target):
            os.remove(target)
        self.drop(path)
        self.browser.wait_event("Browser.downloadProgress", lambda p: p.get("state") == "completed")
        with open(target, "rb") as downloaded:
            got = downloaded.read()
        self.check(name + ": download", got == self.expected(path, options, suffix),
                   "(%d bytes)" % len(got))
        self.check(name + ": field untouched", self.field() == "")

    def message_case(self, name, path, expected, **controls):
        self.escape()
        self.controls(**controls)
        self.drop(path)
        self.check(name, self.message() == expected and self.field() == "",
                   "(message %r)" % self.message())


# A small program: BR 0010 at the reset; at 0002 a routine nothing reaches
# (LDI 12H, PLO R7, SEP R5) and zeros; at 0010 a loop, SEQ, REQ, BR 0010.
WORK_IMAGE = bytes([0x30, 0x10, 0xF8, 0x12, 0xA7, 0xD5]) + bytes(10) + bytes([0x7B, 0x7A, 0x30, 0x10])
ACTION_NAMES = ["mark code", "mark data", "mark text", "mark fill", "name", "comment", "undo", "redo",
                "save info file", "load info file"]


def remarks_follow_source(run):
    """Remarks are the listing's default: a click on "assembler source" takes
    them off and a second one puts them back, until they are chosen by hand."""
    checked = lambda: run.browser.evaluate("document.getElementById('remarks').checked")
    before = checked()
    run.click("#source")
    source_on = checked()
    run.click("#source")
    source_off = checked()
    run.click("#remarks")
    run.click("#source")
    chosen = checked()
    run.check("remarks go off with the source and back with the listing, unless chosen",
              before and not source_on and source_off and not chosen,
              "(remarks %r, %r, %r, %r)" % (before, source_on, source_off, chosen))
    run.click("#source")


def layout(run, image):
    """At the sizes of common screens the source and its picture stand side
    by side, the source as tall as the window leaves it, and a message that
    comes moves nothing."""
    browser = run.browser
    rect = lambda selector: json.loads(browser.evaluate(
        "JSON.stringify(document.querySelector(%s).getBoundingClientRect())" % json.dumps(selector)))
    for width, height in ((1280, 900), (1400, 1000)):
        browser.page("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1,
                     mobile=False)
        run.escape()
        run.controls(source=True, remarks=False)
        run.drop(image)
        listing, picture = rect("#listing"), rect("#picture")
        lines = browser.evaluate("(() => { const l = document.getElementById('listing'); "
                                 "return Math.floor(l.clientHeight / parseFloat(getComputedStyle(l).lineHeight)); })()")
        scrolls = browser.evaluate("document.documentElement.scrollHeight") > height + 1
        size = "%dx%d" % (width, height)
        run.check("at %s the picture stands beside the source, above the fold" % size,
                  picture["left"] >= listing["right"] - 1 and picture["bottom"] <= height + 1,
                  "(source %r, picture %r)" % (listing, picture))
        run.check("at %s the source fills the window's height, the page does not scroll" % size,
                  lines >= 35 and listing["bottom"] >= height - 60 and not scrolls,
                  "(%d lines, source %r, scrolls %r)" % (lines, listing, scrolls))
        browser.evaluate("document.getElementById('message').textContent = 'One line of message,\\nand another.'")
        run.check("at %s a message moves nothing" % size, rect("#listing")["top"] == listing["top"],
                  "(source from %r to %r)" % (listing["top"], rect("#listing")["top"]))
        browser.evaluate("document.getElementById('message').textContent = ''")
    browser.page("Emulation.clearDeviceMetricsOverride")


ROWS_IMAGE = bytes([0x30, 0x20]) + bytes(x for k in range(15) for x in (0x11 + k, 0x00)) + bytes([0x7A, 0x30, 0x20])


def byte_marks(run, work):
    """Marks finer than a row: a click on one byte of a row of data selects
    that byte, a drag selects bytes; a mark splits the row, and a later
    mark beside it keeps the first: the info file holds exactly the two."""
    browser = run.browser
    image = os.path.join(work, "rows.bin")
    with open(image, "wb") as out:
        out.write(ROWS_IMAGE)
    run.escape()
    run.controls(source=True, remarks=False)
    run.drop(image)

    def at_byte(address):
        """The middle of the byte's item in its row (DB 11H, 00H, ...), in the viewport,
        once the row has come into view and been laid out (blocks out of view take a
        size of their own until they are drawn)."""
        for _ in range(40):
            point = item_of(address)
            if 0 <= point[1] < browser.evaluate("window.innerHeight") and point == item_of(address):
                return point
            time.sleep(0.05)
        return point

    def item_of(address):
        return json.loads(browser.evaluate("""((address) => {
            const walker = document.createTreeWalker(document.getElementById('listing'), NodeFilter.SHOW_TEXT);
            for (let node = walker.nextNode(); node; node = walker.nextNode()) {
              const rows = node.data.split('\\n');
              let offset = 0;
              for (const row of rows) {
                const found = /; ([0-9A-F]{4})((?: [0-9A-F]{2})+)/.exec(row);
                if (found) {
                  const start = parseInt(found[1], 16);
                  const count = found[2].length / 3;
                  if (address >= start && address < start + count) {
                    const items = /DB\\s+/.exec(row);
                    let at = offset + items.index + items[0].length;
                    for (let k = start; k < address; k += 1) {
                      at = node.data.indexOf(', ', at) + 2;
                    }
                    node.parentElement.scrollIntoView({block: 'center'});
                    const range = document.createRange();
                    range.setStart(node, at);
                    range.setEnd(node, at + 2);
                    const r = range.getBoundingClientRect();
                    return JSON.stringify([r.left + r.width / 2, r.top + r.height / 2]);
                  }
                }
                offset += row.length + 1;
              }
            }
            return 'null';
        })(%d)""" % address))

    def selection():
        return browser.evaluate("document.body.dataset.selection || ''")

    def settle(expected):
        for _ in range(200):
            if selection() == expected:
                return True
            time.sleep(0.025)
        return False

    x, y = at_byte(0x0006)
    run.mouse(x, y)
    run.check("a click on a byte of a row of data selects that byte", settle("0006-0006"), "(%r)" % selection())
    x, y = at_byte(0x0005)
    x2, y2 = at_byte(0x0008)
    browser.page("Input.dispatchMouseEvent", type="mousePressed", x=x, y=y, button="left", clickCount=1)
    browser.page("Input.dispatchMouseEvent", type="mouseMoved", x=x2, y=y2, button="left")
    browser.page("Input.dispatchMouseEvent", type="mouseReleased", x=x2, y=y2, button="left", clickCount=1)
    run.check("a drag over a row of data selects bytes, not the row", settle("0005-0008"), "(%r)" % selection())
    run.acted(lambda: run.listing_key("d"))
    x, y = at_byte(0x0009)
    run.mouse(x, y)
    run.check("after the mark the byte beside it is one to select", settle("0009-0009"), "(%r)" % selection())
    run.acted(lambda: run.listing_key("c"))
    saved = run.download_of("rows.info", lambda: run.click("#save-info")).decode()
    run.check("a mark inside a row and one beside it: the info file holds exactly the two",
              saved == "data 0005-0008\nentry 0009\n", "(saved %r)" % saved)


def interactive(run, cli, work):
    """The source as a piece of work, through real clicks and keys: marking,
    naming, links and back, undo and redo, and the info file saved, read by
    tarnwick-cli alike, and loaded again after the page was reloaded."""
    browser = run.browser
    image = os.path.join(work, "work.bin")
    with open(image, "wb") as out:
        out.write(WORK_IMAGE)
    names = browser.evaluate("""Array.from(document.querySelectorAll('button, input')).map((e) =>
        e.getAttribute('aria-label') || e.textContent.trim())""")
    run.check("every action has its accessible name", all(name in names for name in ACTION_NAMES),
              "(names %r)" % names)
    run.escape()
    run.controls(source=True, remarks=False)

    # A file taken with the chooser: the focus goes to the source, so the first key acts.
    runs = int(browser.evaluate("document.body.dataset.runs || '0'"))
    browser.evaluate("document.getElementById('file').focus()")
    document = browser.page("DOM.getDocument")["root"]["nodeId"]
    node = browser.page("DOM.querySelector", nodeId=document, selector="#file")["nodeId"]
    browser.page("DOM.setFileInputFiles", files=[image], nodeId=node)
    browser.evaluate("document.getElementById('file').dispatchEvent(new Event('change'))")
    for _ in range(400):
        if int(browser.evaluate("document.body.dataset.runs || '0'")) > runs and \
                browser.evaluate("document.activeElement.id") != "file":
            break
        time.sleep(0.025)
    run.letter("c")
    run.check("after choosing a file the first key acts on the source",
              browser.evaluate("document.activeElement.id") == "listing" and
              run.message().startswith("Select bytes first"),
              "(focus %r, says %r)" % (browser.evaluate("document.activeElement.id"), run.message()))
    run.check("the processors are named in one form",
              browser.evaluate("Array.from(document.getElementById('cpu').options).map((o) => o.text).join('; ')")
              .count("CDP") == 7,
              browser.evaluate("Array.from(document.getElementById('cpu').options).map((o) => o.text).join('; ')"))
    run.escape()

    run.drop(image)
    run.check("the routine nothing reaches is data at first", "LDI 12H" not in run.field(), run.field())

    # Cells 0002 to 0005 selected by a click and a Shift-click, marked as code by C.
    run.click_cell(2)
    run.click_cell(5, shift=True)
    run.check("a click and a Shift-click select cells",
              browser.evaluate("document.body.dataset.selection") == "0002-0005",
              "(selection %r)" % browser.evaluate("document.body.dataset.selection"))
    run.check("the cells' lines are selected in the source",
              "; 0002 " in browser.evaluate("document.body.dataset.selected || ''"))
    traced = run.acted(lambda: run.letter("c"))
    run.check("mark code traces the range", traced and "LDI 12H" in run.field() and "SEP R5" in run.field(),
              run.field())

    # A click on a line of the source (inside the selection, too) selects its bytes, in the picture too.
    x, y = browser.evaluate("""(() => { const field = document.getElementById('listing');
        const walker = document.createTreeWalker(field, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            const at = node.data.indexOf('SEP R5');
            if (at >= 0) { const r = document.createRange(); r.setStart(node, at); r.setEnd(node, at + 6);
                r.startContainer.parentElement.scrollIntoView({block: 'center'});
                const box = r.getBoundingClientRect(); return [box.left + box.width / 2, box.top + box.height / 2]; }
        }
        return [0, 0]; })()""")
    run.mouse(x, y)
    for _ in range(80):  # the click's selection is read once the browser has made it
        if browser.evaluate("document.body.dataset.selection") == "0005-0005":
            break
        time.sleep(0.025)
    run.check("a click on a line of the source selects its bytes",
              browser.evaluate("document.body.dataset.selection") == "0005-0005",
              "(selection %r)" % browser.evaluate("document.body.dataset.selection"))

    # The loop named Main, through the box and the button: every branch uses the name.
    run.click_cell(0x10)
    run.click("#words")
    browser.page("Input.insertText", text="Main")
    run.acted(lambda: run.click("#name"))
    text = run.field()
    run.check("name: the label and every branch to it", "Main:" in text and text.count("BR Main") == 2 and
              "L0010" not in text, text)

    # The symbols: name, address, kind and uses; a filter; a click goes there.
    run.click("#symbols-box summary")
    for _ in range(200):  # the panel fills when it has opened
        symbols = browser.evaluate("document.getElementById('symbols').textContent")
        if symbols:
            break
        time.sleep(0.025)
    run.check("the symbols list names each label with its address, kind and uses",
              "Main 0010 instruction, 2 uses" in symbols, "(list %r)" % symbols)
    run.click("#symbol-filter")
    browser.page("Input.insertText", text="ai")
    shown = browser.evaluate("Array.from(document.querySelectorAll('#symbols li')).map((l) => l.textContent)")
    run.check("typing filters the symbols", shown and all("ai" in item.lower() for item in shown),
              "(shown %r)" % shown)
    run.click_cell(2)
    run.click("#symbols a[data-line]")
    run.check("a click on a symbol goes to its line", browser.evaluate("document.body.dataset.selection") ==
              "0010-0010", "(selection %r)" % browser.evaluate("document.body.dataset.selection"))
    # Its references beside the source, each a link.
    title = browser.evaluate("document.getElementById('references-title').textContent")
    refs = browser.evaluate("Array.from(document.querySelectorAll('#references li')).map((l) => l.textContent)")
    run.check("the selected label's references stand beside the source",
              not browser.evaluate("document.getElementById('references-box').hidden") and
              title == "References of Main: 2" and refs == ["0000 BR Main", "0012 BR Main"],
              "(title %r, references %r)" % (title, refs))
    run.click("#references li:nth-child(2) a")
    run.check("a click on a reference goes to its line", browser.evaluate("document.body.dataset.selection") ==
              "0012-0013", "(selection %r)" % browser.evaluate("document.body.dataset.selection"))
    run.click("#symbols-box summary")

    # A name the core refuses is refused in words about the name typed.
    for typed, says in (("my name", "\u201cmy name\u201d cannot be a label: a name is one word"),
                        ("LDI", "the name 'LDI', which cannot be a label"),
                        ("1abc", "the name '1abc', which cannot be a label"),
                        ("Main", None)):
        run.click_cell(0x12)
        browser.evaluate("document.getElementById('words').value = ''")
        run.click("#words")
        browser.page("Input.insertText", text=typed)
        run.click("#name")
        said = run.message()
        expected = says if says else "the name 'Main' is 0010's already"
        run.check("a refused name says what is wrong with it: %r" % typed,
                  said.startswith("Not done: ") and expected in said and "line " not in said and
                  "should read" not in said, "(says %r)" % said)

    # A comment before the routine's first line.
    run.click_cell(2)
    browser.evaluate("document.getElementById('words').value = ''")
    run.click("#words")
    browser.page("Input.insertText", text="Sets R7; then returns")
    run.acted(lambda: run.click("#comment"))
    lines = run.field().split("\n")
    at = lines.index("; Sets R7; then returns") if "; Sets R7; then returns" in lines else -1
    run.check("comment: a line before the line of its address", at >= 0 and "LDI 12H" in lines[at + 1], lines)

    # Go to: G, an address or a label, Enter; back returns.
    for typed, selected in (("0012", "0012-0012"), ("Main", "0010-0010")):
        run.click_cell(2)
        run.listing_key("g")
        browser.evaluate("document.getElementById('goto').value = ''")
        browser.page("Input.insertText", text=typed)
        run.key("Enter", "Enter", 13, text="\r")
        run.check("go to %s with G" % typed, browser.evaluate("document.body.dataset.selection") == selected and
                  browser.evaluate("document.activeElement.id") == "listing",
                  "(selection %r, focus %r)" % (browser.evaluate("document.body.dataset.selection"),
                                                browser.evaluate("document.activeElement.id")))
    run.key("ArrowLeft", "ArrowLeft", 37, modifiers=1)
    run.check("back after go to", browser.evaluate("document.body.dataset.selection") == "0002-0003",
              "(selection %r)" % browser.evaluate("document.body.dataset.selection"))
    run.listing_key("g")
    browser.evaluate("document.getElementById('goto').value = ''")
    browser.page("Input.insertText", text="Nowhere")
    run.key("Enter", "Enter", 13, text="\r")
    run.check("go to what is not there says so", "\u201cNowhere\u201d is no label" in run.message(),
              "(says %r)" % run.message())

    # An operand's format: decimal by the key O, then binary from the list,
    # each one info line; undo takes the last back.
    run.click_cell(2)
    browser.evaluate("document.getElementById('operand-format').value = 'decimal'")
    run.acted(lambda: run.listing_key("o"))
    decimal = "LDI 18 " in run.field()
    browser.evaluate("document.getElementById('operand-format').value = 'binary'")
    run.click_cell(2)
    run.acted(lambda: run.click("#operand"))
    binary = "LDI 00010010B" in run.field()
    kept = run.download_of("work.info", lambda: run.click("#save-info")).decode()
    run.check("an operand's format, by key and by button, is one info line",
              decimal and binary and kept.count("operand 0002") == 1 and "operand 0002 binary" in kept,
              "(decimal %r, binary %r, info %r)" % (decimal, binary, kept))
    run.acted(lambda: run.key("z", "KeyZ", 90, modifiers=2))
    run.check("undo takes the format back", "LDI 18 " in run.field())
    run.acted(lambda: run.key("z", "KeyZ", 90, modifiers=2))

    # A link in an operand leads to its line; Alt+Left comes back.
    run.click("#listing a.ref[data-label='Main']")
    run.check("a label in an operand is a link to its line",
              browser.evaluate("document.body.dataset.selected || ''").startswith("Main:"),
              "(selected %r)" % browser.evaluate("document.body.dataset.selected"))
    run.key("ArrowLeft", "ArrowLeft", 37, modifiers=1)
    run.check("Alt+Left goes back", "BR Main" in browser.evaluate("document.body.dataset.selected || ''"),
              "(selected %r)" % browser.evaluate("document.body.dataset.selected"))

    # Hovering a cell says its address, its role and why.
    x, y = run.cell(0x10)
    run.mouse(x, y, press=False)
    picked = browser.evaluate("document.getElementById('picked').textContent")
    run.check("hovering a cell says its address, role and reason",
              picked.startswith("0010: instruction \u2014 ") and "0000" in picked, "(says %r)" % picked)

    # Marked as data by the keyboard on the picture, then undone and redone.
    run.click_cell(0x10)
    run.key("ArrowRight", "ArrowRight", 39, modifiers=8)
    run.acted(lambda: run.letter("d"))
    run.check("mark data through the picture's keys", "DB 7BH, 7AH" in run.field(), run.field())
    run.acted(lambda: run.letter("z", modifiers=2))
    run.check("Ctrl+Z undoes", "DB 7BH, 7AH" not in run.field() and "SEQ" in run.field(), run.field())
    run.acted(lambda: run.letter("y", modifiers=2))
    run.check("Ctrl+Y redoes", "DB 7BH, 7AH" in run.field(), run.field())
    run.acted(lambda: run.click("#undo"))
    for action in ("mark-text", "mark-fill"):
        run.click_cell(0x06)
        run.click_cell(0x0F, shift=True)
        run.acted(lambda: run.click("#" + action))
    run.check("mark fill after mark text: the last mark holds", "DS L0000+0010H-$, 00H" in run.field(), run.field())

    # The info file saved; the command line gives the same source from it.
    shown = run.field()
    saved = run.download_of("work.info", lambda: run.click("#save-info"))
    info = os.path.join(work, "saved.info")
    with open(info, "wb") as out:
        out.write(saved)
    made = subprocess.run([cli, "--asm", "--info", info, image], capture_output=True, check=True).stdout
    run.check("the saved info file gives the command line the same source",
              made.decode("latin-1") == shown, "(info %r)" % saved)

    # Reloaded, the same image dropped and the file loaded: the same source.
    run.reload()
    run.controls(source=True, remarks=False)
    run.drop(image)
    run.acted(lambda: run.choose_info(info))
    run.check("after a reload, the loaded info file gives the same source", run.field() == shown,
              "(%d characters, expected %d)" % (len(run.field()), len(shown)))


def intel_hex(data, origin):
    lines = []
    for at in range(0, len(data), 16):
        chunk = data[at:at + 16]
        address = origin + at
        record = bytes([len(chunk), address >> 8, address & 0xFF, 0]) + chunk
        lines.append(":" + record.hex().upper() + "%02X" % (-sum(record) & 0xFF))
    return ("\r\n".join(lines) + "\r\n:00000001FF\r\n").encode()


def samples(folder, work):
    images = sorted(os.path.join(folder, name) for name in os.listdir(folder)
                    if name.endswith(".bin")) if os.path.isdir(folder) else []
    if not images:
        print("sample images not found in %s: checking random images" % folder)
        rng = random.Random(1)
        for size in (1024, 4096):
            path = os.path.join(work, "random%d.bin" % size)
            with open(path, "wb") as image:
                image.write(bytes(rng.randrange(256) for _ in range(size)))
            images.append(path)
    return images


def check(chromium, page, cli, folder):
    work = tempfile.mkdtemp(prefix="tarnwick-page-")
    os.makedirs(os.path.join(work, "downloads"))
    os.makedirs(os.path.join(work, "profile"))
    browser = Browser(chromium, os.path.join(work, "profile"), os.path.join(work, "downloads"))
    try:
        run = PageCheck(browser, os.path.abspath(page), cli, work)
        remarks_follow_source(run)
        images = samples(folder, work)
        for image in images:
            run.field_case(os.path.basename(image), image, ["--remarks"])
        first = images[0]
        run.field_case("without remarks", first, [], remarks=False)
        # With that file in the field, the options changed list it anew in
        # place of what it showed: with remarks, then as source for Asm/02.
        for control, options, suffix in (("#remarks", ["--remarks"], "-disasm.txt"),
                                         ("#source", ["--remarks", "--asm"], ".asm")):
            runs = int(browser.evaluate("document.body.dataset.runs || '0'"))
            run.click(control)
            for _ in range(400):
                if int(browser.evaluate("document.body.dataset.runs || '0'")) > runs:
                    break
                time.sleep(0.025)
            expected = run.expected(first, options, suffix).decode("latin-1").replace("\r\n", "\n")
            run.check("an option changed lists the file anew: " + " ".join(options), run.field() == expected,
                      "(%d characters, expected %d)" % (len(run.field()), len(expected)))
        run.escape()
        browser.evaluate("document.getElementById('source').checked = false")
        run.field_case("at an origin", first, ["--remarks", "--origin", "8000"], origin="8000")
        run.field_case("for the 1805A", first, ["--remarks", "--cpu", "1805A"], cpu="1804A")
        hex_path = os.path.join(work, "image.hex")
        with open(first, "rb") as image, open(hex_path, "wb") as hex_file:
            hex_file.write(intel_hex(image.read(), 0x8000))
        run.field_case("Intel HEX", hex_path, ["--remarks"])
        run.field_case("assembler source", first, ["--asm", "--remarks"], source=True)
        run.field_case("assembler source for Asm/02", first, ["--asm", "--remarks", "--syntax", "asm02"],
                       source=True, syntax="asm02")
        style = browser.evaluate(
            "(() => { const s = getComputedStyle(document.querySelector('#listing .source')); "
            "return s.textAlign + ' ' + s.whiteSpace + ' ' + s.fontFamily; })()")
        run.check("source is left-aligned in a fixed-pitch font, not wrapped",
                  style.startswith("left pre ") and "mono" in style.lower(), "(style %r)" % style)
        bad_info = os.path.join(work, "bad.info")
        with open(bad_info, "w") as info_file:
            info_file.write("# not quite\nfrob 8000\n")
        run.choose_info(bad_info)
        for _ in range(400):
            if browser.evaluate("document.body.dataset.infoChecked || ''") == "bad.info":
                break
            time.sleep(0.025)
        run.check("a bad info file is reported when it is chosen",
                  run.message().startswith("bad.info: line 2 has the unknown directive 'frob'"),
                  "(message %r)" % run.message())
        info = os.path.join(work, "image.info")
        with open(info, "w") as info_file:
            info_file.write("label 0000 Start\ndata 0010-001F\n")
        run.choose_info(info)
        run.field_case("source with an info file and a system pack", first,
                       ["--asm", "--remarks", "--info", info, "--system", "elfos"], source=True, system="elfos")
        shown = browser.evaluate(
            "(() => { const i = document.getElementById('info'); i.value = ''; i.dispatchEvent(new Event('change')); "
            "return document.getElementById('info-name').textContent; })()")
        run.check("info file chosen and cleared", shown == "none", "(shows %r)" % shown)
        run.file_case("listing to file", first, ["--remarks"])
        run.file_case("source to file", images[-1], ["--asm"], remarks=False, source=True)

        big = os.path.join(work, "big.bin")
        with open(big, "wb") as image:
            image.write(bytes(65536))
        run.message_case("File too big", big, "big.bin: File too big")
        run.field_case("still usable after File too big", first, ["--remarks"])
        run.message_case("not Intel HEX, naming the file", first,
                         os.path.basename(first) + ": line 1 does not start with ':'", format_="ihex")

        # The picture of the source: a real click on the first cell selects the first line with bytes.
        run.escape()
        run.controls(source=True)
        run.drop(first)
        shown = browser.evaluate("!document.getElementById('picture-box').hidden")
        run.click_cell(0)
        selected = browser.evaluate("document.body.dataset.selected || ''")
        run.check("picture shown and a click selects the line of its address",
                  shown and "; 0000 " in selected, "(selected %r)" % selected)
        layout(run, first)
        byte_marks(run, work)
        interactive(run, cli, work)
        run.escape()
        run.check("Escape clears the field", run.field() == "")
        print("%d passed, %d failed" % (run.passed, run.failures))
        return run.failures == 0
    finally:
        browser.close()
        shutil.rmtree(work, ignore_errors=True)


def bench(chromium, page):
    work = tempfile.mkdtemp(prefix="tarnwick-page-")
    os.makedirs(os.path.join(work, "profile"))
    browser = Browser(chromium, os.path.join(work, "profile"), work)
    try:
        PageCheck(browser, os.path.abspath(page), None, work)
        times = browser.evaluate("""(async () => {
            const field = document.getElementById('listing');
            const bytes = new Uint8Array(65535);
            let seed = 1;
            for (let i = 0; i < bytes.length; i += 1) { seed = (seed * 1103515245 + 12345) >>> 0; bytes[i] = seed >>> 24; }
            const times = [];
            for (let round = 0; round < 7; round += 1) {
                field.replaceChildren();
                const started = performance.now();
                await window.tarnwickListBytes(bytes, 'random.bin');
                void field.scrollHeight;  // lay the field out
                const listed = performance.now() - started;
                await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
                times.push([listed, performance.now() - started, field.textContent.length]);
            }
            return times;
        })()""")
        listed = sorted(t[0] for t in times)
        painted = sorted(t[1] for t in times)
        print("65,535 random bytes with remarks into the field (%d characters), 7 runs:" % times[0][2])
        print("  listed and laid out: median %.1f ms (min %.1f, max %.1f)" % (listed[3], listed[0], listed[-1]))
        print("  until painted:       median %.1f ms (min %.1f, max %.1f)" % (painted[3], painted[0], painted[-1]))
        print("  the first run: %.1f ms listed and laid out, %.1f ms until painted" % (times[0][0], times[0][1]))
        print("page size: %d bytes" % os.path.getsize(page))
        return bench_actions(browser)
    finally:
        browser.close()
        shutil.rmtree(work, ignore_errors=True)


def bench_actions(browser):
    """Times the actions on the source of 65,535-byte images: from the
    action to the source and the picture made anew, and until painted. The
    goal: within 50 ms."""
    kinds = {
        "random bytes": "(() => { const b = new Uint8Array(65535); let s = 1; for (let i = 0; i < b.length; i += 1) "
                        "{ s = (s * 1103515245 + 12345) >>> 0; b[i] = s >>> 24; } return b; })()",
        "a standard call over and over": "(() => { const b = new Uint8Array(65535); for (let i = 0; i < 65535; i += 3) "
                                         "{ b[i] = 0xD4; b[i + 1] = 0x01; b[i + 2] = 0x00; } return b; })()",
        "a long skip over and over": "(() => { const b = new Uint8Array(65535); for (let i = 0; i < 65535; i += 3) "
                                     "{ b[i] = 0xC2; } return b; })()",
    }
    met = True
    print("actions on the source of a 65,535-byte image, 8 each (goal: at most 50 ms):")
    for name, make in kinds.items():
        times = browser.evaluate("""(async () => {
            document.getElementById('to-field').checked = true;
            document.getElementById('source').checked = true;
            document.getElementById('remarks').checked = false;
            document.getElementById('listing').replaceChildren();
            await window.tarnwickListBytes(%s, 'image.bin');
            const times = [];
            const actions = ['mark data', 'mark code', 'mark text', 'mark fill'];
            for (let round = 0; round < 8; round += 1) {
                const first = 0x1000 + round * 0x800;
                const started = performance.now();
                window.tarnwickMark(first, first + 0xFF, actions[round %% 4]);
                const made = performance.now() - started;
                await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
                times.push([made, performance.now() - started, Number(document.body.dataset.lastActionCoreMs)]);
            }
            return times;
        })()""" % make)
        cores = sorted(t[2] for t in times)
        made = sorted(t[0] for t in times)
        painted = sorted(t[1] for t in times)
        print("  %s: made anew median %.1f ms (max %.1f; the trace and source %.1f), until painted median %.1f ms"
              " (max %.1f)" % (name, made[4], made[-1], cores[4], painted[4], painted[-1]))
        met = met and made[4] <= 50
    print("goal met" if met else "goal missed")
    return True


def screenshot(chromium, page, image, picture, origin=""):
    """Drops image on the page at 1280x900 with the source and its picture
    on, clicks a cell of code, and saves what the page shows as PNG."""
    work = tempfile.mkdtemp(prefix="tarnwick-page-")
    os.makedirs(os.path.join(work, "profile"))
    browser = Browser(chromium, os.path.join(work, "profile"), work)
    try:
        run = PageCheck(browser, os.path.abspath(page), None, work)
        browser.page("Emulation.setDeviceMetricsOverride", width=1280, height=900, deviceScaleFactor=1, mobile=False)
        run.controls(source=True, remarks=False, origin=origin)
        run.drop(os.path.abspath(image))
        browser.evaluate("""(() => { const c = document.getElementById('picture');
            const r = c.getBoundingClientRect();
            c.dispatchEvent(new MouseEvent('click', {clientX: r.left + 60, clientY: r.top + 2, bubbles: true}));
            window.scrollTo(0, 0); })()""")
        height = browser.evaluate("document.documentElement.scrollHeight")
        shot = browser.page("Page.captureScreenshot", format="png", captureBeyondViewport=True,
                            clip={"x": 0, "y": 0, "width": 1280, "height": height, "scale": 1})
        with open(picture, "wb") as out:
            out.write(base64.b64decode(shot["data"]))
        return True
    finally:
        browser.close()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    chromium, page = sys.argv[1], sys.argv[2]
    if "--bench" in sys.argv:
        return 0 if bench(chromium, page) else 1
    if "--screenshot" in sys.argv:
        origin = sys.argv[sys.argv.index("--origin") + 1] if "--origin" in sys.argv else ""
        return 0 if screenshot(chromium, page, sys.argv[3], sys.argv[sys.argv.index("--screenshot") + 1],
                               origin) else 1
    return 0 if check(chromium, page, sys.argv[3], sys.argv[4]) else 1


if __name__ == "__main__":
    sys.exit(main())
