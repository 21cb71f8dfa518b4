"use strict";
// The page: takes a dropped or chosen file, hands its bytes and the controls'
// state to the core (compiled to WebAssembly), and shows or downloads what
// comes back. Nothing leaves the user's computer.
//
// Source shown in the field is a piece of work: bytes selected in it or in
// the picture can be marked as code, data, text or fill, named and
// commented. Each action changes a line of the info file the page keeps, the
// trace runs again and the source and the picture follow; the info file can
// be saved and loaded, and tarnwick-cli --asm --info reads it alike.
(function () {
  const $ = (id) => document.getElementById(id);
  const field = $("listing");
  const decoder = new TextDecoder("latin1");
  const blockLines = 256;
  // Colours of the picture by what the trace made of a byte: the legend's
  // swatches (.c0 to .c7 in the style sheet) say them.
  const colours = [0, 1, 2, 3, 4, 5, 6, 7].map((role) => {
    const swatch = document.querySelector(".swatch.c" + role);
    const rgb = getComputedStyle(swatch).backgroundColor.match(/\d+/g) || ["255", "255", "255"];
    return rgb.slice(0, 3).map(Number);
  });
  const selectedColour = [255, 214, 0];
  // The same as the picture's pixels, red first in memory, opaque.
  const pixel = ([red, green, blue]) => ((255 << 24) | (blue << 16) | (green << 8) | red) >>> 0;
  const pixelOf = Uint32Array.from(colours, pixel);
  const selectedPixel = pixel(selectedColour);
  const roleNames = ["not loaded", "instruction", "operand", "data", "text", "argument", "code address", "fill"];
  const hex = (value) => value.toString(16).toUpperCase().padStart(4, "0");
  let core = null;
  let runs = 0;
  let roles = null;
  // The source the actions work on: the last one shown in the field.
  //   bytes, name: the input it came from
  //   first: the index of its first block in the field
  //   texts: each block's text
  //   lines: each line's address (-1 for a line without bytes)
  //   byAddress: [address, line] of the lines with bytes, in order
  //   labels: each label's line
  let doc = null;
  let kept = "";        // the info file the page keeps: as loaded, then as each action changed it
  let keptName = "";    // the name it was loaded by
  let infoLoading = Promise.resolve();
  const undone = [];    // kept as it was before each action, the last on top
  const redone = [];
  let selection = null; // {first, last}: the bytes selected, by address
  let anchor = null;    // where a selection by the picture started
  const back = [];      // the lines links were followed from

  const ready = TarnwickModule().then((module) => {
    core = module;
    listFormats();
    listPacks();
    warmUp();
    document.body.dataset.ready = "1";
  });

  // A choice for each entry of a list the core gives: "value=text;...".
  function listChoices(select, list) {
    for (const entry of list.split(";")) {
      const [value, text] = entry.split("=");
      const option = document.createElement("option");
      option.value = value;
      option.textContent = text;
      select.append(option);
    }
  }

  // The formats the core reads, by the names --format takes, and the processors.
  function listFormats() {
    listChoices($("format"), core.UTF8ToString(core._tw_formats()).replace("auto=any format", "auto=auto"));
    listChoices($("cpu"), core.UTF8ToString(core._tw_cpus()));
    listChoices($("syntax"), core.syntaxes());
  }

  // The system packs the core holds, after the file's own and none.
  function listPacks() {
    const names = { elfos: "Elf/OS", idiot4: "IDIOT/4", studio2: "Studio II" };
    for (const pack of core.UTF8ToString(core._tw_packs()).split(", ")) {
      const option = document.createElement("option");
      option.value = pack;
      option.textContent = names[pack] || pack;
      $("system").append(option);
    }
  }

  // Lists made-up bytes once, out of sight, when the page has loaded: the
  // browser compiles the hot code fully only after it has run a while, and
  // the user's first drop should not wait for that.
  function warmUp() {
    const bytes = new Uint8Array(65535);
    let seed = 7;
    for (let i = 0; i < bytes.length; i += 1) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      bytes[i] = seed >>> 24;
    }
    core.HEAPU8.set(bytes, core._tw_input(bytes.length));
    for (const source of [false, true]) {
      core.runJob(job({name: "warm-up.bin", format: "bin", cpu: "1802", remarks: true, source: source}));
      const start = core._tw_output();
      const text = decoder.decode(core.HEAPU8.subarray(start, start + core._tw_output_length()));
      blocksOf(text, source);
    }
    core._tw_input(0);
  }

  // The core's job: every field of the object it takes, the page's choices over the defaults.
  function job(choices) {
    return Object.assign({name: "", format: "auto", origin: -1, cpu: "1802", remarks: false, source: false,
                          crossReference: false, syntax: "", system: "", infoName: "", infoText: "",
                          crlf: false}, choices);
  }

  // The job the controls ask for, for a file of that name.
  function controlled(name, source, toFile) {
    return job({
      name: name, format: $("format").value, origin: origin(), cpu: $("cpu").value,
      remarks: $("remarks").checked, source: source, crossReference: $("xref").checked, syntax: $("syntax").value,
      system: $("system").value, infoName: keptName || "page.info", infoText: kept, crlf: toFile,
    });
  }

  function say(text) {
    $("message").textContent = text;
  }

  function finished(ms) {
    runs += 1;
    document.body.dataset.runs = String(runs);
    document.body.dataset.lastRunMs = ms.toFixed(1);
  }

  // An address as the command line and the info file take it: 8000,
  // 0x8000, $8000 or 8000H, leading zeros allowed; NaN where it is none.
  function parsedAddress(text) {
    const found = /^(?:0x|\$)?([0-9a-f]+)$|^([0-9a-f]+)h$/i.exec(text);
    const value = found ? parseInt(found[1] || found[2], 16) : NaN;
    return value <= 0xFFFF ? value : NaN;
  }

  // The origin the controls give; -1 when empty.
  function origin() {
    const typed = $("origin").value.trim();
    if (typed === "") {
      return -1;
    }
    const value = parsedAddress(typed);
    if (Number.isNaN(value)) {
      throw new Error("The origin takes a hexadecimal address from 0000 to FFFF, not '" + typed + "'.");
    }
    return value;
  }

  function withText(text, use) {
    const size = core.lengthBytesUTF8(text) + 1;
    const pointer = core._malloc(size);
    core.stringToUTF8(text, pointer, size);
    try {
      return use(pointer);
    } finally {
      core._free(pointer);
    }
  }

  // What is wrong with an info file's text, or "".
  function infoProblem(text) {
    return withText(text, (pointer) => core.UTF8ToString(core._tw_check_info(pointer)));
  }

  function download(bytes, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type: "text/plain" }));
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // Runs the core on bytes as asked and says its message; where it made
  // something, shows the address reached and the report and gives the
  // output's bytes (valid until the next run), else null.
  function runCore(bytes, asked) {
    core.HEAPU8.set(bytes, core._tw_input(bytes.length));
    const result = core.runJob(asked);
    // What went wrong, or what is worth a warning though it was made.
    say(result.message);
    if (!result.made) {
      return null;
    }
    $("reached").value = result.reached;
    $("report").textContent = result.report;
    const start = core._tw_output();
    return core.HEAPU8.subarray(start, start + core._tw_output_length());
  }

  // Lists one file as the controls say: into the field (after what it holds)
  // or as a download, the listing or the source.
  async function listFile(file) {
    await ready;
    await infoLoading;
    list(new Uint8Array(await file.arrayBuffer()), file.name);
  }

  // The file listed last into the field, and where its lines start there:
  // a change of the options lists it again in their place.
  let shown = null;

  function list(bytes, name) {
    const started = performance.now();
    say("");
    if (!$("to-file").checked) {
      shown = {bytes: bytes, name: name, first: field.children.length};
    }
    let asked;
    const source = $("source").checked;
    const toFile = $("to-file").checked;
    try {
      // The file ends its lines as the window's file does, CR LF; the field's lines end in LF.
      asked = controlled(name, source, toFile);
    } catch (error) {
      say(error.message);
      finished(0);
      return;
    }
    const output = runCore(bytes, asked);
    const madeAt = performance.now();
    if (!output) {
      finished(performance.now() - started);
      return;
    }
    if (toFile) {
      download(output.slice(), name + (source ? ".asm" : "-disasm.txt"));
    } else if (source) {
      // A new piece of work: the kept info file stays, its history starts afresh.
      doc = {bytes: bytes, name: name, first: field.children.length};
      show(decoder.decode(output));
      selection = null;
      $("selection-text").textContent = "Select bytes in the source or the picture";
      back.length = 0;
      undone.length = 0;
      redone.length = 0;
    } else {
      // A listing after the work ends it: the field now holds more after it.
      doc = null;
      linker.disconnect();
      field.append(blocksOf(decoder.decode(output), false));
    }
    if (source) {
      takeRoles();
      drawPicture();
    } else {
      $("picture-box").hidden = true;
    }
    showActions();
    finished(performance.now() - started);
    document.body.dataset.lastRunCoreMs = (madeAt - started).toFixed(1);
  }

  // The work's source in place of the one shown before: its blocks at the
  // end of the field, the lines indexed by address and the labels by line.
  function show(text) {
    while (field.children.length > doc.first) {
      field.lastChild.remove();
    }
    const made = blocksOf(text, true);
    doc.texts = made.texts;
    field.append(made.blocks);
    const start = core._tw_line_addresses() >> 2;
    doc.lines = core.HEAP32.slice(start, start + core._tw_line_count());
    doc.byAddress = [];
    doc.lines.forEach((address, line) => {
      if (address >= 0) {
        doc.byAddress.push([address, line]);
      }
    });
    doc.labels = new Map();
    doc.labelAt = new Map();
    doc.uses = null;
    let line = 0;
    for (const blockText of doc.texts) {
      let counted = 0;
      let lines = 0;
      for (const found of blockText.matchAll(/^([A-Za-z_][A-Za-z0-9_]*):/gm)) {
        lines += countLines(blockText.slice(counted, found.index), found.index - counted);
        counted = found.index;
        doc.labels.set(found[1], line + lines);
        doc.labelAt.set(line + lines, found[1]);
      }
      line += blockLines;
    }
    watchBlocks();
    $("symbols-box").hidden = false;
    if ($("symbols-box").open) {
      listSymbols();
    }
  }

  // Where each label is used: the lines whose operands name it, read the
  // way the links are made, once a piece of work, when first asked.
  function uses() {
    if (doc.uses) {
      return doc.uses;
    }
    doc.uses = new Map();
    doc.texts.forEach((blockText, index) => {
      blockText.split("\n").forEach((text, k) => {
        const definition = /^[A-Za-z_][A-Za-z0-9_]*:/.exec(text);
        pieces.lastIndex = definition ? definition[0].length : 0;
        let previous = "";
        for (let found = pieces.exec(text); found; found = pieces.exec(text)) {
          const name = found[3];
          if (name && doc.labels.has(name) && !/[0-9$]$/.test(previous)) {
            const lines = doc.uses.get(name) || [];
            if (lines[lines.length - 1] !== index * blockLines + k) {
              lines.push(index * blockLines + k);
            }
            doc.uses.set(name, lines);
          }
          previous = found[0];
        }
      });
    });
    return doc.uses;
  }

  // The text of a line of the work, without its end.
  function lineText(line) {
    return (doc.texts[Math.floor(line / blockLines)] || "").split("\n")[line % blockLines] || "";
  }

  // The symbols: name, address, kind and how many lines use it; a click
  // goes to its line, typing filters them by name.
  function listSymbols() {
    const filter = $("symbol-filter").value.trim().toLowerCase();
    const found = uses();
    const kinds = ["outside", "instruction", "operand", "data", "text", "argument", "code address", "fill"];
    const items = [];
    for (const [name, line] of doc.labels) {
      if (filter && !name.toLowerCase().includes(filter)) {
        continue;
      }
      const address = doc.lines[line];
      const kind = address >= 0 ? kinds[roles[address]] || "data" : "EQU";
      const count = (found.get(name) || []).length;
      items.push("<li><a href=\"#\" data-line=\"" + line + "\">" + escaped(name) + "</a> " +
        (address >= 0 ? hex(address) + " " : "") + kind + ", " + count + (count === 1 ? " use" : " uses") + "</li>");
    }
    $("symbols").innerHTML = items.join("");
  }
  $("symbols-box").addEventListener("toggle", () => {
    if ($("symbols-box").open && doc) {
      listSymbols();
    }
  });
  $("symbol-filter").addEventListener("input", () => doc && listSymbols());
  for (const list of ["symbols", "references"]) {
    $(list).addEventListener("click", (event) => {
      const link = event.target.closest("a[data-line]");
      if (link && doc) {
        event.preventDefault();
        const here = selection ? doc.byAddress[lineAt(selection.first)][1] : null;
        goToLine(Number(link.dataset.line));
        if (here !== null) {
          back.push(here);
        }
      }
    });
  }

  // The references of the label the selection starts at, beside the source.
  function showReferences() {
    const box = $("references-box");
    const line = selection && doc && doc.byAddress.length > 0 ? doc.byAddress[lineAt(selection.first)][1] : -1;
    const name = line >= 0 ? doc.labelAt.get(line) : undefined;
    if (name === undefined) {
      box.hidden = true;
      return;
    }
    const lines = uses().get(name) || [];
    $("references-title").textContent = "References of " + name + ": " + lines.length;
    $("references").innerHTML = lines.map((at) => {
      const address = doc.lines[at];
      const text = lineText(at).replace(/^[A-Za-z_][A-Za-z0-9_]*:/, "").replace(/;.*$/, "").trim();
      return "<li><a href=\"#\" data-line=\"" + at + "\">" + (address >= 0 ? hex(address) : "----") + "</a> " +
        escaped(text) + "</li>";
    }).join("");
    box.hidden = false;
  }

  function countLines(text, end) {
    let lines = 0;
    for (let at = text.indexOf("\n"); at >= 0 && at < end; at = text.indexOf("\n", at + 1)) {
      lines += 1;
    }
    return lines;
  }

  function takeRoles() {
    const rolesStart = core._tw_roles();
    roles = core.HEAPU8.slice(rolesStart, rolesStart + 65536);
  }

  // Text in blocks of lines, each laid out only when it comes into view;
  // source is left-aligned, the listing right-aligned as the window's.
  function blocksOf(text, source) {
    const blocks = document.createDocumentFragment();
    const texts = [];
    let at = 0;
    while (at < text.length) {
      let end = at;
      for (let line = 0; line < blockLines && end < text.length; line += 1) {
        const next = text.indexOf("\n", end);
        end = next < 0 ? text.length : next + 1;
      }
      const block = document.createElement("div");
      block.className = source ? "block source" : "block";
      const piece = text.slice(at, end);
      block.textContent = piece;
      texts.push(piece);
      blocks.append(block);
      at = end;
    }
    return source ? {blocks: blocks, texts: texts} : blocks;
  }

  // Labels in operands become links to their lines, block by block as the
  // blocks come into view (a 64 KiB image has thousands).
  const linker = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (entry.isIntersecting) {
        linkBlock(entry.target);
        linker.unobserve(entry.target);
      }
    }
  }, { root: field, rootMargin: "200px" });

  function watchBlocks() {
    linker.disconnect();
    for (let index = doc.first; index < field.children.length; index += 1) {
      linker.observe(field.children[index]);
    }
  }

  function escaped(text) {
    return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
  }

  // A line with each label its operand names as a link; the label a line
  // defines, strings and the comment stay text.
  const pieces = /("[^"]*"?|'[^']*'?)|(;.*)|([A-Za-z_][A-Za-z0-9_]*)|([^"';A-Za-z_]+)/g;
  function linkedLine(line) {
    const definition = /^[A-Za-z_][A-Za-z0-9_]*:/.exec(line);
    const html = [];
    if (definition) {
      html.push(definition[0]);
    }
    pieces.lastIndex = definition ? definition[0].length : 0;
    let previous = "";
    for (let found = pieces.exec(line); found; found = pieces.exec(line)) {
      const [text, , , name] = found;
      // A name right after a digit or $ is part of a number (0F0H) or an expression word.
      if (name && doc.labels.has(name) && !/[0-9$]$/.test(previous)) {
        html.push("<a class=\"ref\" href=\"#\" data-label=\"" + name + "\">" + name + "</a>");
      } else {
        html.push(escaped(text));
      }
      previous = text;
    }
    return html.join("");
  }

  function linkBlock(block) {
    if (!doc || block.dataset.linked) {
      return;
    }
    const index = Array.prototype.indexOf.call(field.children, block) - doc.first;
    const text = doc.texts[index];
    if (text === undefined) {
      return;
    }
    block.innerHTML = text.split("\n").map(linkedLine).join("\n");
    block.dataset.linked = "1";
  }

  // The text node and offset where a block's character at offset lies.
  function pointIn(block, offset) {
    const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
    let node = walker.nextNode();
    while (node) {
      if (offset <= node.data.length) {
        return [node, offset];
      }
      offset -= node.data.length;
      const next = walker.nextNode();
      if (!next) {
        return [node, node.data.length];
      }
      node = next;
    }
    return [block, 0];
  }

  // Where the work's line starts in its block, and where it ends.
  function lineSpan(line) {
    const text = doc.texts[Math.floor(line / blockLines)];
    let start = 0;
    for (let k = 0; k < line % blockLines; k += 1) {
      start = text.indexOf("\n", start) + 1;
    }
    const end = text.indexOf("\n", start);
    return [start, end < 0 ? text.length : end];
  }

  // Selects lines from to to of the work in the field, and brings the first
  // into view unless told not to.
  function selectLines(from, to, scroll = true) {
    const first = field.children[doc.first + Math.floor(from / blockLines)];
    const last = field.children[doc.first + Math.floor(to / blockLines)];
    if (!first || !last) {
      return;
    }
    linkBlock(first);
    linkBlock(last);
    const range = document.createRange();
    range.setStart(...pointIn(first, lineSpan(from)[0]));
    range.setEnd(...pointIn(last, lineSpan(to)[1]));
    const chosen = window.getSelection();
    chosen.removeAllRanges();
    chosen.addRange(range);
    if (scroll) {
      const top = range.getBoundingClientRect().top - field.getBoundingClientRect().top;
      field.scrollTop += top - field.clientHeight / 3;
      field.focus({ preventScroll: true });
    }
    document.body.dataset.selected = range.toString();
  }

  // The last line with bytes at or before an address, by its index in byAddress.
  function lineAt(address) {
    const lines = doc.byAddress;
    let low = 0;
    let high = lines.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (lines[middle][0] <= address) {
        low = middle;
      } else {
        high = middle - 1;
      }
    }
    return low;
  }

  // The last address a line with bytes writes: up to the next line's
  // address, within the loaded bytes.
  function lastOf(entry) {
    const [address] = doc.byAddress[entry];
    const next = entry + 1 < doc.byAddress.length ? doc.byAddress[entry + 1][0] : 65536;
    let last = address;
    while (last + 1 < next && last + 1 < 65536 && roles[last + 1] !== 0) {
      last += 1;
    }
    return next > address ? last : address;
  }

  // The selection's bytes, and what the toolbar and the picture say of them.
  function select(first, last, fromSource, scroll = true) {
    selection = first === null ? null : {first: Math.min(first, last), last: Math.max(first, last)};
    const text = $("selection-text");
    if (!selection) {
      text.textContent = "Select bytes in the source or the picture";
    } else {
      const count = selection.last - selection.first + 1;
      text.textContent = hex(selection.first) + (count > 1 ? "-" + hex(selection.last) : "") + ": " + count +
        (count === 1 ? " byte" : " bytes");
    }
    document.body.dataset.selection = selection ? hex(selection.first) + "-" + hex(selection.last) : "";
    drawPicture();
    showReferences();
    if (selection && !fromSource && doc.byAddress.length > 0) {
      selectLines(doc.byAddress[lineAt(selection.first)][1], doc.byAddress[lineAt(selection.last)][1], scroll);
    }
  }

  // The line of the work a point of the field's text lies on, or -1.
  function lineOfPoint(node, offset) {
    const block = (node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement).closest(".block");
    const index = block ? Array.prototype.indexOf.call(field.children, block) - doc.first : -1;
    if (index < 0 || index >= doc.texts.length) {
      return -1;
    }
    const before = document.createRange();
    before.setStart(block, 0);
    before.setEnd(node, offset);
    return index * blockLines + countLines(doc.texts[index], before.toString().length);
  }

  // Where in its line a point of the field lies: the column, or -1.
  function columnOfPoint(node, offset, line) {
    const block = (node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement).closest(".block");
    if (!block) {
      return -1;
    }
    const before = document.createRange();
    before.setStart(block, 0);
    before.setEnd(node, offset);
    return before.toString().length - lineSpan(line)[0];
  }

  // On a row of data (DB), the byte a column of the line stands on: an item
  // of the row (each character of a string its own byte) or a pair of hex
  // digits in the comment; null elsewhere on the line.
  function byteAtColumn(line, column) {
    const address = doc.lines[line];
    const text = lineText(line);
    const db = /^(?:[A-Za-z_][A-Za-z0-9_]*:)?\s+DB\s+/.exec(text);
    if (address < 0 || !db || column < 0) {
      return null;
    }
    let at = db[0].length;
    let byte = 0;
    while (at < text.length && text[at] !== ";") {
      const item = /^("[^"]*"|'[^']*')?[^,;"']*/.exec(text.slice(at))[0];
      const quoted = /^("[^"]*"|'[^']*')/.exec(item);
      const bytes = quoted ? Math.max(1, quoted[0].length - 2) : 1;
      if (column < at + item.length) {
        return address + byte + (quoted ? Math.min(bytes - 1, Math.max(0, column - at - 1)) : 0);
      }
      byte += bytes;
      at += item.length;
      while (at < text.length && (text[at] === "," || text[at] === " ")) {
        at += 1;
      }
    }
    // The comment: "; ADDR XX XX ...".
    const dump = /;\s*[0-9A-F]{4}((?: [0-9A-F]{2})+)/.exec(text);
    if (dump) {
      const start = dump.index + dump[0].length - dump[1].length;
      if (column >= start && column < start + dump[1].length) {
        return address + Math.floor((column - start) / 3);
      }
    }
    return null;
  }

  // Lines selected in the field select their bytes, in the picture too; a
  // click (at, where the browser keeps no selection after it) its line's.
  // On a row of data a click or a drag selects bytes, not the whole row.
  function selectFromSource(at = null) {
    const chosen = window.getSelection();
    let range = chosen.rangeCount > 0 ? chosen.getRangeAt(0) : null;
    if ((!range || range.collapsed) && at) {
      range = document.caretRangeFromPoint(at.x, at.y);
    }
    if (!doc || !range) {
      return;
    }
    const from = lineOfPoint(range.startContainer, range.startOffset);
    const to = lineOfPoint(range.endContainer, range.endOffset);
    if (from < 0 || to < 0) {
      return;
    }
    let first = null;
    let last = null;
    for (let line = from; line <= to; line += 1) {
      if (doc.lines[line] >= 0) {
        const entry = lineAt(doc.lines[line]);
        first = first === null ? doc.lines[line] : first;
        last = lastOf(entry);
      }
    }
    const firstByte = byteAtColumn(from, columnOfPoint(range.startContainer, range.startOffset, from));
    const lastByte = range.collapsed ? firstByte
                                     : byteAtColumn(to, columnOfPoint(range.endContainer, range.endOffset, to));
    first = firstByte !== null ? firstByte : first;
    last = lastByte !== null && (range.collapsed || range.endOffset > 0) ? lastByte : last;
    anchor = first;
    select(first, last === null ? first : last, true);
  }

  // The picture shows the pages that hold loaded bytes, one cell a byte,
  // rows of 256, 128, 64 or 32 cells, so that a small image is not lost in
  // 64 KiB of nothing; the selected bytes stand out.
  let pictureStart = 0;
  let pictureColumns = 256;
  let pictureEnd = 0;
  function drawPicture() {
    if (!roles) {
      return;
    }
    const low = roles.findIndex((role) => role !== 0);
    if (low < 0) {
      $("picture-box").hidden = true;
      return;
    }
    let high = 65535;
    while (roles[high] === 0) {
      high -= 1;
    }
    const span = high - low + 1;
    pictureColumns = span > 16384 ? 256 : span > 4096 ? 128 : span > 1024 ? 64 : 32;
    pictureStart = low - (low % pictureColumns);
    pictureEnd = high;
    const rows = Math.ceil((high + 1 - pictureStart) / pictureColumns);
    const canvas = $("picture");
    canvas.width = pictureColumns;
    canvas.height = rows;
    const cell = 512 / pictureColumns;
    canvas.style.width = 512 + "px";
    canvas.style.height = rows * cell + "px";
    const context = canvas.getContext("2d");
    const pixels = context.createImageData(pictureColumns, rows);
    const cells = new Uint32Array(pixels.data.buffer);
    const first = selection ? selection.first : 65536;
    const last = selection ? selection.last : -1;
    for (let cellIndex = 0; cellIndex < cells.length; cellIndex += 1) {
      const address = pictureStart + cellIndex;
      cells[cellIndex] = address >= first && address <= last ? selectedPixel
                                                              : pixelOf[address < 65536 ? roles[address] : 0];
    }
    context.putImageData(pixels, 0, 0);
    $("picture-title").textContent = "The image, one cell a byte: " + hex(pictureStart) + " to " + hex(high) +
      ", " + pictureColumns + " bytes a row";
    $("picture-box").hidden = false;
  }

  function cellAt(event) {
    const canvas = $("picture");
    const x = Math.min(canvas.width - 1, Math.max(0, Math.floor(event.offsetX * canvas.width / canvas.clientWidth)));
    const y = Math.min(canvas.height - 1, Math.max(0, Math.floor(event.offsetY * canvas.height / canvas.clientHeight)));
    return Math.min(65535, pictureStart + y * pictureColumns + x);
  }

  // What a cell's byte is and why, as the trace says: its address, its role
  // and the first reason of the chain.
  function describe(address) {
    const role = roles ? roleNames[roles[address]] : "";
    const why = core && doc ? core.UTF8ToString(core._tw_why(address)) : "";
    const reasons = why.replace(/^why /, "").split("; ");
    const first = reasons[0].replace(/^[0-9A-F]{4}: /, "");
    $("picked").textContent = hex(address) + ": " + role + (why && roles[address] !== 0 ? " \u2014 " + first : "");
  }

  let dragging = false;
  $("picture").addEventListener("mousedown", (event) => {
    if (!doc || event.button !== 0) {
      return;
    }
    const address = cellAt(event);
    if (!event.shiftKey || anchor === null) {
      anchor = address;
    }
    dragging = true;
    select(anchor, address, true);
  });
  $("picture").addEventListener("mousemove", (event) => {
    if (!roles) {
      return;
    }
    const address = cellAt(event);
    describe(address);
    if (dragging && (event.buttons & 1) && selection && address !== (anchor === selection.first ? selection.last : selection.first)) {
      select(anchor, address, true);
    }
  });
  document.addEventListener("mouseup", () => {
    if (dragging) {
      dragging = false;
      if (selection) {
        select(selection.first, selection.last, false);
        $("picture").focus({ preventScroll: true });
      }
    }
  });

  // From the keyboard: the arrows move over the cells, with Shift they
  // select; Enter shows the selection in the source.
  $("picture").addEventListener("keydown", (event) => {
    if (!doc || !roles) {
      return;
    }
    const moves = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -pictureColumns, ArrowDown: pictureColumns };
    if (event.key in moves && !event.altKey && !event.ctrlKey) {
      event.preventDefault();
      const at = selection ? (anchor === selection.first ? selection.last : selection.first) : pictureStart - 1;
      const next = Math.max(pictureStart, Math.min(pictureEnd, at + moves[event.key]));
      if (!event.shiftKey || anchor === null) {
        anchor = next;
      }
      select(anchor, next, true);
      describe(next);
    } else if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      if (!selection) {
        anchor = pictureStart;
        select(pictureStart, pictureStart, true);
      }
      select(selection.first, selection.last, false);
    }
  });

  field.addEventListener("mouseup", () => setTimeout(() => selectFromSource(), 0));
  field.addEventListener("keyup", (event) => {
    if (event.key.startsWith("Arrow") || event.key === "Home" || event.key === "End" || event.key.startsWith("Page")) {
      selectFromSource();
    }
  });

  // A label in an operand leads to its line; back returns to the link's.
  function follow(link) {
    const line = doc && doc.labels.get(link.dataset.label);
    if (line === undefined) {
      return;
    }
    const here = lineOfPoint(link, 0);
    back.push(here >= 0 ? here : line);
    goToLine(line);
  }

  function goToLine(line) {
    selectLines(line, line);
    selectFromSource();
  }

  // Go to: the line of an address (hexadecimal) or of a label, with the
  // line left behind for back.
  function goTo(text) {
    const wanted = text.trim();
    if (!doc || wanted === "") {
      return;
    }
    const here = selection ? doc.byAddress[lineAt(selection.first)][1] : null;
    const line = doc.labels.get(wanted);
    const address = /^[0-9A-Fa-f]{1,4}$/.test(wanted) ? parseInt(wanted, 16) : null;
    if (line !== undefined) {
      goToLine(line);
    } else if (address !== null && doc.byAddress.length > 0 && roles[address] !== 0) {
      select(address, address, false);
    } else {
      say("Not done: \u201c" + wanted + "\u201d is no label and no address the image holds.");
      return;
    }
    say("");
    if (here !== null) {
      back.push(here);
    }
    field.focus();
  }
  $("goto").addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      goTo(event.target.value);
    }
  });

  function goBack() {
    if (doc && back.length > 0) {
      goToLine(back.pop());
    }
  }

  field.addEventListener("click", (event) => {
    const link = event.target.closest("a.ref");
    if (link) {
      event.preventDefault();
      follow(link);
    } else {
      // A click inside the selection ends it only now.
      const at = {x: event.clientX, y: event.clientY};
      setTimeout(() => selectFromSource(at), 0);
    }
  });

  // The lines of the info file the page keeps, as they read: ranges of a
  // kind, plain entries, labels, comments and operands' formats, by address.
  function lineKind(line) {
    const words = line.trim().split(/\s+/);
    const kind = words[0].toLowerCase();
    if (/^(data|text|fill)$/.test(kind) && words.length === 2 && /^[^-]+-[^-]+$/.test(words[1])) {
      const [first, last] = words[1].split("-").map(parsedAddress);
      return {kind: kind, first: first, last: last};
    }
    if ((kind === "entry" || kind === "label" || kind === "comment" || kind === "operand") && words.length >= 2) {
      return {kind: kind, first: parsedAddress(words[1]), last: parsedAddress(words[1]), words: words};
    }
    return {kind: ""};
  }

  // The info file with what the selection was marked as, named or
  // commented: ranges and plain entries the mark covers give way to it.
  function edited(action, words) {
    const {first, last} = selection;
    const lines = kept.split("\n").filter((line, index, all) => index < all.length - 1 || line !== "");
    const result = [];
    for (const line of lines) {
      const read = lineKind(line);
      const covers = read.first <= last && read.last >= first;
      if (action.startsWith("mark") && covers && /^(data|text|fill)$/.test(read.kind)) {
        // The parts outside the selection stay as they were.
        if (read.first < first) {
          result.push(read.kind + " " + hex(read.first) + "-" + hex(first - 1));
        }
        if (read.last > last) {
          result.push(read.kind + " " + hex(last + 1) + "-" + hex(read.last));
        }
      } else if (action.startsWith("mark") && covers && read.kind === "entry" && read.words.length === 2) {
        // A plain entry the new mark covers goes; mark code puts its own.
      } else if ((action === "name" && read.kind === "label" && read.first === first) ||
                 (action === "comment" && read.kind === "comment" && read.first === first) ||
                 (action === "format operand" && read.kind === "operand" && read.first === first)) {
        // Named or commented anew.
      } else {
        result.push(line);
      }
    }
    if (action === "mark code") {
      result.push("entry " + hex(first));
    } else if (action.startsWith("mark")) {
      result.push(action.slice(5) + " " + hex(first) + "-" + hex(last));
    } else if (action === "name") {
      result.push("label " + hex(first) + " " + words);
    } else if (action === "comment") {
      result.push("comment " + hex(first) + " " + words);
    } else if (action === "format operand") {
      const format = $("operand-format").value;
      result.push("operand " + hex(first) + " " + format + (/^(symbol|high|low)$/.test(format) ? " " + words : ""));
    }
    return result.join("\n") + "\n";
  }

  function act(action) {
    if (!doc) {
      return;
    }
    if (!selection) {
      say("Select bytes first: lines in the source or cells in the picture.");
      return;
    }
    const words = $("words").value.trim();
    if (action === "format operand" && /^(symbol|high|low)$/.test($("operand-format").value) && words === "") {
      say("Type the symbol in the box \u201cName or comment\u201d, then press format operand again.");
      $("words").focus();
      return;
    }
    if ((action === "name" || action === "comment") && words === "") {
      say("Type the " + (action === "name" ? "name" : "comment") + " in the box \u201cName or comment\u201d, then press " +
          action + " again.");
      $("words").focus();
      return;
    }
    change(edited(action, words), undone, null, action, words);
  }

  // Why the core refused the info line an action would add, said of what
  // the user did: of the name typed, or of the mark, never of a line number
  // of a file the user does not see.
  function refusal(problem, action, words) {
    const detail = problem.replace(/^line \d+ /, "");
    if (action === "name" && /\s/.test(words)) {
      return "Not done: \u201c" + words + "\u201d cannot be a label: a name is one word, without spaces " +
          "(a letter, then letters, digits or '_', at most 31).";
    }
    if (detail.startsWith("has ")) {
      return "Not done: the info file would have " + detail.slice(4) + ".";
    }
    const taken = detail.match(/^gives the name '(.*)' to ([0-9A-F]{4}), but line \d+ gave it to ([0-9A-F]{4})$/);
    if (taken) {
      return "Not done: the name '" + taken[1] + "' is " + taken[3] + "'s already; a name stands for one address.";
    }
    return "Not done: " + (action ? action : "the info file") + " would make a line that " + detail + ".";
  }

  // The kept info file becomes text, and the work follows; undone and
  // redone keep what it was. A change the core refuses is not made.
  function change(text, from = undone, to = null, action = "", words = "") {
    const problem = infoProblem(text);
    if (problem !== "") {
      say(refusal(problem, action, words));
      return false;
    }
    const before = kept;
    kept = text;
    if (!rerun()) {
      kept = before;
      rerun();
      return false;
    }
    from.push(before);
    if (to === null) {
      redone.length = 0;
    }
    showActions();
    return true;
  }

  function undo() {
    if (undone.length > 0) {
      const text = undone.pop();
      redone.push(kept);
      change(text, [], redone);
    }
  }

  function redo() {
    if (redone.length > 0) {
      const text = redone.pop();
      undone.push(kept);
      change(text, [], undone);
    }
  }

  // The work traced and written anew with the kept info file, in place of
  // the source shown; the selection stays. False where the core refused.
  function rerun() {
    const started = performance.now();
    let asked;
    try {
      asked = controlled(doc.name, true, false);
    } catch (error) {
      say(error.message);
      return false;
    }
    const output = runCore(doc.bytes, asked);
    const madeAt = performance.now();
    if (!output) {
      return false;
    }
    const scroll = field.scrollTop;
    show(decoder.decode(output));
    field.scrollTop = scroll;
    takeRoles();
    drawPicture();
    if (selection) {
      // The selected lines are selected again once the new source is on show.
      const {first, last} = selection;
      requestAnimationFrame(() => {
        if (selection && selection.first === first && selection.last === last) {
          select(first, last, false, false);
        }
      });
    }
    const ms = performance.now() - started;
    document.body.dataset.lastActionMs = ms.toFixed(1);
    document.body.dataset.lastActionCoreMs = (madeAt - started).toFixed(1);
    document.body.dataset.actions = String(Number(document.body.dataset.actions || "0") + 1);
    return true;
  }

  function showActions() {
    $("actions").hidden = !doc;
    $("symbols-box").hidden = !doc;
    if (!doc) {
      $("references-box").hidden = true;
    }
    $("undo").disabled = undone.length === 0;
    $("redo").disabled = redone.length === 0;
    $("back").disabled = false;
  }

  function saveInfo() {
    if (!doc) {
      return;
    }
    const base = doc.name.replace(/\.[^.]*$/, "");
    download(new TextEncoder().encode(kept), (base || doc.name) + ".info");
  }

  for (const [id, action] of [["mark-code", "mark code"], ["mark-data", "mark data"], ["mark-text", "mark text"],
                              ["mark-fill", "mark fill"], ["name", "name"], ["comment", "comment"],
                              ["operand", "format operand"]]) {
    $(id).addEventListener("click", () => act(action));
  }
  $("undo").addEventListener("click", undo);
  $("redo").addEventListener("click", redo);
  $("back").addEventListener("click", goBack);
  $("save-info").addEventListener("click", saveInfo);
  $("words").addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      act(event.shiftKey ? "comment" : "name");
    }
  });

  function dropOf(event) {
    return event.dataTransfer && Array.from(event.dataTransfer.types).includes("Files");
  }

  document.addEventListener("dragover", (event) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = dropOf(event) ? "copy" : "none";
  });
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    if (!dropOf(event)) {
      return;
    }
    const files = event.dataTransfer.files;
    if (files.length !== 1) {
      say(files.length + " files were dropped at once. Tarnwick lists one file at a time: drop them one by one.");
      finished(0);
      return;
    }
    listFile(files[0]);
  });

  $("file").addEventListener("change", (event) => {
    const chooser = event.currentTarget;
    const chosen = chooser.files;
    if (chosen.length === 1) {
      // The keys act on the work at once: the focus leaves the chooser, where they would be typing.
      listFile(chosen[0]).then(() => $("listing").focus());
    }
    chooser.value = "";
  });

  // An info file is checked when it is chosen, not at the next drop; a good
  // one becomes the one the page keeps (undo gives back the one before), and
  // the work on show follows it.
  $("info").addEventListener("change", (event) => {
    const chosen = event.currentTarget.files;
    $("info-name").textContent = chosen.length === 1 ? chosen[0].name : "none";
    say("");
    infoLoading = (async () => {
      await ready;
      if (chosen.length !== 1) {
        kept = "";
        keptName = "";
        return;
      }
      let text;
      let problem;
      try {
        text = await chosen[0].text();
        problem = infoProblem(text);
      } catch (error) {
        problem = "cannot be read: " + error.message;
      }
      if (problem !== "") {
        say(chosen[0].name + ": " + problem);
      } else if (doc) {
        keptName = chosen[0].name;
        change(text);
      } else {
        kept = text;
        keptName = chosen[0].name;
      }
      document.body.dataset.infoChecked = chosen[0].name;
    })();
  });

  // With a file in the field, an option changed lists it anew, in place of
  // what it showed; a new drop still goes after what the field holds.
  function relist() {
    if (!shown || $("to-file").checked || field.children.length < shown.first) {
      return;
    }
    while (field.children.length > shown.first) {
      field.lastChild.remove();
    }
    linker.disconnect();
    doc = null;
    list(shown.bytes, shown.name);
  }
  // Remarks are the listing's default, not the source's: turning the source
  // on or off takes them off or on again, until they are chosen by hand.
  let remarksChosen = false;
  $("remarks").addEventListener("change", () => { remarksChosen = true; });
  $("source").addEventListener("change", () => {
    if (!remarksChosen) {
      $("remarks").checked = !$("source").checked;
    }
  });
  for (const id of ["remarks", "source", "origin", "format", "cpu", "system", "syntax"]) {
    $(id).addEventListener("change", relist);
  }

  function clear() {
    shown = null;
    field.replaceChildren();
    say("");
    $("reached").value = "";
    $("report").textContent = "";
    $("picture-box").hidden = true;
    linker.disconnect();
    doc = null;
    roles = null;
    selection = null;
    undone.length = 0;
    redone.length = 0;
    showActions();
  }
  $("clear").addEventListener("click", clear);

  // Keys: Escape clears; in the source or the picture, a letter does what
  // its button does.
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      clear();
      return;
    }
    const typing = event.target.closest && event.target.closest("input, select, textarea");
    if (event.ctrlKey && !event.altKey) {
      const keys = { z: event.shiftKey ? redo : undo, y: redo, s: saveInfo, o: () => $("info").click() };
      const run = keys[event.key.toLowerCase()];
      if (run && !(typing && event.key.toLowerCase() !== "s")) {
        event.preventDefault();
        run();
      }
      return;
    }
    if (event.altKey && event.key === "ArrowLeft") {
      event.preventDefault();
      goBack();
      return;
    }
    if (typing || event.altKey || event.metaKey || !doc) {
      return;
    }
    const letters = { c: "mark code", d: "mark data", t: "mark text", f: "mark fill", n: "name", k: "comment",
                      o: "format operand" };
    const action = letters[event.key.toLowerCase()];
    if (event.key.toLowerCase() === "g") {
      event.preventDefault();
      $("goto").focus();
      $("goto").select();
    } else if (action) {
      event.preventDefault();
      act(action);
    } else if (event.key === "Backspace") {
      event.preventDefault();
      goBack();
    }
  });
  $("controls").addEventListener("submit", (event) => event.preventDefault());

  // For timing: lists bytes made in the page, as a drop would, and marks a
  // range of them.
  window.tarnwickListBytes = async (bytes, name) => {
    await ready;
    await infoLoading;
    list(bytes, name);
  };
  window.tarnwickMark = (first, last, action) => {
    anchor = first;
    select(first, last, true);
    act(action);
  };
})();
